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

void append_escape(std::string &out, unsigned char c) {
	if (c == '\n') {
		out += "\\n";
	} else if (c == '\r') {
		out += "\\r";
	} else {
		append_hex_escape(out, c);
	}
}

// 'text' with its control characters (C0 but tab, DEL, C1: char_at) as
// escapes, each byte of a C1 character in UTF-8 as "\xNN".
void append_visible(std::string &out, std::string_view text) {
	for (size_t i = 0; i < text.size();) {
		// A run of printable ASCII and tabs is written as it is, at once.
		size_t plain = i;
		while (plain < text.size() &&
		       ((text[plain] >= 0x20 && text[plain] < 0x7F) || text[plain] == '\t'))
			++plain;
		out.append(text, i, plain - i);
		i = plain;
		if (i == text.size()) break;
		text_char ch = char_at(text, i);
		if (ch.control) {
			for (size_t k = 0; k < ch.length; k++)
				append_escape(out, static_cast<unsigned char>(text[i + k]));
		} else {
			out.append(text, i, ch.length);
		}
		i += ch.length;
	}
}

// White space that puts a caret under byte 'column' (1-based) of 'line' as
// the terminal shows append_visible(line): tabs are kept, a character takes
// one place, escapes take their length, bytes that are no character none.
std::string caret_indent(std::string_view line, unsigned column) {
	std::string indent;
	size_t end = std::min<size_t>(column - 1, line.size());
	for (size_t i = 0; i < end;) {
		text_char ch = char_at(line, i);
		auto c = static_cast<unsigned char>(line[i]);
		if (c == '\t') {
			indent += '\t';
		} else if (ch.control) {
			std::string escape;
			for (size_t k = 0; k < ch.length; k++)
				append_escape(escape, static_cast<unsigned char>(line[i + k]));
			indent.append(escape.size(), ' ');
		} else if ((c & 0xC0) != 0x80) {
			indent += ' ';
		}
		i += ch.length;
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
