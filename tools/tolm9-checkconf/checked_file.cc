// Reading, parsing and checking one configuration file: what every mode of
// the command starts with. Standard input is read here when the file is "-",
// as the file NAME of --stdin-filename when one is given. The messages are collected in a
// file_report; the tree and the contexts it lives in stay with the checked_file until it goes.
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <unordered_map>

#include "checkconf.h"
#include "workers.h"
#include "zone_files.h"

namespace checkconf {

// Receives every record of the log context while parsing and checking one
// file. Identical messages (same file, line, column, level and text) are kept
// once, with their number: the library reports an access list once for each
// place that uses it.
struct message_collector {
	file_report *report = nullptr;
	message_phase phase = message_phase::PARSE;
	bool out_of_memory = false;
	std::unordered_map<std::string, size_t> seen; // identity -> index in diagnostics
};

namespace {

std::string identity(const diagnostic &d) {
	std::string key = d.has_file ? "f" + d.file : "-";
	key += '\0';
	key += std::to_string(d.line) + ':' + std::to_string(d.column) + ':' +
	       std::to_string(d.level) + '\0';
	key += d.message;
	return key;
}

// Adds 'd' to the report, or counts it when an identical one is there.
void add_diagnostic(message_collector &collector, diagnostic d) {
	std::vector<diagnostic> &list = collector.report->diagnostics;
	auto [at, added] = collector.seen.emplace(identity(d), list.size());
	if (added)
		list.push_back(std::move(d));
	else
		++list[at->second].count;
}

void collect(void *arg, const oru_logrecord *record) {
	auto *collector = static_cast<message_collector *>(arg);
	try {
		diagnostic d;
		d.has_file = record->file != nullptr;
		if (d.has_file) d.file = record->file;
		d.line = record->line;
		d.column = record->column;
		d.level = record->level;
		d.message = record->text != nullptr ? record->text : "";
		d.phase = collector->phase;
		d.code = record->code != nullptr ? record->code : CODE_UNCLASSIFIED;
		add_diagnostic(*collector, std::move(d));
	} catch (const std::bad_alloc &) {
		collector->out_of_memory = true; // the record is lost; the run fails below
	}
}

oru_result result_of_errno(int error) {
	switch (error) {
	case ENOENT:
		return RESULT_FILENOTFOUND;
	case EACCES:
	case EPERM:
		return RESULT_NOPERM;
	case ENOTDIR:
		return RESULT_INVALIDFILE;
	default:
		return RESULT_IOERROR;
	}
}

// A problem the command finds itself, before the parser runs.
void add_command_error(file_report &report, const std::string &file, const char *code,
                       const std::string &message) {
	diagnostic d;
	d.has_file = true;
	d.file = file;
	d.message = message;
	d.code = code;
	report.diagnostics.push_back(std::move(d));
}

// The parser's message for a top file it cannot open or read names no file
// and no line; give it the file as given, so every format points at it. Only
// when no message of the parse has a file or a line: once the parser has read
// the file, all its messages carry one.
void name_unopened_file(file_report &report, size_t first, const std::string &file) {
	auto begin = report.diagnostics.begin() + static_cast<std::ptrdiff_t>(first);
	for (auto d = begin; d != report.diagnostics.end(); ++d)
		if (d->has_file || d->line != 0) return;
	for (auto d = begin; d != report.diagnostics.end(); ++d) {
		d->has_file = true;
		d->file = file;
	}
}

bool read_all(std::FILE *in, std::string &text) {
	char block[65536];
	size_t n;
	while ((n = std::fread(block, 1, sizeof block, in)) > 0)
		text.append(block, n);
	return !std::ferror(in);
}

// The -t directory must be one; say so before the parser reports every path
// under it as missing.
bool root_usable(const run_options &o, file_report &report) {
	if (o.root.empty()) return true;
	struct stat st;
	int error = 0;
	if (stat(o.root.c_str(), &st) != 0)
		error = errno;
	else if (!S_ISDIR(st.st_mode))
		error = ENOTDIR;
	if (error == 0) return true;
	add_command_error(report, o.root, CODE_ROOT_UNUSABLE,
	                  std::string("cannot use '-t' directory: ") + std::strerror(error));
	report.result = result_of_errno(error);
	return false;
}

// The parser's reader under --stdin-filename NAME: the first text asked for
// is the top file, NAME, whose text came on standard input; a relative
// include is read from NAME's directory, as it would be were NAME checked
// from there (under the -t directory when NAME is absolute).
struct stdin_reader {
	const std::string *text;
	std::string base; // NAME's directory, "" when NAME has none
	std::string root; // the -t directory, "" when none
	std::map<std::string, std::string> *served;
	bool top_served = false;
};

int read_stdin_file(void *closure, const char *path, const char **textp, size_t *lengthp) {
	auto *in = static_cast<stdin_reader *>(closure);
	if (!in->top_served) {
		in->top_served = true;
		*textp = in->text->data();
		*lengthp = in->text->size();
		return 0;
	}
	if (in->base.empty() || path[0] == '/') return CFG_READ_FROMDISK;
	int error = 0;
	std::FILE *file = open_under_root(in->root, in->base + "/" + path, error);
	if (file == nullptr) return error;
	std::string text;
	bool ok = read_all(file, text);
	error = errno;
	std::fclose(file);
	if (!ok) return error != 0 ? error : EIO;
	std::string &kept = (*in->served)[path] = std::move(text);
	*textp = kept.data();
	*lengthp = kept.size();
	return 0;
}

// Reads a zone file where the server would: under the -t directory when its
// path is absolute. Only a regular file is read (a named pipe is not waited
// on).
int read_zone_file(const std::string &root, const std::string &path, std::string &text) {
	int opened = 0;
	std::FILE *file = open_under_root(root, path, opened);
	if (file == nullptr) return opened == CFG_READ_NOTREGULAR ? NOT_REGULAR_FILE : opened;
	// Room for the whole file at once: a large zone is then held once,
	// never twice while its buffer grows.
	struct stat st;
	if (fstat(fileno(file), &st) == 0 && st.st_size > 0)
		text.reserve(static_cast<size_t>(st.st_size) + 1);
	bool ok = read_all(file, text);
	int error = errno;
	std::fclose(file);
	if (!ok) return error != 0 ? error : EIO;
	return 0;
}

// -z: checks the zone files of the tree on the worker pool, each with its
// own contexts and messages, and adds the messages after the
// configuration's, zone by zone in the order of the configuration, so that
// the output is the same for any number of threads.
void check_zone_files(const run_options &o, const cfg_obj *tree, const std::string &directory,
                      checked_file &checked) try {
	std::vector<zone_source> zones = zone_sources(tree, directory);
	std::vector<zone_outcome> outcomes(zones.size());
	const std::string &root = o.root;
	zone_reader read = [&root](const std::string &path, std::string &text) {
		return read_zone_file(root, path, text);
	};
	unsigned threads = o.jobs != 0 ? o.jobs : available_processors();
	run_tasks(zones.size(), threads, [&](size_t i) {
		try {
			outcomes[i] = check_zone_source(zones[i], read);
		} catch (const std::bad_alloc &) {
			outcomes[i].out_of_memory = true;
			outcomes[i].result = RESULT_NOMEMORY;
		}
	});
	file_report &report = checked.report;
	std::set<std::string> listed;
	for (zone_outcome &outcome : outcomes) {
		if (outcome.out_of_memory) checked.collector->out_of_memory = true;
		if (outcome.result != RESULT_SUCCESS && report.result == RESULT_SUCCESS)
			report.result = outcome.result;
		for (diagnostic &d : outcome.diagnostics)
			add_diagnostic(*checked.collector, std::move(d));
		for (std::string &name : outcome.files)
			if (listed.insert(name).second)
				checked.zone_files.push_back(std::move(name));
	}
} catch (const std::bad_alloc &) {
	// Messages are lost: the run says so and fails.
	checked.collector->out_of_memory = true;
	if (checked.report.result == RESULT_SUCCESS) checked.report.result = RESULT_NOMEMORY;
}

} // namespace

text_rendering text_style(color_mode color) {
	text_rendering style;
	bool terminal = isatty(STDERR_FILENO) == 1;
	const char *term = std::getenv("TERM");
	const char *no_color = std::getenv("NO_COLOR");
	bool term_has_colour = term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
	style.source_lines = color == color_mode::ALWAYS || terminal;
	style.colour = color == color_mode::ALWAYS ||
	               (color == color_mode::AUTOMATIC && terminal && term_has_colour &&
	                (no_color == nullptr || *no_color == '\0'));
	return style;
}

bool write_all(std::FILE *out, const std::string &text) {
	return std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
	       std::fflush(out) == 0;
}

void drain_output(const writer_input &output, std::string &out) {
	// Large enough that the writes stay few, small enough not to matter.
	constexpr size_t DRAIN_AT = 64 * 1024;
	output_drain *drain = output.drain;
	if (drain == nullptr || out.size() < DRAIN_AT) return;
	if (drain->ok && std::fwrite(out.data(), 1, out.size(), drain->out) != out.size())
		drain->ok = false;
	out.clear();
}

checked_file::checked_file() = default;

checked_file::~checked_file() {
	cfg_obj_destroy(&tree);
	if (lctx != nullptr) oru_log_destroy(&lctx);
	if (mctx != nullptr) oru_mem_destroy(&mctx);
}

bool check_file(const run_options &o, const std::string &file, checked_file &checked) {
	file_report &report = checked.report;
	bool from_stdin = file == "-";
	const std::string stdin_name = o.stdin_filename.empty() ? STDIN_NAME : o.stdin_filename;
	report.file = from_stdin ? stdin_name : file;

	oru_mem *mctx = nullptr;
	oru_log *lctx = nullptr;
	oru_result r = oru_mem_create(&mctx);
	if (r == RESULT_SUCCESS) r = oru_log_create(mctx, &lctx);
	if (r != RESULT_SUCCESS) {
		std::fprintf(stderr, "%s: cannot start: %s\n", PROGRAM_NAME, oru_result_totext(r));
		if (mctx != nullptr) oru_mem_destroy(&mctx);
		return false;
	}
	checked.mctx = mctx;
	checked.lctx = lctx;
	checked.collector = std::make_unique<message_collector>();
	checked.collector->report = &report;
	message_collector &collector = *checked.collector;
	oru_log_setsink(lctx, collect, &collector);

	cfg_obj *&tree = checked.tree;
	// The configuration's directory: where the zone files are found when
	// the options give no directory.
	std::string directory = directory_of(report.file);
	// A file whose every parse error was recovered inside a statement (or
	// was an include that could not be read) is checked too, so that one
	// run shows what a second would.
	cfg_parseopts parseopts{o.root.empty() ? nullptr : o.root.c_str(), CFG_PARSE_PARTIAL};
	if (!root_usable(o, report)) {
		// reported
	} else if (from_stdin) {
		if (!read_all(stdin, checked.stdin_text)) {
			int error = errno;
			add_command_error(report, stdin_name, CODE_UNREADABLE,
			                  std::string("cannot read: ") + std::strerror(error));
			report.result = result_of_errno(error);
		} else if (o.stdin_filename.empty()) {
			report.result =
			    cfg_parse_buffer(checked.stdin_text.data(), checked.stdin_text.size(),
			                     STDIN_NAME, &parseopts, lctx, mctx, &tree);
		} else {
			report.includes_from = directory_of(stdin_name);
			stdin_reader reader{&checked.stdin_text, report.includes_from, o.root,
			                    &checked.served};
			// The reader is given the path the parser would open: an
			// absolute include under the root is the root's path joined to
			// it. With the root made absolute, only a relative include
			// reaches the reader without a leading '/'.
			std::string absolute_root;
			cfg_parseopts readeropts = parseopts;
			if (!o.root.empty()) {
				char *real = realpath(o.root.c_str(), nullptr);
				if (real != nullptr) {
					absolute_root = real;
					std::free(real);
					readeropts.root = absolute_root.c_str();
				}
			}
			report.result =
			    cfg_parse_file_reader(stdin_name.c_str(), &readeropts, read_stdin_file,
			                          &reader, lctx, mctx, &tree);
		}
	} else {
		size_t first = report.diagnostics.size();
		report.result = cfg_parse_file(file.c_str(), &parseopts, lctx, mctx, &tree);
		if (report.result != RESULT_SUCCESS) name_unopened_file(report, first, file);
	}
	report.parsed = report.result == RESULT_SUCCESS && tree != nullptr;
	if (!report.parsed && report.result == RESULT_SUCCESS) report.result = RESULT_FAILURE;
	// A failure always comes with a message saying what failed.
	if (!report.parsed && report.diagnostics.empty())
		add_command_error(report, report.file, CODE_NOT_PARSED,
		                  std::string("cannot be parsed: ") +
		                      oru_result_totext(report.result));
	if (report.parsed) {
		collector.phase = message_phase::CHECK;
		report.result = tolm9_check_morvaconf(tree, lctx, mctx);
		// Zone files are checked whatever the configuration's check found:
		// a run shows every problem it can.
		if (o.zones) check_zone_files(o, tree, directory, checked);
	} else if (tree != nullptr) {
		// What parsed, despite errors: its messages are shown, the status
		// and the result stay those of the parse, and the tree is not kept.
		// The zones that parsed are checked too.
		collector.phase = message_phase::CHECK;
		(void)tolm9_check_morvaconf(tree, lctx, mctx);
		if (o.zones) {
			oru_result parse_result = report.result;
			check_zone_files(o, tree, directory, checked);
			report.result = parse_result;
		}
		cfg_obj_destroy(&tree);
	}
	checked.clean =
	    report.parsed && report.result == RESULT_SUCCESS && !collector.out_of_memory;
	checked.out_of_memory = collector.out_of_memory;
	for (const diagnostic &d : report.diagnostics)
		++(is_error(d.level) ? report.error_count : report.warning_count);
	report.valid = checked.clean && !(o.strict && report.warning_count > 0);
	return true;
}

} // namespace checkconf
