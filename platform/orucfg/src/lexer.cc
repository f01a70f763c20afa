/*
 * The lexer: white space, comments (/ * * /, //, #), quoted strings with
 * backslash escapes (spanning lines), words, and { } ;. A table classifies
 * every byte so plain words are scanned by one tight loop.
 */
#include "lexer.h"
#include "shown_text.h"

#include <sys/mman.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstdarg>
#include <cstdio>

namespace orucfg {
namespace {

enum char_class : uint8_t {
	CC_WORD,    /* part of a word */
	CC_SPACE,   /* space, tab, CR, FF, VT */
	CC_NEWLINE, /* LF */
	CC_PUNCT,   /* { } ; */
	CC_QUOTE,   /* " */
	CC_HASH,    /* # comment */
	CC_SLASH,   /* / : a comment when followed by / or *, else part of a word */
	CC_NUL,     /* end of the text, or a NUL byte in it */
	CC_CONTROL, /* other control characters */
	CC_HIGH,    /* bytes beyond ASCII */
};

struct class_table {
	char_class c[256];
	constexpr class_table() : c{} {
		for (int i = 0; i < 256; i++) {
			if (i == 0)
				c[i] = CC_NUL;
			else if (i == '\n')
				c[i] = CC_NEWLINE;
			else if (i == ' ' || i == '\t' || i == '\r' || i == '\f' || i == '\v')
				c[i] = CC_SPACE;
			else if (i < 32 || i == 127)
				c[i] = CC_CONTROL;
			else if (i >= 128)
				c[i] = CC_HIGH;
			else if (i == '{' || i == '}' || i == ';')
				c[i] = CC_PUNCT;
			else if (i == '"')
				c[i] = CC_QUOTE;
			else if (i == '#')
				c[i] = CC_HASH;
			else if (i == '/')
				c[i] = CC_SLASH;
			else
				c[i] = CC_WORD;
		}
	}
};
constexpr class_table classes;

inline char_class cls(const char *p) {
	return classes.c[static_cast<unsigned char>(*p)];
}

/* Bytes that stop the fast scan inside a quoted string. */
struct quote_table {
	bool stop[256];
	constexpr quote_table() : stop{} {
		stop[0] = stop[static_cast<unsigned char>('"')] =
		    stop[static_cast<unsigned char>('\\')] =
		        stop[static_cast<unsigned char>('\n')] = true;
	}
};
constexpr quote_table quote_stops;

/* The first byte at or after p that stops the fast scan inside a quoted
 * string. 'last' is the byte that ends the text (a stop itself); blocks of
 * sixteen bytes are tested at once while they lie wholly before it. */
inline const char *quoted_stop(const char *p, const char *last) {
#ifdef __SSE2__
	const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
	              newline = _mm_set1_epi8('\n'), nul = _mm_setzero_si128();
	while (last - p >= 16) {
		__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
		__m128i hit = _mm_or_si128(
		    _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
		    _mm_or_si128(_mm_cmpeq_epi8(v, newline), _mm_cmpeq_epi8(v, nul)));
		auto bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
		if (bits != 0) return p + __builtin_ctz(bits);
		p += 16;
	}
#else
	(void)last;
#endif
	while (!quote_stops.stop[static_cast<unsigned char>(*p)])
		p++;
	return p;
}

} // namespace

void lexer::discard_before() {
	/* The peeked token still points into the text. */
	const char *keep = has_ && tok_.text != nullptr && tok_.text < p_ ? tok_.text : p_;
	const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
	uintptr_t from = (reinterpret_cast<uintptr_t>(discarded_) + page - 1) & ~(page - 1);
	uintptr_t to = reinterpret_cast<uintptr_t>(keep) & ~(page - 1);
	if (to > from) (void)madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
	discarded_ = keep;
}

uint32_t lexer::column(const char *at) const {
	size_t c = static_cast<size_t>(at - line_start_) + 1;
	return c > COLUMN_MAX ? 0 : static_cast<uint32_t>(c);
}

void lexer::report(bool recovered, const char *at, const char *fmt, va_list ap) {
	char msg[256];
	std::vsnprintf(msg, sizeof(msg), fmt, ap);
	const char *code = oru_log_codeof(LEVEL_ERROR, fmt);
	if (recovered)
		reporter_->lex_recovered(line_, column(at), code, msg);
	else
		reporter_->lex_error(line_, column(at), code, msg);
}

void lexer::error(const char *at, const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	report(false, at, fmt, ap);
	va_end(ap);
}

void lexer::recovered_error(const char *at, const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	report(true, at, fmt, ap);
	va_end(ap);
}

/* The end-of-file token. It stands just after the last token of the text
 * (a line the text has, whatever white space and comments follow); a text
 * that ends in its own final newline counts that line as ended, as a text
 * followed by a NUL does. */
void lexer::end_of_text() {
	eof_scans_++;
	if (newline_end_ && line_start_ <= end_) {
		line_++;
		line_start_ = end_ + 1;
	}
	p_ = end_;
	tok_.kind = T_EOF;
	tok_.text = end_;
	tok_.len = 0;
	tok_.line = end_line_;
	tok_.col = end_col();
}

/* p_ is just past the opening '/' '*'. False when the text ends first. */
bool lexer::skip_block_comment() {
	for (;;) {
		const char *p = p_;
		while (*p != '*' && *p != '\n' && *p != '\0')
			p++;
		if (*p == '\0') {
			if (p == end_) {
				p_ = p;
				return false;
			}
			p_ = p + 1; /* a NUL inside a comment is harmless */
			continue;
		}
		if (*p == '\n') {
			if (p == end_) {
				p_ = p;
				return false;
			}
			line_++;
			line_start_ = p + 1;
			p_ = p + 1;
			continue;
		}
		if (p[1] == '/') {
			p_ = p + 2;
			return true;
		}
		p_ = p + 1;
	}
}

namespace {

constexpr const char *UNTERMINATED = "unterminated quoted string";
constexpr const char *UNCLOSED_TO_END =
    "missing closing '\"' on this line (the string that starts here runs on to the end of the "
    "file)";
constexpr const char *UNCLOSED_TO_LINE =
    "missing closing '\"' on this line (the string that starts here runs on to the '\"' at "
    "line %u)";

/* What an unclosed string keeps of its line: the punctuation and white space
 * that end the line are the statement's, not the string's. */
const char *string_end_on_line(const char *from, const char *line_end) {
	while (line_end > from) {
		char c = line_end[-1];
		if (c != ';' && c != '{' && c != '}' && c != ' ' && c != '\t' && c != '\r') break;
		line_end--;
	}
	return line_end;
}

} // namespace

/* A string whose closing quote was left out ends with the line it opens on
 * ('line_end': the line feed, or the end of the text): the rest of that line
 * and the lines after it are read again as tokens. */
void lexer::close_string_on_line(const char *start, uint32_t line, uint32_t col,
                                 const char *line_start, const char *line_end) {
	const char *text = start + 1;
	const char *stop = string_end_on_line(text, line_end);
	tok_.kind = T_QSTRING;
	tok_.text = text;
	tok_.len = static_cast<uint32_t>(stop - text);
	tok_.line = line;
	tok_.col = col;
	tok_.escaped = std::memchr(text, '\\', static_cast<size_t>(stop - text)) != nullptr;
	line_ = line;
	line_start_ = line_start;
	p_ = stop;
}

void lexer::scan_quoted(const char *start) {
	/* p_ is past the opening quote. A string left unclosed is ended with
	 * its line, unless it opens inside text already read again, or in a
	 * statement hidden as a secret's: the lines after it may be more of the
	 * secret, which read again as clauses could show in messages. */
	bool may_close = start >= reread_until_ && !secrets_.hiding();
	uint32_t line = line_, col = column(start);
	const char *line_start = line_start_;
	const char *first_newline = nullptr; /* where the string's first line ends */
	const char *p = p_;
	bool escaped = false;
	for (;;) {
		p = quoted_stop(p, end_);
		if (*p == '"') break;
		if (*p == '\n' && p != end_) {
			if (first_newline == nullptr) first_newline = p;
			line_++;
			line_start_ = p + 1;
			p++;
			continue;
		}
		if (*p == '\\') {
			escaped = true;
			if (p + 1 != end_ && p[1] != '\0') {
				if (p[1] == '\n') {
					line_++;
					line_start_ = p + 2;
				}
				p += 2;
				continue;
			}
			p++; /* the escaped byte ends the text or is a NUL */
		}
		/* The end of the text, or a NUL byte in it. A string that opened
		 * on an earlier line lacks its quote there; one on the last line
		 * ends with the text, whose end is then not the user's. */
		ran_to_end_ = true;
		if (p == end_ && may_close) {
			/* Only white space after the first line: it is the last. */
			bool last_line = true;
			for (const char *q = first_newline; q != nullptr && q < end_ && last_line;
			     q++)
				last_line = cls(q) == CC_SPACE || cls(q) == CC_NEWLINE;
			if (!last_line) {
				reporter_->lex_recovered(
				    line, col, oru_log_codeof(LEVEL_ERROR, UNCLOSED_TO_END),
				    UNCLOSED_TO_END);
			} else {
				reporter_->lex_recovered(line, col,
				                         oru_log_codeof(LEVEL_ERROR, UNTERMINATED),
				                         UNTERMINATED);
				aborted_ = true;
			}
			reread_until_ = end_;
			close_string_on_line(start, line, col, line_start,
			                     first_newline != nullptr ? first_newline : end_);
			return;
		}
		if (p == end_)
			reporter_->lex_error(line, col, "unterminated quoted string");
		else
			error(p, "NUL byte in the input (is this a binary file?)");
		aborted_ = true;
		end_of_text();
		return;
	}
	/* A string of several lines whose closing quote has a word or a string
	 * right after it: that quote opened a string, so this one's quote was
	 * left out at the end of its first line. */
	if (first_newline != nullptr && !may_follow_string(p + 1, end_) && may_close) [[unlikely]] {
		char msg[160];
		std::snprintf(msg, sizeof(msg), UNCLOSED_TO_LINE, line_);
		reporter_->lex_recovered(line, col, oru_log_codeof(LEVEL_ERROR, UNCLOSED_TO_LINE),
		                         msg);
		reread_until_ = p;
		close_string_on_line(start, line, col, line_start, first_newline);
		return;
	}
	tok_.kind = T_QSTRING;
	tok_.text = p_;
	tok_.len = static_cast<uint32_t>(p - p_);
	tok_.line = line;
	tok_.col = col;
	tok_.escaped = escaped;
	p_ = p + 1;
}

/* The scope takes the lexer's kinds of token as they are. */
static_assert(SCOPE_END == static_cast<int>(T_EOF) && SCOPE_WORD == static_cast<int>(T_WORD) &&
              SCOPE_QUOTED == static_cast<int>(T_QSTRING) &&
              SCOPE_OPEN == static_cast<int>(T_LBRACE) &&
              SCOPE_CLOSE == static_cast<int>(T_RBRACE) &&
              SCOPE_SEMICOLON == static_cast<int>(T_SEMI));

void lexer::scan() {
	/* The token before (none yet: T_EOF) tells whether this one starts a
	 * statement. */
	bool start = tok_.kind != T_WORD && tok_.kind != T_QSTRING;
	scan_token();
	if (!attention_ && secret_scope::passes(tok_.len, start)) [[likely]]
		return;
	tok_.hidden = secrets_.next(static_cast<scope_token>(tok_.kind), tok_.text, tok_.len,
	                            tok_.depth, start);
	attention_ = secrets_.busy();
	/* The word is read as if it were quoted, so nothing is lost to it. */
	if (non_ascii_ != nullptr) {
		if (tok_.hidden) {
			recovered_error(non_ascii_,
			                "non-ASCII character in an unquoted word (quote it)");
		} else {
			char shown[SHOWN_SIZE];
			show_text(tok_.text, tok_.len, shown, sizeof(shown));
			recovered_error(non_ascii_,
			                "non-ASCII character in unquoted word '%s' (quote it)",
			                shown);
		}
		non_ascii_ = nullptr;
	}
}

/* The common tokens (plain words and { } ;, after white space and line
 * ends) are scanned here; everything else goes to scan_other, kept out of
 * line so that this path stays short. */
void lexer::scan_token() {
	tok_.depth = depth_;
	tok_.escaped = false;
	tok_.hidden = false;
	const char *p = p_;
	char_class k = cls(p);
	for (;;) {
		if (k == CC_SPACE) {
			k = cls(++p);
			continue;
		}
		if (k != CC_NEWLINE || p == end_) break;
		line_++;
		line_start_ = ++p;
		k = cls(p);
	}
	if (k == CC_WORD) [[likely]] {
		/* A plain word of ASCII letters, digits and punctuation. */
		const char *start = p;
		do
			p++;
		while (cls(p) == CC_WORD);
		k = cls(p);
		if (k != CC_SLASH && k != CC_HIGH) [[likely]] {
			tok_.kind = T_WORD;
			tok_.text = start;
			tok_.len = static_cast<uint32_t>(p - start);
			tok_.line = line_;
			tok_.col = column(start);
			p_ = p;
			return;
		}
		p_ = start;
		scan_word();
		return;
	}
	if (k == CC_PUNCT) {
		tok_.kind = *p == '{' ? T_LBRACE : *p == '}' ? T_RBRACE : T_SEMI;
		tok_.text = p;
		tok_.len = 1;
		tok_.line = line_;
		tok_.col = column(p);
		p_ = p + 1;
		return;
	}
	p_ = p;
	scan_other();
}

/* Everything but a plain word or { } ; : p_ is at a byte that is not white
 * space (or at the end of the text). */
void lexer::scan_other() {
	const char *p = p_;
	for (;;) {
		char_class k = cls(p);
		switch (k) {
		case CC_SPACE:
			p++;
			continue;
		case CC_WORD:
		case CC_PUNCT:
			p_ = p;
			scan_token();
			return;
		case CC_NEWLINE:
			if (p == end_) {
				end_of_text();
				return;
			}
			line_++;
			line_start_ = ++p;
			continue;
		case CC_QUOTE:
			p_ = p + 1;
			scan_quoted(p);
			return;
		case CC_HASH: {
			const void *nl = std::memchr(p, '\n', static_cast<size_t>(end_ - p));
			p = nl != nullptr ? static_cast<const char *>(nl) : end_;
			continue;
		}
		case CC_SLASH:
			if (p[1] == '/') {
				const void *nl =
				    std::memchr(p, '\n', static_cast<size_t>(end_ - p));
				p = nl != nullptr ? static_cast<const char *>(nl) : end_;
				continue;
			}
			if (p[1] == '*') {
				uint32_t line = line_, col = column(p);
				p_ = p + 2;
				if (!skip_block_comment()) {
					reporter_->lex_error(line, col, "unterminated comment");
					aborted_ = true;
					p_ = end_;
				}
				p = p_;
				continue;
			}
			p_ = p; /* a word that starts with '/' */
			scan_word();
			return;
		case CC_HIGH:
			p_ = p;
			scan_word();
			return;
		case CC_NUL:
			if (p == end_) {
				end_of_text();
				return;
			}
			error(p, "NUL byte in the input (is this a binary file?)");
			aborted_ = true;
			p = end_;
			continue;
		case CC_CONTROL:
			/* Skipped like white space, so the rest reads as meant. */
			recovered_error(p, "invalid character 0x%02x",
			                static_cast<unsigned char>(*p));
			p++;
			continue;
		}
	}
}

/* A word with '/' in it (not a comment) or bytes beyond ASCII; p_ is at its
 * first byte. */
void lexer::scan_word() {
	const char *p = p_, *start = p;
	bool high = false;
	for (;;) {
		char_class c = cls(p);
		if (c == CC_WORD) {
			p++;
		} else if (c == CC_SLASH && p[1] != '/' && p[1] != '*') {
			p++;
		} else if (c == CC_HIGH) {
			high = true;
			p++;
		} else {
			break;
		}
	}
	tok_.kind = T_WORD;
	tok_.text = start;
	tok_.len = static_cast<uint32_t>(p - start);
	tok_.line = line_;
	tok_.col = column(start);
	p_ = p;
	if (high) {
		non_ascii_ = start; /* reported by scan */
		attention_ = true;
	}
}

namespace {

/* Bytes the walk stops at outside strings and comments. */
struct walk_table {
	bool stop[256];
	constexpr walk_table() : stop{} {
		for (char c : {'\n', ';', '{', '}', '"', '#', '/'})
			stop[static_cast<unsigned char>(c)] = true;
	}
};
constexpr walk_table walk_stops;

/* The bytes the walk stops at in each state, found for sixteen bytes of the
 * text at once and kept while the walk is in them: outside strings and
 * comments walk_stops, in a string '"', '\\' and line feeds, in a comment
 * '*' and line feeds. */
class walk_window {
      public:
	explicit walk_window(const char *end) : end_(end) {}
	/* The first byte at or after p (which never goes back) that stops the
	 * walk in 'state', or the end. */
	const char *next(const char *p, piece_state state) {
		for (;;) {
			if (p >= end_) return end_;
			if (base_ == nullptr || static_cast<size_t>(p - base_) >= 16) {
				if (end_ - p < 16) return one_by_one(p, state);
				load(p);
			}
			unsigned m = mask_[state] >> (p - base_);
			if (m != 0) return p + __builtin_ctz(m);
			p = base_ + 16;
		}
	}

