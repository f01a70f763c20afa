// Hides key secrets, other secret values and trust-anchor key data in the
// text of a configuration before any of its lines is shown under a message:
// a line shown for "bad secret" or for a trust anchor would otherwise print
// the very value the message is careful not to repeat.
//
// The whole file is scanned from the top with the tokens of the language
// (quoted strings with backslash escapes, possibly spanning lines; words;
// { } ; and the three kinds of comment), so a value that spans lines, or
// shares a line with other clauses, is found wherever it stands:
//  - what the parser's messages never show (orucfg::secret_scope): the
//    content of every `key` statement but its name, its clause names and its
//    algorithm, wherever it stands and however it is spelt; the values of the
//    secret clauses of other statements (a `dlz` statement's `database`); and
//    every value after the word `secret`;
//  - every quoted string and word after a word the parser takes for a typo
//    of `secret` (`secrte`, `secret:`) up to the ';' or '}' that ends its
//    statement (braces opened in between included), where the parser skips
//    it after an error (a `secret` clause where none belongs);
//  - inside the braces of a `trusted-keys` or `managed-keys` statement,
//    every quoted string and every word but the numbers of the entries and
//    `initial-key`. Key data can stand there unquoted, or anywhere in an
//    entry when the entry is malformed, so only words that cannot hold it
//    are left readable; the names are hidden too, which costs little
//    (messages quote them) and needs no guess about which field a word is.
//    Includes cannot stand in these lists, so their entries are always in
//    the file that has the statement.
// A length rule ("long base64 strings") was not taken: it misses short or
// malformed key data and hides paths.
//
// Each hidden byte becomes '*' and white space is kept, so every line keeps
// its length and its line breaks and a caret computed on the hidden line
// stands under the token it pointed at.
#include <cctype>
#include <strings.h>

#include "checkconf.h"
#include "secret_scope.h"
#include "suggest.h"

