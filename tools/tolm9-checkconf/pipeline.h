// The one way a configuration is read, parsed and checked: every mode of the
// command (check_file), both sides of --diff and the language server run it,
// so that each shows the same messages, at the same lines and levels. What
// differs between them is only where the texts come from: the disk (under
// -t), standard input, or an editor's unsaved documents.
#pragma once

#include <functional>
#include <string>

#include "checkconf.h"
#include "zone_files.h"

namespace checkconf {

// What one configuration is read from, and what is done with it.
struct pipeline_input {
	// The top file's name: what the parser is given and messages carry.
	std::string name;
	// Absolute paths are taken under this directory (-t); "" for none.
	std::string root;
	// The top file's whole text, parsed from memory (standard input without
	// --stdin-filename); null when the file is read by 'reader' or from the
	// disk.
	const std::string *text = nullptr;
	// Where the parser takes the texts of files from in place of the disk
	// (cfg_parse_file_reader): standard input under --stdin-filename, an
	// editor's open documents. Null: every file from the disk.
	cfg_readfn reader = nullptr;
	void *reader_closure = nullptr;
	// CFG_PARSE_* flags beside CFG_PARSE_PARTIAL, which is always set: a
	// file whose every parse error was recovered inside a statement (or was
	// an include that could not be read) is checked too, so that one run
	// shows what a second would.
	unsigned parse_flags = 0;
	// False: parsed only (a fragment that no configuration includes, whose
	// check would report what other files define as missing).
	bool check = true;
	bool strict = false; // --strict: warnings count for the report's validity
	// -z: the zone files the configuration loads, read with 'read_zone'
	// (required then) and checked on 'jobs' threads (0: the processors). Of
	// them, only those 'zone_wanted' accepts (null: every one).
	bool zones = false;
	unsigned jobs = 0;
	zone_reader read_zone;
	std::function<bool(const zone_source &)> zone_wanted;
};

// Reads, parses and checks the configuration 'input' names into 'checked':
// its report holds every message, identical ones once with their number.
// False only when the memory and log contexts cannot be made (a message has
// been printed).
bool run_pipeline(const pipeline_input &input, checked_file &checked);

// A problem found before the parser runs (a -t directory that cannot be
// used, standard input that cannot be read), in the report of 'file'.
void add_command_error(file_report &report, const std::string &file, const char *code,
                       const std::string &message);
// Completes a report that the pipeline never ran for (its problem was
// found before): the counts and the validity.
void finish_report(checked_file &checked, bool strict);

} // namespace checkconf
