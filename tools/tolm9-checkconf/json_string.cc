// JSON strings for the JSON and SARIF outputs. Configurations may hold any
// bytes in comments and quoted strings, and messages quote them, so the text
// is checked as UTF-8 and every byte that does not start a valid sequence is
// replaced by U+FFFD: the document stays valid whatever the input.
#include <cstdint>

#include <oru/utf8.h>

#include "checkconf.h"

namespace checkconf {
namespace {

constexpr char REPLACEMENT[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
size_t utf8_sequence_length(std::string_view text, size_t i) {
	return oru_utf8_length(reinterpret_cast<const unsigned char *>(text.data() + i),
	                       text.size() - i);
}

// Appends the UTF-8 sequence at text[i], or U+FFFD for a byte that does not
// start one; returns the index after what it took.
size_t append_utf8_at(std::string &out, std::string_view text, size_t i) {
	size_t length = utf8_sequence_length(text, i);
	if (length == 0) {
		out += REPLACEMENT;
		return i + 1;
	}
	out.append(text.substr(i, length));
	return i + length;
}

} // namespace

void append_json_string(std::string &out, std::string_view text) {
	out += '"';
	for (size_t i = 0; i < text.size();) {
		unsigned char c = static_cast<unsigned char>(text[i]);
		if (c >= 0x80) {
			i = append_utf8_at(out, text, i);
			continue;
		}
		switch (c) {
		case '"':
			out += "\\\"";
			break;
		case '\\':
			out += "\\\\";
			break;
		case '\b':
			out += "\\b";
			break;
		case '\f':
			out += "\\f";
			break;
		case '\n':
			out += "\\n";
			break;
		case '\r':
			out += "\\r";
			break;
		case '\t':
			out += "\\t";
			break;
		default:
			if (c < 0x20 || c == 0x7F) {
				out += "\\u00";
				out += HEX_DIGITS[c >> 4];
				out += HEX_DIGITS[c & 0xF];
			} else {
				out += static_cast<char>(c);
			}
		}
		++i;
	}
	out += '"';
}

std::string valid_utf8(std::string_view text) {
	std::string out;
	out.reserve(text.size());
	for (size_t i = 0; i < text.size();)
		i = append_utf8_at(out, text, i);
	return out;
}

} // namespace checkconf
