// --format=github: one GitHub Actions workflow command per message on
// standard output, "::error file=F,line=L,col=C,title=CODE::MESSAGE", so that
// the runner shows each as an annotation on its line. The runner's escapes
// keep every command on one line: '%', CR and LF in the message (and ':' and
// ',' in properties) are percent-encoded; other control characters are shown
// as \xNN, so no byte of a configuration can start a command of its own.
#include "checkconf.h"

namespace checkconf {
namespace {

void append_escaped(std::string &out, std::string_view text, bool property) {
	for (unsigned char c : valid_utf8(text)) {
		if (c == '%') {
			out += "%25";
		} else if (c == '\r') {
			out += "%0D";
		} else if (c == '\n') {
			out += "%0A";
		} else if (property && c == ':') {
			out += "%3A";
		} else if (property && c == ',') {
			out += "%2C";
		} else if (c < 0x20 || c == 0x7F) {
			append_hex_escape(out, c);
		} else {
			out += static_cast<char>(c);
		}
	}
}

} // namespace

void write_github(const writer_input &output, std::string &out) {
	for (const file_report &report : output.reports)
		for (const diagnostic &d : report.diagnostics) {
			out += "::";
			out += level_word(d.level);
			out += " file=";
			append_escaped(out, machine_path(output.options, report, d), true);
			if (d.line != 0) {
				out += ",line=" + std::to_string(d.line);
				if (d.column != 0)
					out +=
					    ",col=" +
					    std::to_string(output.sources.character_column(
					        source_name(d), d.line, d.column, d.in_zone_file));
			}
			out += ",title=";
			append_escaped(out, d.code, true);
			out += "::";
			append_escaped(out, without_trailing_line_feeds(d.message), false);
			out += '\n';
			drain_output(output, out);
		}
}

} // namespace checkconf
