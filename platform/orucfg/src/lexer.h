/*
 * The lexer: turns one file's text (read whole into memory) into tokens with
 * their line and column. Words and quoted strings point into the text;
 * nothing is allocated per token. The text ends in a byte that stops every
 * scan: a NUL after it, or its own final newline.
 */
#ifndef ORUCFG_LEXER_H
#define ORUCFG_LEXER_H 1

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <oru/ascii.h>
#include <oru/log.h>
#include <oru/logcode.h>

#include "secret_scope.h"

namespace orucfg {

/* Columns beyond this are 0 ("unknown"): the tree keeps a column in 24 bits. */
inline constexpr uint32_t COLUMN_MAX = 0xffffffu;

enum tok_kind : uint8_t { T_EOF, T_WORD, T_QSTRING, T_LBRACE, T_RBRACE, T_SEMI };

struct token {
	const char *text; /* word, or the inside of a quoted string (escapes not applied) */
	uint32_t len;
	uint32_t line;
	uint32_t col;
	uint32_t depth; /* braces open before this token */
	tok_kind kind;
	bool escaped; /* a quoted string with backslashes */
	bool hidden;  /* part of a key secret's statement: messages show none of its text */

	bool is_word(const char *kw, size_t kwlen) const {
		if (kind != T_WORD || len != kwlen) return false;
		for (size_t i = 0; i < kwlen; i++) {
			unsigned char c = oru_ascii_lower(static_cast<unsigned char>(text[i]));
			if (c != static_cast<unsigned char>(kw[i])) return false;
		}
		return true;
	}
	/* 'kw' in lower case. */
	bool is_word(const char *kw) const { return is_word(kw, std::strlen(kw)); }
	bool is_value() const { return kind == T_WORD || kind == T_QSTRING; }
};

/* Where the lexer's own errors go (unterminated strings, NUL bytes, ...). */
class lex_reporter {
      public:
	/* 'code' is the code of the format the message was made from. */
	virtual void lex_error(uint32_t line, uint32_t col, const char *code,
	                       const char *message) = 0;
	/* A message without placeholders, which is its own format. */
	void lex_error(uint32_t line, uint32_t col, const char *message) {
		lex_error(line, col, oru_log_codeof(LEVEL_ERROR, message), message);
	}
	/* An error after which the lexer reads on as the text was surely
	 * meant (a string closed where its quote was left out): the tokens
	 * are the ones the text would have without the mistake. */
	virtual void lex_recovered(uint32_t line, uint32_t col, const char *code,
	                           const char *message) = 0;

      protected:
	~lex_reporter() = default;
};

class lexer {
      public:
	/* text[length] must be NUL, or (newline_end) text[length - 1] a line
	 * feed, which then ends the text. */
	lexer(const char *text, size_t length, lex_reporter *reporter, bool newline_end = false)
	    : p_(text), end_(text + length - (newline_end ? 1 : 0)), line_start_(text),
	      reporter_(reporter), newline_end_(newline_end), reread_until_(text) {}
	/* A piece of a longer text that starts at the beginning of its line
	 * 'first_line' (and ends in a line feed, or as the whole text does). */
	lexer(const char *text, size_t length, lex_reporter *reporter, bool newline_end,
	      uint32_t first_line)
	    : lexer(text, length, reporter, newline_end) {
		line_ = first_line;
	}

	const token &peek() {
		if (!has_) {
			scan();
			has_ = true;
		}
		return tok_;
	}
	/* The token taken; it stays valid until the next peek or take. */
	const token &take() {
		peek();
		has_ = false;
		/* The scan stopped just after this token. */
		end_line_ = line_;
		end_at_ = p_;
		end_line_start_ = line_start_;
		if (tok_.kind == T_LBRACE)
			depth_++;
		else if (tok_.kind == T_RBRACE && depth_ > 0)
			depth_--;
		return tok_;
	}
	/* Steps over a UTF-8 byte-order mark at the start of the text; true
	 * when there was one. Columns on the first line still count its bytes. */
	bool skip_byte_order_mark() {
		if (has_ || p_ != line_start_ || line_ != 1) return false;
		if (static_cast<unsigned char>(p_[0]) != 0xef ||
		    static_cast<unsigned char>(p_[1]) != 0xbb ||
		    static_cast<unsigned char>(p_[2]) != 0xbf)
			return false;
		p_ += 3;
		return true;
	}
	/* Just after the last token taken: where a missing ';' belongs, and
	 * where the end of the text is reported, so that no message points past
	 * the last line. {1, 1} before the first token. */
	uint32_t end_line() const { return end_line_; }
	uint32_t end_col() const {
		if (end_at_ == nullptr) return 1;
		size_t c = static_cast<size_t>(end_at_ - end_line_start_) + 1;
		return c > COLUMN_MAX ? 0 : static_cast<uint32_t>(c);
	}
	/* The rest of the statement, after the token just peeked or taken, up
	 * to the ';' or '}' that ends it, is hidden as a secret's value is: for
	 * a secret clause, or a clause that may be a mistyped 'secret'. */
	void hide_rest_of_statement() {
		secrets_.hide_rest(has_ ? tok_.depth : depth_);
		attention_ = true;
	}
	/* The text is read inside the braces of 'block' (an included file):
	 * when the block holds secrets, its content is hidden as theirs is. */
	void read_inside(const cfg_block *block) {
		secrets_.enter_body(block);
		attention_ = secrets_.busy();
	}
	/* The `key` and the name just taken refer to a key: unless a brace
	 * follows, they start no key statement. Called before the next token
	 * is peeked. */
	void key_reference_taken() { secrets_.key_reference(); }
	/* Whether the token just peeked stands inside a key statement. */
	bool in_key() const { return secrets_.in_key(); }
	/* Whether the n bytes from p (a token's text) are all in the text: the
	 * byte that ends it is the last one that may be read. */
	bool readable(const char *p, size_t n) const {
		return n > 0 && static_cast<size_t>(end_ - p) >= n - 1;
	}
	/* Braces open before the next token. */
	uint32_t depth() { return peek().depth; }
	/* True when the text ended early (unterminated string or comment, NUL
	 * byte): the end of file that follows is not the user's. */
	bool aborted() const { return aborted_; }
	/* After one complaint about the end of the file, the enclosing blocks
	 * need not repeat it. */
	void silence_eof() { aborted_ = true; }
	/* How many times the end of the text has been scanned. */
	uint32_t eof_scans() const { return eof_scans_; }
	/* Whether the text ended as the text that follows it begins: between
	 * tokens, outside every brace, string, comment and secret, having been
	 * scanned once, and with no scan that stopped at the end instead of
	 * reading on. A lexer of the whole text would then stand where a lexer
	 * of the rest starts. */
	bool ended_between_statements() const {
		return eof_scans_ == 1 && !aborted_ && !ran_to_end_ && !secrets_.busy() &&
		       depth_ == 0;
	}
	/* The text is the parser's own copy of a file: the pages already read
	 * may be handed back to the system as the reading goes on, so a big
	 * file and the tree made of it are not held in memory at once. */
	void allow_discard(ptrdiff_t step = DISCARD_STEP) {
		discarded_ = p_;
		discard_step_ = step;
	}
	/* Hands back the whole pages before the next token, every few megabytes;
	 * they are never read again (objects hold copies of their text). */
	void discard_read() {
		if (discarded_ != nullptr && p_ - discarded_ >= discard_step_) discard_before();
	}
	/* Hands back every whole page read. */
	void discard_all_read() {
		if (discarded_ != nullptr) discard_before();
	}
	/* The step of a piece of a text, which may be short. */
	static constexpr ptrdiff_t PIECE_DISCARD_STEP = 256 << 10;

