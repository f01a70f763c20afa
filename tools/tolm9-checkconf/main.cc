// tolm9-checkconf: reads a name server configuration (with its includes),
// parses it, checks it with libtolm9 and reports every problem with its file
// and line. Its output and exit status are an interface for scripts, CI jobs
// and editors; docs/tolm9-checkconf.1 describes them.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "checkconf.h"
#include "lsp/lsp.h"

namespace checkconf {
namespace {

// Checks each FILE on its own, in the order given. A format written file by
// file (text, github) is written after each check; one that is a document for
// the whole run (json, sarif, codeclimate) after the last. The status is the
// worst of the files'.
int run(const Options &o) {
	SourceFiles sources(o.root);
	TextStyle style = o.quiet ? TextStyle{} : text_style(o.color);
	std::FILE *stream = o.format->stream == Stream::out ? stdout : stderr;
	bool several = o.files.size() > 1;
	std::vector<Report> reports;
	bool written = true, valid = true, out_of_memory = false;
	for (const std::string &file : o.files) {
		CheckedFile checked;
		if (!check_file(o, file, checked)) return kExitFailed;
		const Report &report = checked.report;
		// -o names a value or not whether or not anything is printed.
		std::string printed;
		bool no_value =
		    checked.clean && o.value_at && !write_value_at(checked.tree, o, printed);
		valid = valid && report.valid && !no_value;
		out_of_memory = out_of_memory || checked.out_of_memory;
		if (o.quiet) continue;
		if (file == "-") sources.add_text(report.file, std::move(checked.stdin_text));
		for (auto &[name, text] : checked.served)
			sources.add_text(name, std::move(text));
		if (!o.format->whole) {
			std::string text;
			Output output{
			    o,     several, std::span<const Report>(&report, 1), report.valid,
			    style, sources};
			o.format->write(output, text);
			written = write_all(stream, text) && written;
		}
		if (checked.clean && o.print) {
			// What -o wrote comes first; the print then goes out as it is made.
			if (!printed.empty()) written = write_all(stdout, printed) && written;
			printed.clear();
			PrintStream print{stdout};
			o.print_format->print(checked.tree, o, report.file, print);
			written = print.ok && std::fflush(stdout) == 0 && written;
		}
		if (checked.clean && o.list_zones) write_zone_list(checked.tree, printed);
		if (report.parsed && o.list_files) write_file_list(checked.tree, printed);
		if (no_value)
			std::fprintf(stderr, "%s: no value at %s\n", kProgram,
			             quoted(o.pointer).c_str());
		if (!printed.empty()) written = write_all(stdout, printed) && written;
		if (o.format->whole) reports.push_back(std::move(checked.report));
	}
	if (!o.quiet && o.format->whole) {
		std::string text;
		Output output{o, several, reports, valid, style, sources};
		o.format->write(output, text);
		written = write_all(stream, text) && written;
	}
	if (out_of_memory)
		std::fprintf(stderr, "%s: out of memory: messages were lost\n", kProgram);

	if (!written) {
		std::fprintf(stderr, "%s: cannot write the output: %s\n", kProgram,
		             std::strerror(errno));
		return kExitFailed;
	}
	return valid ? kExitClean : kExitFailed;
}

} // namespace
} // namespace checkconf

int main(int argc, char **argv) {
	using checkconf::CommandLine;
	// --lsp runs the language server, which takes no other option ('--stdio',
	// which some clients add, says what it does anyway).
	if (argc >= 2 && std::strcmp(argv[1], "--lsp") == 0) {
		if (argc > 3 || (argc == 3 && std::strcmp(argv[2], "--stdio") != 0)) {
			std::fprintf(stderr, "%s: option '--lsp' takes no other arguments\n",
			             checkconf::kProgram);
			checkconf::write_usage(stderr);
			return checkconf::kExitUsage;
		}
		return checkconf::lsp::run_server();
	}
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
	case CommandLine::Action::list_codes: {
		std::string list;
		checkconf::write_code_list(list);
		return checkconf::write_all(stdout, list) ? checkconf::kExitClean
		                                          : checkconf::kExitFailed;
	}
	case CommandLine::Action::diff:
		return checkconf::run_diff(cl.options);
	case CommandLine::Action::run:
		break;
	}
	return checkconf::run(cl.options);
}