      private:
	void load(const char *p) {
		base_ = p;
#ifdef __SSE2__
		__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
		auto eq = [&v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
		__m128i newline = eq('\n'), quote = eq('"');
		__m128i normal = _mm_or_si128(
		    _mm_or_si128(_mm_or_si128(newline, eq(';')), _mm_or_si128(eq('{'), eq('}'))),
		    _mm_or_si128(_mm_or_si128(quote, eq('#')), eq('/')));
		mask_[PIECE_NORMAL] = static_cast<unsigned>(_mm_movemask_epi8(normal));
		mask_[PIECE_STRING] = static_cast<unsigned>(
		    _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, eq('\\')), newline)));
		mask_[PIECE_COMMENT] =
		    static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(eq('*'), newline)));
#else
		for (unsigned &m : mask_)
			m = 0;
		for (unsigned i = 0; i < 16; i++) {
			auto c = static_cast<unsigned char>(p[i]);
			mask_[PIECE_NORMAL] |= unsigned{walk_stops.stop[c]} << i;
			mask_[PIECE_STRING] |= unsigned{c == '"' || c == '\\' || c == '\n'} << i;
			mask_[PIECE_COMMENT] |= unsigned{c == '*' || c == '\n'} << i;
		}
#endif
	}
	const char *one_by_one(const char *p, piece_state state) const {
		for (; p < end_; p++) {
			auto c = static_cast<unsigned char>(*p);
			if (state == PIECE_NORMAL   ? walk_stops.stop[c]
			    : state == PIECE_STRING ? c == '"' || c == '\\' || c == '\n'
			                            : c == '*' || c == '\n')
				return p;
		}
		return end_;
	}
	const char *end_;
	const char *base_ = nullptr;
	unsigned mask_[3] = {};
};

} // namespace

