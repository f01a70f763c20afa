// tolm9-checkconf: reads a name server configuration (with its includes),
// parses it, checks it with libtolm9 and reports every problem with its file
// and line. Its output and exit status are an interface for scripts, CI jobs
// and editors; docs/tolm9-checkconf.1 describes them.
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "checkconf.h"

namespace checkconf {
namespace {

constexpr int kExitClean = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Receives every record of the log context while parsing and checking.
struct Collector {
	Report *report;
	Phase phase = Phase::parse;
	bool out_of_memory = false;
};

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

void append_printed(void *closure, const char *text, size_t length) {
	static_cast<std::string *>(closure)->append(text, length);
}

bool write_all(std::FILE *out, const std::string &text) {
	return std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
	       std::fflush(out) == 0;
}

int run(const Options &o) {
	Report report;
	report.file = o.file == "-" ? kStdinName : o.file;
	bool from_stdin = o.file == "-";
	std::string stdin_text;

	oru_mem *mctx = nullptr;
	oru_log *lctx = nullptr;
	oru_result r = oru_mem_create(&mctx);
	if (r == RESULT_SUCCESS) r = oru_log_create(mctx, &lctx);
	if (r != RESULT_SUCCESS) {
		std::fprintf(stderr, "%s: cannot start: %s\n", kProgram, oru_result_totext(r));
		if (mctx != nullptr) oru_mem_destroy(&mctx);
		return kExitFailed;
	}
	Collector collector{&report};
	oru_log_setsink(lctx, collect, &collector);

	cfg_obj *tree = nullptr;
	cfg_parseopts parseopts{o.root.empty() ? nullptr : o.root.c_str(), 0};
	if (!root_usable(o, report)) {
		// reported
	} else if (from_stdin) {
		if (read_all(stdin, stdin_text)) {
			report.result = cfg_parse_buffer(stdin_text.data(), stdin_text.size(),
			                                 kStdinName, &parseopts, lctx, mctx, &tree);
		} else {
			int error = errno;
			add_command_error(report, kStdinName,
			                  std::string("cannot read: ") + std::strerror(error));
			report.result = result_of_errno(error);
		}
	} else {
		size_t first = report.diagnostics.size();
		report.result = cfg_parse_file(o.file.c_str(), &parseopts, lctx, mctx, &tree);
		if (report.result != RESULT_SUCCESS) name_unopened_file(report, first, o.file);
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
	}
	bool clean = report.parsed && report.result == RESULT_SUCCESS && !collector.out_of_memory;

	std::string diagnostics, printed;
	bool written = true;
	if (!o.quiet) {
		SourceFiles sources(o.root, std::move(stdin_text), from_stdin);
		Output output{o, std::span<const Report>(&report, 1), clean, text_style(o.color),
		              sources};
		o.format->write(output, diagnostics);
		written = write_all(o.format->stream == Stream::out ? stdout : stderr, diagnostics);
		if (clean && o.print)
			cfg_print(tree, o.hide_secrets ? CFG_PRINTER_XKEY : 0u, append_printed,
			          &printed);
		if (clean && o.list_zones) write_zone_list(tree, printed);
		if (!printed.empty()) written = write_all(stdout, printed) && written;
	}
	if (collector.out_of_memory)
		std::fprintf(stderr, "%s: out of memory: messages were lost\n", kProgram);

	cfg_obj_destroy(&tree);
	oru_log_destroy(&lctx);
	oru_mem_destroy(&mctx);

	if (!written) {
		std::fprintf(stderr, "%s: cannot write the output: %s\n", kProgram,
		             std::strerror(errno));
		return kExitFailed;
	}
	return clean ? kExitClean : kExitFailed;
}

} // namespace
} // namespace checkconf

int main(int argc, char **argv) {
	using checkconf::CommandLine;
	CommandLine cl = checkconf::parse_command_line(argc, argv);
	switch (cl.action) {
	case CommandLine::Action::usage_error:
		std::fprintf(stderr, "%s: %s\n", checkconf::kProgram, cl.error.c_str());
		checkconf::write_usage(stderr);
		return checkconf::kExitUsage;
	case CommandLine::Action::help:
		checkconf::write_help(stdout);
		return std::fflush(stdout) == 0 ? checkconf::kExitClean : checkconf::kExitFailed;
	case CommandLine::Action::version:
		std::printf("%s\n", tolm9_version);
		return std::fflush(stdout) == 0 ? checkconf::kExitClean : checkconf::kExitFailed;
	case CommandLine::Action::run:
		break;
	}
	return checkconf::run(cl.options);
}
