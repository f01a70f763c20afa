/*
 * Which tokens of a configuration's text no message, shown source line or
 * editor view may repeat: the content of the statements that hold secrets,
 * decided by where a token stands rather than by how it is spelt.
 *
 * The lexer feeds every token of a file through one secret_scope, and so
 * does the command's view of the source lines, so both hide the same text:
 *  - a `key` statement, wherever it stands (the top level, a view, a block
 *    where the parser skips it) and whether or not it parses: of its content
 *    only the key's name, the clause names of the key block, the algorithm
 *    (the first value after `algorithm`), the path of an `include` and a
 *    misspelt clause name that cannot be the secret in disguise are shown;
 *    every other word and string is hidden, braces nested in the body
 *    included;
 *  - in any other statement whose block has clauses the grammar marks
 *    secret (a `dlz` statement's `database`), the values of those clauses;
 *  - anywhere, every value after the word `secret` up to the ';' or '}' that
 *    ends its statement, and the rest of a statement the reader hides on its
 *    own (a clause that may be a mistyped `secret`, a secret clause).
 * A statement is known by its first token, `key` or `dlz` (in any letter
 * case, quoted or not) after the start of the text, a ';', a '{' or a '}';
 * its content by the braces opened after it. A key inside a dlz statement is
 * read as a key. Where the parser reads `key NAME` as a reference to a key
 * (in an address-match list) it says so, and only a brace after the name
 * starts a key's body there; what else follows is the list's. Nothing is
 * allocated.
 */
#ifndef ORUCFG_SECRET_SCOPE_H
#define ORUCFG_SECRET_SCOPE_H 1

#include <cstddef>
#include <cstdint>

namespace orucfg {

struct cfg_block;

/* The kinds of token a scope is fed; the values are the lexer's (tok_kind). */
enum scope_token : uint8_t {
	SCOPE_END,
	SCOPE_WORD,
	SCOPE_QUOTED,
	SCOPE_OPEN,
	SCOPE_CLOSE,
	SCOPE_SEMICOLON
};

/* Whether a word may be the text of a secret rather than a name of the
 * language: it holds something within two edits of "secret" (a glued or
 * mistyped clause name: `secret=VALUE`, `sekrit`), or it is not shaped like
 * a keyword of the grammar (lower-case letters and '-'), unless it is the
 * name of a clause of some block (in any letter case). */
bool may_hide_secret(const char *word, size_t len);

class secret_scope {
      public:
	/* Whether a token of this length may be passed over when the scope is
	 * not busy: most are, and next would not change for them. 'start': it
	 * is the first token of the text or follows a '{', '}' or ';'. */
	static bool passes(size_t len, bool start) { return len != 6 && (len != 3 || !start); }
	/* Whether the scope takes every token: inside a tracked statement or
	 * a hidden rest. */
	bool busy() const { return busy_; }
	/* Takes the next token ('depth': the braces open before it, 'start' as
	 * for passes) and says whether its text must not be shown. Only words
	 * and quoted strings are ever hidden. */
	bool next(scope_token kind, const char *text, size_t len, uint32_t depth, bool start) {
		if (!busy_ && !may_open(kind, text, len, start)) return false;
		bool hidden = step(kind, text, len, depth, start);
		busy_ = key_.at != IDLE || other_.at != IDLE || rest_;
		return hidden;
	}
	/* Hides every value after the last token taken, up to the ';' or '}'
	 * that ends the statement whose tokens stand at 'depth'. */
	void hide_rest(uint32_t depth) {
		if (rest_) return;
		rest_ = true;
		rest_depth_ = depth;
		busy_ = true;
	}
	/* The text is the content of a block that holds secrets (an included
	 * file read inside its braces): read as that block's body, to the end. */
	void enter_body(const cfg_block *block);
	/* The `key` and the name just taken are a reference to a key (an
	 * element of an address-match list): unless a brace follows, as the
	 * body of a key statement would, what follows is no part of one. */
	void key_reference() {
		if (key_.at == HEAD) key_.reference = true;
	}
	/* Whether the tokens after the last one taken are hidden for now: in a
	 * key statement, or in the rest of a statement. */
	bool hiding() const { return rest_ || key_.at != IDLE; }
	/* Whether the last token taken stands inside a key statement. */
	bool in_key() const { return key_.at != IDLE && !rest_; }
	/* Whether a block's statements are tracked: the key block, and every
	 * block that has a clause marked secret. */
	static bool holds_secrets(const cfg_block *block);

      private:
	enum state : uint8_t { IDLE, NAME, HEAD, BODY, TAIL };
	/* A statement being read, and where its body stands. */
	struct statement {
		state at = IDLE;
		bool endless = false;   /* read from inside the body: no end */
		bool reference = false; /* `key NAME` read as a reference */
		bool clause_start = false;
		bool clause_hidden = false; /* the values of the clause being read */
		uint8_t shown_values = 0;   /* values of the clause still shown */
		uint32_t body_depth = 0;    /* the depth of the tokens in its braces */
		const cfg_block *block = nullptr;
		void open(const cfg_block *b, uint32_t depth);
		bool ends(scope_token kind, uint32_t depth) const {
			return !endless && (kind == SCOPE_SEMICOLON || kind == SCOPE_CLOSE) &&
			       depth + 1 == body_depth;
		}
	};

	static bool same_word(const char *text, size_t len, const char *word) {
		for (size_t i = 0; i < len; i++)
			if ((text[i] | 0x20) != word[i]) return false;
		return word[len] == '\0';
	}
	/* The words that start hiding: `secret` anywhere, and at the start of
	 * a statement the statements that hold secrets. */
	static bool may_open(scope_token kind, const char *text, size_t len, bool start) {
		if (kind == SCOPE_WORD && len == 6) return same_word(text, len, "secret");
		return start && len == 3 && (kind == SCOPE_WORD || kind == SCOPE_QUOTED) &&
		       (same_word(text, len, "key") || same_word(text, len, "dlz"));
	}
	bool step(scope_token kind, const char *text, size_t len, uint32_t depth, bool start);
	void open(const char *text, size_t len, uint32_t depth);
	bool key_step(scope_token kind, const char *text, size_t len, uint32_t depth,
	              bool &follows);
	bool key_body_value(scope_token kind, const char *text, size_t len);
	void other_step(scope_token kind, const char *text, size_t len, uint32_t depth);

	bool busy_ = false; /* inside a tracked statement or a hidden rest */
	/* After `secret` or hide_rest: values hidden to the statement's end. */
	bool rest_ = false;
	uint32_t rest_depth_ = 0;
	/* A key statement: all but the names is hidden. */
	statement key_;
	/* Another statement with secret clauses: their values are hidden. A key
	 * may stand inside it, so the two are read side by side. */
	statement other_;
};

/* Whether the byte at p, of a text that ends at 'end', may follow a string's
 * closing quote: white space, the end of the text, punctuation or a comment.
 * A word or a string right after the quote means that the quote opened a
 * string instead. The lexer and the view of the source lines read strings
 * alike by it. */
inline bool may_follow_string(const char *p, const char *end) {
	if (p >= end) return true;
	switch (*p) {
	case ' ':
	case '\t':
	case '\r':
	case '\n':
	case '\0':
	case ';':
	case '{':
	case '}':
	case '#':
		return true;
	case '/':
		return p + 1 < end && (p[1] == '/' || p[1] == '*');
	default:
		return false;
	}
}

} // namespace orucfg

#endif
