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
int run(const run_options &o) {
	source_file_cache sources(o.root);
	text_rendering style = o.quiet ? text_rendering{} : text_style(o.color);
	std::FILE *stream = o.format->stream == output_stream::OUT ? stdout : stderr;
	bool several = o.files.size() > 1;
	std::vector<file_report> reports;
	bool written = true, valid = true, out_of_memory = false;
	for (const std::string &file : o.files) {
		checked_file checked;
		if (!check_file(o, file, checked)) return EXIT_FAILED;
		const file_report &report = checked.report;
		// -o names a value or not whether or not anything is printed.
		value_shape value = checked.clean && o.value_at ? find_value_at(checked.tree, o)
		                                                : value_shape::NOTHING;
		bool no_value = checked.clean && o.value_at && value == value_shape::NOTHING;
		valid = valid && report.valid && !no_value;
		out_of_memory = out_of_memory || checked.out_of_memory;
		if (o.quiet) continue;
		if (file == "-") sources.add_text(report.file, std::move(checked.stdin_text));
		for (auto &[name, text] : checked.served)
			sources.add_text(name, std::move(text));
		if (!o.format->whole) {
			std::string text;
			output_drain drain{stream};
			writer_input output{o,
			                    several,
			                    std::span<const file_report>(&report, 1),
			                    report.valid,
			                    style,
			                    sources,
			                    &drain};
			o.format->write(output, text);
			written = write_all(stream, text) && drain.ok && written;
		}
		// What -o finds comes first, written as it is made, as -p's print.
		if (value != value_shape::NOTHING) {
			print_stream print{stdout};
			write_value_at(checked.tree, o, value, print);
			written = print.ok && std::fflush(stdout) == 0 && written;
		}
		std::string printed;
		if (checked.clean && o.print) {
			print_stream print{stdout};
			o.print_format->print(checked.tree, o, report.file, print);
			written = print.ok && std::fflush(stdout) == 0 && written;
		}
		if (checked.clean && o.list_zones) write_zone_list(checked.tree, printed);
		if (report.parsed && o.list_files) {
			write_file_list(checked.tree, printed, o.nul_ended);
			for (const std::string &name : checked.zone_files)
				append_listed_file(printed, name, o.nul_ended);
		}
		if (no_value)
			std::fprintf(stderr, "%s: no value at %s\n", PROGRAM_NAME,
			             quoted(o.pointer).c_str());
		if (!printed.empty()) written = write_all(stdout, printed) && written;
		if (o.format->whole) reports.push_back(std::move(checked.report));
	}
	if (!o.quiet && o.format->whole) {
		std::string text;
		output_drain drain{stream};
		writer_input output{o, several, reports, valid, style, sources, &drain};
		o.format->write(output, text);
		written = write_all(stream, text) && drain.ok && written;
	}
	if (out_of_memory)
		std::fprintf(stderr, "%s: out of memory: messages were lost\n", PROGRAM_NAME);

	if (!written) {
		std::fprintf(stderr, "%s: cannot write the output: %s\n", PROGRAM_NAME,
		             std::strerror(errno));
		return EXIT_FAILED;
	}
	return valid ? EXIT_CLEAN : EXIT_FAILED;
}

} // namespace
} // namespace checkconf

int main(int argc, char **argv) {
	using checkconf::invocation;
	// --lsp runs the language server, which takes no other option ('--stdio',
	// which some clients add, says what it does anyway).
	if (argc >= 2 && std::strcmp(argv[1], "--lsp") == 0) {
		if (argc > 3 || (argc == 3 && std::strcmp(argv[2], "--stdio") != 0)) {
			std::fprintf(stderr, "%s: option '--lsp' takes no other arguments\n",
			             checkconf::PROGRAM_NAME);
			checkconf::write_usage(stderr);
			return checkconf::EXIT_USAGE;
		}
		return checkconf::lsp::run_server();
	}
	invocation cl = checkconf::parse_command_line(argc, argv);
	switch (cl.action) {
	case invocation::action_kind::USAGE_ERROR:
		std::fprintf(stderr, "%s: %s\n", checkconf::PROGRAM_NAME, cl.error.c_str());
		checkconf::write_usage(stderr);
		return checkconf::EXIT_USAGE;
	case invocation::action_kind::HELP:
		checkconf::write_help(stdout);
		return std::fflush(stdout) == 0 ? checkconf::EXIT_CLEAN : checkconf::EXIT_FAILED;
	case invocation::action_kind::VERSION:
		std::printf("%s\n", tolm9_version);
		return std::fflush(stdout) == 0 ? checkconf::EXIT_CLEAN : checkconf::EXIT_FAILED;
	case invocation::action_kind::LIST_CODES: {
		std::string list;
		checkconf::write_code_list(list);
		return checkconf::write_all(stdout, list) ? checkconf::EXIT_CLEAN
		                                          : checkconf::EXIT_FAILED;
	}
	case invocation::action_kind::DIFF:
		return checkconf::run_diff(cl.options);
	case invocation::action_kind::RUN:
		break;
	}
	return checkconf::run(cl.options);
}