void walk_piece(const char *text, size_t from, size_t to, piece_state start, piece_walk *w) {
	for (unsigned k = 0; k < piece_walk::DEPTHS; k++)
		w->cut[k] = w->cut_lines[k] = SIZE_MAX;
	w->start = start;
	const char *p = text + from, *end = text + to;
	size_t lines = 0;
	int64_t depth = 0, lowest = 0;
	unsigned found = 0; /* cuts found: cut[0 .. found) */
	/* Just after the last ';' of the line when no brace or string came
	 * after it, and where a comment starts on the line. */
	const char *semi = nullptr, *comment = nullptr;
	piece_state state = start;
	walk_window window(end);
	while (p < end) {
		if (state == PIECE_STRING) {
			p = window.next(p, PIECE_STRING);
			if (p >= end) break;
			if (*p == '"') {
				state = PIECE_NORMAL;
				p++;
			} else if (*p == '\\') {
				if (p + 1 < end && p[1] == '\n') lines++;
				p += 2;
			} else {
				if (*p == '\n') lines++;
				p++;
			}
			continue;
		}
		if (state == PIECE_COMMENT) {
			p = window.next(p, PIECE_COMMENT);
			if (p >= end) break;
			if (*p == '\n') {
				lines++;
				p++;
			} else if (p + 1 < end && p[1] == '/') {
				state = PIECE_NORMAL;
				p += 2;
			} else {
				p++;
			}
			continue;
		}
		/* Words and white space are passed over sixteen bytes at a time;
		 * whether only white space follows a ';' on its line is asked at
		 * the line's end. */
		p = window.next(p, PIECE_NORMAL);
		if (p >= end) break;
		switch (*p) {
		case '\n': {
			lines++;
			const char *quiet_end = comment != nullptr ? comment : p;
			comment = nullptr;
			p++;
			if (semi == nullptr || depth != lowest) break;
			bool quiet = true;
			for (const char *q = semi; q < quiet_end && quiet; q++)
				quiet = cls(q) == CC_SPACE;
			semi = nullptr;
			if (!quiet) break;
			while (found < piece_walk::DEPTHS &&
			       -lowest >= static_cast<int64_t>(found)) {
				w->cut[found] = static_cast<size_t>(p - text);
				w->cut_lines[found] = lines;
				found++;
			}
			break;
		}
		case ';':
			semi = ++p;
			break;
		case '{':
		case '}':
			semi = nullptr;
			depth += *p == '{' ? 1 : -1;
			if (depth < lowest) lowest = depth;
			p++;
			break;
		case '"':
			semi = nullptr;
			state = PIECE_STRING;
			p++;
			break;
		case '#':
		line_comment : {
			if (comment == nullptr) comment = p;
			const void *nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
			p = nl != nullptr ? static_cast<const char *>(nl) : end;
			break;
		}
		default: /* '/' */
			if (p + 1 < end && p[1] == '/') goto line_comment;
			if (p + 1 < end && p[1] == '*') {
				semi = nullptr;
				state = PIECE_COMMENT;
				p += 2;
			} else {
				p++; /* in a word */
			}
			break;
		}
	}
	w->lines = lines;
	w->depth = depth;
	w->lowest = lowest;
	w->finish = state;
}

} // namespace orucfg
