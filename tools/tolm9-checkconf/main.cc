// tolm9-checkconf: reads a name server configuration (with its includes),
// parses it, checks it with libtolm9 and reports every problem with its file
// and line. Its output and exit status are an interface for scripts, CI jobs
// and editors; docs/tolm9-checkconf.1 describes them.
#include <cerrno>
#include <cstring>

#include "checkconf.h"
#include "lsp/lsp.h"

namespace checkconf {
namespace {

void append_printed(void *closure, const char *text, size_t length) {
	static_cast<std::string *>(closure)->append(text, length);
}

int run(const Options &o) {
	CheckedFile checked;
	if (!check_file(o, o.file, checked)) return kExitFailed;
	Report &report = checked.report;
	cfg_obj *tree = checked.tree;
	bool clean = checked.clean;
	bool from_stdin = o.file == "-";

	std::string diagnostics, printed;
	bool written = true;
	if (!o.quiet) {
		SourceFiles sources(o.root, std::move(checked.stdin_text), from_stdin);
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
	if (checked.out_of_memory)
		std::fprintf(stderr, "%s: out of memory: messages were lost\n", kProgram);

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
	case CommandLine::Action::run:
		break;
	}
	return checkconf::run(cl.options);
}
