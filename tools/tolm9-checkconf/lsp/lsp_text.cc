// Texts for the language server: lines, protocol positions (UTF-16 code
// units) and the tokens of the configuration language.
#include <algorithm>

#include <oru/ascii.h>

#include "lsp.h"

namespace checkconf::lsp {
namespace {

// How many bytes the UTF-8 sequence at text[i] takes and how many UTF-16
// units it is; a byte that starts no valid sequence is one byte, one unit.
void utf8_step(std::string_view text, size_t i, size_t &bytes, uint32_t &units) {
	auto b = static_cast<unsigned char>(text[i]);
	// The top bits of the first byte give the length: 0xC3 >> 5 is 0x6, so two bytes. Zero marks a
	// byte that cannot lead, such as the continuation byte 0x80.
	size_t n = b < 0x80           ? 1
	           : (b >> 5) == 0x6  ? 2
	           : (b >> 4) == 0xE  ? 3
	           : (b >> 3) == 0x1E ? 4
	                              : 0;
	// A sequence cut off by the end of the text also counts as one byte, so the loops in
	// position() and offset() move forward at every step.
	if (n == 0 || i + n > text.size()) {
		bytes = 1;
		units = 1;
		return;
	}
	for (size_t k = 1; k < n; k++)
		if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
			bytes = 1;
			units = 1;
			return;
		}
	bytes = n;
	// Four-byte sequences encode code points above U+FFFF, which UTF-16 writes as a surrogate
	// pair.
	units = n == 4 ? 2 : 1;
}

// Takes the text and an index, not just a byte, because a '/' can only be judged with the byte
// after it.
bool word_byte(std::string_view text, size_t i) {
	auto c = static_cast<unsigned char>(text[i]);
	switch (c) {
	case ' ':
	case '\t':
	case '\r':
	case '\n':
	case '\f':
	case '\v':
	case '{':
	case '}':
	case ';':
	case '"':
	case '#':
	case '\0':
		return false;
	case '/':
		return i + 1 >= text.size() || (text[i + 1] != '/' && text[i + 1] != '*');
	default:
		return c >= 0x20 && c != 0x7F;
	}
}

} // namespace

// For "a\nb" the starts are 0 and 2. The first entry is there even for an empty text, and the list
// ascends, which the binary search in position() needs.
line_index::line_index(std::string_view text) : text_(text) {
	starts_.push_back(0);
	for (size_t i = 0; i < text.size(); i++)
		if (text[i] == '\n') starts_.push_back(i + 1);
}

lsp_position line_index::position(size_t offset) const {
	return position(offset, starts_.size());
}

lsp_position line_index::position(size_t offset, size_t near) const {
	offset = std::min(offset, text_.size());
	// Between the CR and the LF of a line end is no place of the line, which
	// ends before its CR: the place is that of the next character, the next
	// line's start, as inside a UTF-8 sequence.
	if (offset > 0 && offset < text_.size() && text_[offset] == '\n' &&
	    text_[offset - 1] == '\r')
		++offset;
	uint32_t line;
	if (near < starts_.size() && starts_[near] <= offset &&
	    (near + 1 == starts_.size() || offset < starts_[near + 1])) {
		line = static_cast<uint32_t>(near);
	} else {
		auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
		line = static_cast<uint32_t>(it - starts_.begin() - 1);
	}
	uint32_t character = 0;
	for (size_t i = starts_[line]; i < offset;) {
		size_t bytes;
		uint32_t units;
		utf8_step(text_, i, bytes, units);
		i += bytes;
		character += units;
	}
	return lsp_position{line, character};
}

// A character past the line's end means its end, which is before its line
// end ("\n" or "\r\n"), as the protocol says.
size_t line_index::offset(lsp_position p) const {
	if (p.line >= starts_.size()) return text_.size();
	size_t i = starts_[p.line];
	size_t end = i + line_text(p.line).size();
	uint32_t character = 0;
	while (i < end && character < p.character) {
		size_t bytes;
		uint32_t units;
		utf8_step(text_, i, bytes, units);
		i += bytes;
		character += units;
	}
	return i;
}