      private:
	void scan();
	void scan_token();
	__attribute__((noinline)) void scan_other();
	void scan_quoted(const char *start);
	void close_string_on_line(const char *start, uint32_t line, uint32_t col,
	                          const char *line_start, const char *line_end);
	void scan_word();
	bool skip_block_comment();
	void report(bool recovered, const char *at, const char *fmt, va_list ap)
	    __attribute__((format(printf, 4, 0)));
	void error(const char *at, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
	/* An error that loses nothing: the tokens are the ones the text means. */
	void recovered_error(const char *at, const char *fmt, ...)
	    __attribute__((format(printf, 3, 4)));
	void end_of_text();
	uint32_t column(const char *at) const;
	void discard_before();
	static constexpr ptrdiff_t DISCARD_STEP = 4 << 20;

	const char *p_;
	const char *end_;
	const char *line_start_;
	uint32_t line_ = 1;
	uint32_t depth_ = 0;
	uint32_t end_line_ = 1;
	const char *end_at_ = nullptr; /* null before the first token */
	const char *end_line_start_ = nullptr;
	lex_reporter *reporter_;
	token tok_{};
	bool has_ = false;
	bool aborted_ = false;
	/* A string reached the end of the text. */
	bool ran_to_end_ = false;
	uint32_t eof_scans_ = 0;
	/* Which tokens are hidden (token::hidden), whatever the parser makes
	 * of them: a secret's value, the rest of a malformed one, or a
	 * statement being skipped after an error. */
	secret_scope secrets_;
	/* A word with bytes beyond ASCII, reported once it is known whether
	 * its text may be shown. */
	const char *non_ascii_ = nullptr;
	/* Every token goes to the scope (it is busy), or a word waits for its
	 * non-ASCII report: the one test of scan's common path. */
	bool attention_ = false;
	bool newline_end_;
	const char *discarded_ = nullptr; /* null: the text is not ours to discard */
	ptrdiff_t discard_step_ = DISCARD_STEP;
	/* A string that opens before this was read again after an unclosed one:
	 * it is taken as it is, so no text is read more than twice. */
	const char *reread_until_;
};

/* The walk that finds where a long text may be cut into pieces that parse
 * on their own: after a line feed that follows a ';' outside every brace,
 * string and comment. It knows what the lexer knows of comments (/ * * /,
 * //, #), quoted strings with backslash escapes, and braces, and reads a
 * span of the text from the start of a line, in the state the text is in
 * there; spans are walked apart (at once, on several threads) and joined
 * in order. Where it errs (a string the lexer closes at its line), the
 * parser's own check at each cut finds it. */
enum piece_state : uint8_t { PIECE_NORMAL, PIECE_STRING, PIECE_COMMENT };
struct piece_walk {
	/* Places to cut found in the span, the k-th where the walk first stands
	 * as deep as its lowest and that is at least k braces below the
	 * start: where the span's text stands outside every brace when k
	 * braces were open at its start (SIZE_MAX: none). Only the lines it
	 * counts before: the place's line is the span's first plus that. */
	static constexpr unsigned DEPTHS = 8;
	size_t cut[DEPTHS];
	size_t cut_lines[DEPTHS];
	size_t lines;       /* line feeds in the span */
	int64_t depth;      /* braces opened less braces closed */
	int64_t lowest;     /* the least 'depth' reached, at most 0 */
	piece_state start;  /* the state the span was walked from */
	piece_state finish; /* the state at its end */
};
/* Walks text[from, to), which begins a line; 'to' ends one (text[to - 1] is
 * a line feed) or the text. */
void walk_piece(const char *text, size_t from, size_t to, piece_state start, piece_walk *w);

} // namespace orucfg

#endif