namespace checkconf {
namespace {

constexpr std::string_view SECRET_KEYWORD = "secret";
constexpr std::string_view trust_anchor_statements[] = {"trusted-keys", "managed-keys"};
// Keywords of the entries, shown as written.
constexpr std::string_view trust_anchor_keywords[] = {"initial-key"};
// The largest number an entry's field holds, 4294967295 (0xffffffff).
constexpr size_t ENTRY_DECIMAL_DIGITS_MAX = 10;
constexpr size_t ENTRY_HEX_DIGITS_MAX = 8;

bool is_space(char c) {
	return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool is_control(char c) {
	unsigned char u = static_cast<unsigned char>(c);
	return u < 0x20 || u == 0x7F;
}

bool is_punctuation(char c) {
	return c == '{' || c == '}' || c == ';';
}

bool same_word(std::string_view word, std::string_view keyword) {
	return word.size() == keyword.size() &&
	       strncasecmp(word.data(), keyword.data(), word.size()) == 0;
}

// The word `secret`, or one as near to it as the parser's suggestions go.
bool may_be_secret_keyword(std::string_view word) {
	return orucfg::edit_distance(word.data(), word.size(), SECRET_KEYWORD.data(),
	                             SECRET_KEYWORD.size(),
	                             orucfg::SUGGEST_DISTANCE) <= orucfg::SUGGEST_DISTANCE;
}

bool is_trust_anchor_statement(std::string_view word) {
	for (std::string_view name : trust_anchor_statements)
		if (same_word(word, name)) return true;
	return false;
}

// A number of an entry (flags, protocol, algorithm, decimal or 0x hex) or
// one of its keywords: the words of a trust-anchor list that are shown.
bool is_shown_in_anchors(std::string_view word) {
	for (std::string_view keyword : trust_anchor_keywords)
		if (same_word(word, keyword)) return true;
	std::string_view digits = word;
	bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
	if (hex) digits.remove_prefix(2);
	if (digits.empty() ||
	    digits.size() > (hex ? ENTRY_HEX_DIGITS_MAX : ENTRY_DECIMAL_DIGITS_MAX))
		return false;
	for (char c : digits)
		if (!(hex ? std::isxdigit(static_cast<unsigned char>(c))
		          : std::isdigit(static_cast<unsigned char>(c))))
			return false;
	return true;
}

void hide(std::string &text, size_t begin, size_t end) {
	for (size_t i = begin; i < end; ++i)
		if (!is_space(text[i])) text[i] = '*';
}

enum class token_kind { END, OPEN, CLOSE, SEMICOLON, QUOTED, WORD };

orucfg::scope_token scope_token_of(token_kind t) {
	switch (t) {
	case token_kind::OPEN:
		return orucfg::SCOPE_OPEN;
	case token_kind::CLOSE:
		return orucfg::SCOPE_CLOSE;
	case token_kind::SEMICOLON:
		return orucfg::SCOPE_SEMICOLON;
	case token_kind::QUOTED:
		return orucfg::SCOPE_QUOTED;
	case token_kind::WORD:
		return orucfg::SCOPE_WORD;
	case token_kind::END:
		break;
	}
	return orucfg::SCOPE_END;
}

// Reads the next token from 'at'; [begin, end) is what a quoted string holds
// (without its quotes) or the word. A string whose closing quote was left out
// ends with its first line as the lexer ends it, and what follows is read
// again as tokens.
struct secret_scanner {
	const std::string &text;
	size_t at = 0;
	size_t begin = 0, end = 0;
	size_t reread_until = 0; // strings that open before this are read whole

	bool comment_starts(size_t i) const {
		return text[i] == '#' || (text[i] == '/' && i + 1 < text.size() &&
		                          (text[i + 1] == '/' || text[i + 1] == '*'));
	}

	void skip_comment() {
		if (text[at] == '/' && text[at + 1] == '*') {
			size_t close = text.find("*/", at + 2);
			at = close == std::string::npos ? text.size() : close + 2;
		} else {
			size_t line_end = text.find('\n', at);
			at = line_end == std::string::npos ? text.size() : line_end;
		}
	}

	// 'may_close': a string left unclosed may end with its line (not where
	// text is hidden).
	token_kind next(bool may_close) {
		for (;;) {
			if (at >= text.size()) return token_kind::END;
			char c = text[at];
			if (is_space(c) || is_control(c)) {
				++at; // control bytes separate tokens, as the parser reads them
			} else if (comment_starts(at)) {
				skip_comment();
			} else if (is_punctuation(c)) {
				++at;
				return c == '{'   ? token_kind::OPEN
				       : c == '}' ? token_kind::CLOSE
				                  : token_kind::SEMICOLON;
			} else if (c == '"') {
				size_t open = at;
				begin = ++at;
				size_t first_newline = std::string::npos;
				while (at < text.size() && text[at] != '"') {
					if (text[at] == '\n' && first_newline == std::string::npos)
						first_newline = at;
					at += text[at] == '\\' ? 2 : 1;
				}
				at = std::min(at, text.size());
				bool unclosed = at == text.size();
				bool ended_on_line =
				    may_close && open >= reread_until &&
				    (unclosed ||
				     (first_newline != std::string::npos &&
				      !orucfg::may_follow_string(text.data() + at + 1,
				                                 text.data() + text.size())));
				if (ended_on_line) {
					size_t line_end = first_newline != std::string::npos
					                      ? first_newline
					                      : text.size();
					while (line_end > begin &&
					       (is_punctuation(text[line_end - 1]) ||
					        text[line_end - 1] == ' ' ||
					        text[line_end - 1] == '\t' ||
					        text[line_end - 1] == '\r'))
						--line_end;
					reread_until = at;
					end = at = line_end;
					return token_kind::QUOTED;
				}
				end = at; // an unterminated string read whole runs to the end
				if (at < text.size()) ++at;
				return token_kind::QUOTED;
			} else {
				begin = at;
				while (at < text.size() && !is_space(text[at]) &&
				       !is_control(text[at]) && !is_punctuation(text[at]) &&
				       text[at] != '"' && !comment_starts(at))
					++at;
				end = at;
				return token_kind::WORD;
			}
		}
	}
};

} // namespace

void hide_secrets(std::string &text) {
	secret_scanner scan{text};
	orucfg::secret_scope secrets;
	bool after_trust_anchors = false; // the previous token is `trusted-keys` or `managed-keys`
	size_t depth = 0;                 // braces open
	size_t anchors_depth = 0;         // the depth of a trust-anchor list's braces, or 0
	bool start = true;                // the token starts a statement
	for (;;) {
		// Where text is hidden, a string left unclosed is read whole, as the
		// lexer reads it: the lines after it may be more of the secret.
		token_kind t = scan.next(!secrets.hiding());
		if (t == token_kind::END) break;
		std::string_view value(text.data() + scan.begin, scan.end - scan.begin);
		bool is_value = t == token_kind::QUOTED || t == token_kind::WORD;
		bool hidden =
		    secrets.next(scope_token_of(t), is_value ? value.data() : nullptr,
		                 is_value ? value.size() : 0, static_cast<uint32_t>(depth), start);
		start = !is_value;
		if (is_value) {
			if (anchors_depth != 0 &&
			    (t == token_kind::QUOTED || !is_shown_in_anchors(value)))
				hidden = true;
			if (!hidden && t == token_kind::WORD && may_be_secret_keyword(value))
				secrets.hide_rest(static_cast<uint32_t>(depth));
			after_trust_anchors =
			    t == token_kind::WORD && is_trust_anchor_statement(value);
			if (hidden) hide(text, scan.begin, scan.end);
			continue;
		}
		if (t == token_kind::OPEN) {
			++depth;
			if (after_trust_anchors && anchors_depth == 0) anchors_depth = depth;
		} else if (t == token_kind::CLOSE && depth > 0) {
			if (depth == anchors_depth) anchors_depth = 0;
			--depth;
		}
		after_trust_anchors = false;
	}
}

} // namespace checkconf