// Here line and column count from 1 and the column is in bytes, unlike protocol positions. Column
// 0 is taken as 1, and a column past the line's end is cut to it.
size_t line_index::offset_of_column(uint32_t line, uint32_t column) const {
	if (line == 0) return 0;
	if (line > starts_.size()) return text_.size();
	size_t start = starts_[line - 1];
	std::string_view rest = line_text(line - 1);
	return start + std::min<size_t>(column > 0 ? column - 1 : 0, rest.size());
}

std::string_view line_index::line_text(uint32_t line) const {
	if (line >= starts_.size()) return {};
	size_t start = starts_[line];
	bool ended = line + 1 < starts_.size();
	size_t end = ended ? starts_[line + 1] - 1 : text_.size();
	std::string_view s = text_.substr(start, end - start);
	// Only a CR before the line's LF belongs to its line end; one that ends
	// the text is a character of the last line.
	if (ended && !s.empty() && s.back() == '\r') s.remove_suffix(1);
	return s;
}

size_t token_end(std::string_view text, size_t offset) {
	if (offset >= text.size()) return text.size();
	char c = text[offset];
	if (c == '{' || c == '}' || c == ';') return offset + 1;
	if (c == '"') {
		for (size_t i = offset + 1; i < text.size(); i++) {
			// An escaped byte is stepped over, so \" does not close the string.
			if (text[i] == '\\' && i + 1 < text.size())
				i++;
			else if (text[i] == '"')
				return i + 1;
		}
		return text.size();
	}
	// White space: the place between two tokens (where a ';' is missing).
	size_t i = offset;
	while (i < text.size() && word_byte(text, i))
		i++;
	return i;
}

std::vector<text_token> tokenize(std::string_view text) {
	std::vector<text_token> out;
	size_t i = 0, n = text.size();
	auto add = [&](token_kind kind, size_t begin, size_t end, std::string_view inner) {
		out.push_back(text_token{kind, static_cast<uint32_t>(begin),
		                         static_cast<uint32_t>(end), inner});
	};
	while (i < n) {
		char c = text[i];
		if (c == '#' || (c == '/' && i + 1 < n && text[i + 1] == '/')) {
			size_t nl = text.find('\n', i);
			i = nl == std::string_view::npos ? n : nl;
			continue;
		}
		if (c == '/' && i + 1 < n && text[i + 1] == '*') {
			size_t close = text.find("*/", i + 2);
			i = close == std::string_view::npos ? n : close + 2;
			continue;
		}
		if (c == '{' || c == '}' || c == ';') {
			add(c == '{'   ? TOK_LBRACE
			    : c == '}' ? TOK_RBRACE
			               : TOK_SEMI,
			    i, i + 1, text.substr(i, 1));
			i++;
			continue;
		}
		if (c == '"') {
			size_t end = token_end(text, i);
			// The length test covers a lone quote at the end of the text, where the last byte is
			// the opening quote itself.
			size_t inner_end = end > i + 1 && text[end - 1] == '"' ? end - 1 : end;
			add(TOK_STRING, i, end, text.substr(i + 1, inner_end - (i + 1)));
			i = end;
			continue;
		}
		if (!word_byte(text, i)) {
			i++;
			continue;
		}
		// An address-match element may be negated against its word: !name.
		if (c == '!') {
			add(TOK_BANG, i, i + 1, text.substr(i, 1));
			i++;
			continue;
		}
		// The byte at i is a word byte here, so the end lies beyond i and the loop advances.
		size_t end = token_end(text, i);
		add(TOK_WORD, i, end, text.substr(i, end - i));
		i = end;
	}
	return out;
}

} // namespace checkconf::lsp
