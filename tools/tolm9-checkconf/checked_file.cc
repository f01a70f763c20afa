// Reading, parsing and checking one configuration file: what every mode of
// the command starts with. The messages are collected in a Report; the tree
// and the contexts it lives in stay with the CheckedFile until it goes.
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "checkconf.h"

namespace checkconf {

// Receives every record of the log context while parsing and checking.
struct Collector {
	Report *report;
	Phase phase = Phase::parse;
	bool out_of_memory = false;
};

namespace {

void collect(void *arg, const oru_logrecord *record) {
	auto *collector = static_cast<Collector *>(arg);
	try {
		Diagnostic d;
		d.has_file = record->file != nullptr;
		if (d.has_file) d.file = record->file;
		d.line = record->line;
		d.column = record->column;
		d.level = record->level;
		d.message = record->text != nullptr ? record->text : "";
		d.phase = collector->phase;
		collector->report->diagnostics.push_back(std::move(d));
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
void add_command_error(Report &report, const std::string &file, const std::string &message) {
	Diagnostic d;
	d.has_file = true;
	d.file = file;
	d.message = message;
	report.diagnostics.push_back(std::move(d));
}

// The parser's message for a top file it cannot open or read names no file
// and no line; give it the file as given, so every format points at it. Only
// when no message of the parse has a file or a line: once the parser has read
// the file, all its messages carry one.
void name_unopened_file(Report &report, size_t first, const std::string &file) {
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
bool root_usable(const Options &o, Report &report) {
	if (o.root.empty()) return true;
	struct stat st;
	int error = 0;
	if (stat(o.root.c_str(), &st) != 0)
		error = errno;
	else if (!S_ISDIR(st.st_mode))
		error = ENOTDIR;
	if (error == 0) return true;
	add_command_error(report, o.root,
	                  std::string("cannot use '-t' directory: ") + std::strerror(error));
	report.result = result_of_errno(error);
	return false;
}

} // namespace

TextStyle text_style(Color color) {
	TextStyle style;
	bool terminal = isatty(STDERR_FILENO) == 1;
	const char *term = std::getenv("TERM");
	const char *no_color = std::getenv("NO_COLOR");
	bool term_has_colour = term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
	style.source_lines = color == Color::always || terminal;
	style.colour =
	    color == Color::always || (color == Color::automatic && terminal && term_has_colour &&
	                               (no_color == nullptr || *no_color == '\0'));
	return style;
}

bool write_all(std::FILE *out, const std::string &text) {
	return std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
	       std::fflush(out) == 0;
}

CheckedFile::CheckedFile() = default;

CheckedFile::~CheckedFile() {
	cfg_obj_destroy(&tree);
	if (lctx != nullptr) oru_log_destroy(&lctx);
	if (mctx != nullptr) oru_mem_destroy(&mctx);
}

bool check_file(const Options &o, const std::string &file, CheckedFile &checked) {
	Report &report = checked.report;
	report.file = file == "-" ? kStdinName : file;
	bool from_stdin = file == "-";

	oru_mem *mctx = nullptr;
	oru_log *lctx = nullptr;
	oru_result r = oru_mem_create(&mctx);
	if (r == RESULT_SUCCESS) r = oru_log_create(mctx, &lctx);
	if (r != RESULT_SUCCESS) {
		std::fprintf(stderr, "%s: cannot start: %s\n", kProgram, oru_result_totext(r));
		if (mctx != nullptr) oru_mem_destroy(&mctx);
		return false;
	}
	checked.mctx = mctx;
	checked.lctx = lctx;
	checked.collector = std::make_unique<Collector>(Collector{&report});
	Collector &collector = *checked.collector;
	oru_log_setsink(lctx, collect, &collector);

	cfg_obj *&tree = checked.tree;
	// A file whose every parse error was recovered inside a statement is
	// checked too, so that one run shows what a second would.
	cfg_parseopts parseopts{o.root.empty() ? nullptr : o.root.c_str(), CFG_PARSE_PARTIAL};
	if (!root_usable(o, report)) {
		// reported
	} else if (from_stdin) {
		if (read_all(stdin, checked.stdin_text)) {
			report.result =
			    cfg_parse_buffer(checked.stdin_text.data(), checked.stdin_text.size(),
			                     kStdinName, &parseopts, lctx, mctx, &tree);
		} else {
			int error = errno;
			add_command_error(report, kStdinName,
			                  std::string("cannot read: ") + std::strerror(error));
			report.result = result_of_errno(error);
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
		add_command_error(report, report.file,
		                  std::string("cannot be parsed: ") +
		                      oru_result_totext(report.result));
	if (report.parsed) {
		collector.phase = Phase::check;
		report.result = tolm9_check_morvaconf(tree, lctx, mctx);
	} else if (tree != nullptr) {
		// What parsed, despite errors: its messages are shown, the status
		// and the result stay those of the parse, and the tree is not kept.
		collector.phase = Phase::check;
		(void)tolm9_check_morvaconf(tree, lctx, mctx);
		cfg_obj_destroy(&tree);
	}
	checked.clean =
	    report.parsed && report.result == RESULT_SUCCESS && !collector.out_of_memory;
	checked.out_of_memory = collector.out_of_memory;
	return true;
}

} // namespace checkconf
