// The default output: one "FILE:LINE: LEVEL: MESSAGE" line per diagnostic on
// standard error, as compilers write them. For a person at a terminal each
// line is followed by the source line it points at and a caret under the
// token, in colour when asked for; secrets in those lines are hidden (see
// hide_secrets.cc). Control characters are shown as escapes,
// so a message is always one line and no byte of a configuration can drive
// the terminal.
#include "checkconf.h"

namespace checkconf {
namespace {

struct colour_codes {
	const char *location, *error, *warning, *message, *caret, *gutter, *reset;
};
constexpr colour_codes colour_on = {"\033[1m",    "\033[1;31m", "\033[1;35m", "\033[1m",
                                    "\033[1;32m", "\033[34m",   "\033[0m"};
constexpr colour_codes colour_off = {"", "", "", "", "", "", ""};

bool is_control(unsigned char c) {
	return (c < 0x20 && c != '\t') || c == 0x7F;
}

void append_escape(std::string &out, unsigned char c) {
	if (c == '\n') {
		out += "\\n";
	} else if (c == '\r') {
		out += "\\r";
	} else {
		append_hex_escape(out, c);
	}
}

void append_visible(std::string &out, std::string_view text) {
	for (unsigned char c : text) {
		if (is_control(c))
			append_escape(out, c);
		else
			out += static_cast<char>(c);
	}
}

// White space that puts a caret under byte 'column' (1-based) of 'line' as
// the terminal shows append_visible(line): tabs are kept, UTF-8 continuation
// bytes take no room, escapes take their length.
std::string caret_indent(std::string_view line, unsigned column) {
	std::string indent;
	size_t end = std::min<size_t>(column - 1, line.size());
	for (size_t i = 0; i < end; ++i) {
		unsigned char c = static_cast<unsigned char>(line[i]);
		if (c == '\t') {
			indent += '\t';
		} else if (is_control(c)) {
			std::string escape;
			append_escape(escape, c);
			indent.append(escape.size(), ' ');
		} else if ((c & 0xC0) != 0x80) {
			indent += ' ';
		}
	}
	return indent;
}

void append_location(std::string &out, const diagnostic &d) {
	if (d.has_file) {
		append_visible(out, d.file);
		if (d.line != 0) out += ':' + std::to_string(d.line);
	} else if (d.line != 0) {
		out += "<unknown file>:" + std::to_string(d.line);
	} else {
		out += PROGRAM_NAME;
	}
}

void append_source(std::string &out, const diagnostic &d, const colour_codes &c,
                   source_file_cache &sources) {
	if (!d.has_file || d.line == 0) return;
	source_file_cache::shown_line shown;
	if (!sources.locate(source_name(d), d.line, d.column, shown, d.in_zone_file)) return;
	char number[16];
	std::snprintf(number, sizeof number, "%5u", shown.line);
	out += c.gutter;
	out += number;
	out += " | ";
	out += c.reset;
	append_visible(out, shown.text);
	out += '\n';
	if (shown.column == 0) return;
	out += c.gutter;
	out += "      | ";
	out += c.reset;
	out += caret_indent(shown.text, shown.column);
	out += c.caret;
	out += '^';
	out += c.reset;
	out += '\n';
}

} // namespace

std::string_view without_trailing_line_feeds(std::string_view text) {
	while (!text.empty() && text.back() == '\n')
		text.remove_suffix(1);
	return text;
}

void write_text(const writer_input &output, std::string &out) {
	const text_rendering &style = output.style;
	const colour_codes &c = style.colour ? colour_on : colour_off;
	for (const file_report &report : output.reports)
		for (const diagnostic &d : report.diagnostics) {
			out += c.location;
			append_location(out, d);
			out += ':';
			out += c.reset;
			out += ' ';
			out += is_error(d.level) ? c.error : c.warning;
			out += level_word(d.level);
			out += ':';
			out += c.reset;
			out += ' ';
			out += c.message;
			append_visible(out, without_trailing_line_feeds(d.message));
			out += c.reset;
			out += '\n';
			if (style.source_lines) append_source(out, d, c, output.sources);
			drain_output(output, out);
		}
}

} // namespace checkconf
