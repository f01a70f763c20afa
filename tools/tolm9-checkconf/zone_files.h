// -z: the zone files a configuration makes the server load from text, and
// the check of one of them. The command checks them on its worker pool; the
// language server checks the open ones.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "checkconf.h"

namespace checkconf {

// One zone file the server loads as text.
struct zone_source {
	std::string origin;  // the zone's name, as the name printer gives it
	std::string rdclass; // the class mnemonic (IN when none is given)
	std::string file;    // the 'file' clause as written: the name messages use
	// Where it is read: 'file' taken against 'directory' when relative
	// (under -t still to be taken under the root, as absolute includes are).
	std::string path;
	std::string directory; // what relative $INCLUDE names are taken against
	// A master or hint zone loads its file; a slave or stub zone only the
	// copy it may have saved, so a missing file is no fault there.
	bool required = true;
	// The 'file' clause, for the message on a file that cannot be read.
	std::string clause_file;
	unsigned clause_line = 0, clause_column = 0;
};

// 'name' taken against the directory 'base' ("" for the current one); an
// absolute name stays as it is.
std::string joined_path(const std::string &base, const std::string &name);
// The directory part of a file name ("" when it has none).
std::string directory_of(const std::string &file);

// The zones of 'config' (in views and outside, in the order of the
// configuration) whose files the server loads as text: master and hint
// zones with a 'file', slave and stub zones with one, unless
// 'masterfile-format' (of the zone, its view or the options) is not text.
// Each distinct (path, origin) comes once, at its first zone. Relative
// names are taken against 'options { directory }', itself taken against
// 'config_directory' (the configuration's own directory) when relative.
std::vector<zone_source> zone_sources(const cfg_obj *config, const std::string &config_directory);

// What a zone_reader returns for a file that is there but not a regular one
// (a directory, a named pipe): it is not read.
inline constexpr int NOT_REGULAR_FILE = -1;

// Reads the file at 'path' (as a zone_source names it) into 'text': 0, or
// the errno value that says why it cannot be read (or NOT_REGULAR_FILE).
using zone_reader = std::function<int(const std::string &path, std::string &text)>;

// What checking one zone file gave.
struct zone_outcome {
	bool skipped = false; // a slave or stub zone without its file: not checked
	oru_result result = RESULT_SUCCESS;
	std::vector<diagnostic> diagnostics; // in the order the check gave them
	message_texts texts;                 // what the views of 'diagnostics' point into
	std::vector<std::string> files;      // the names of the files read, in order
	bool out_of_memory = false;
};

// Reads the zone's file (and its $INCLUDE files) with 'read' and checks it
// with the library in contexts of its own. Safe to call from several
// threads at once for different zones.
zone_outcome check_zone_source(const zone_source &zone, const zone_reader &read);

// The message for a zone file that cannot be read, at the 'file' clause.
inline constexpr const char *ZONE_UNREADABLE_FORMAT = "zone '%s': cannot read zone file '%s': %s";

} // namespace checkconf
