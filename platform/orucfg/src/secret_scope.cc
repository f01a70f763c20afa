/* Which tokens no message or shown line may repeat (secret_scope.h). */
#include "secret_scope.h"

#include <cstring>

#include "grammar.h"

namespace orucfg {

namespace {

/* A word this many edits or fewer from "secret", or holding such a run of
 * bytes, may be the secret glued to its clause name or a typo of it. */
constexpr unsigned SECRET_NEAR = 2;
/* Longer words are not taken for keywords. */
constexpr size_t KEYWORD_SHAPE_MAX = 40;

char fold(char c) {
	return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/* The fewest edits (insert, delete, replace, swap of neighbours) that turn
 * some run of bytes of 'word' into "secret", letter case aside: the
 * distance of a pattern to its best match inside a text, where the match
 * may start and end anywhere. */
unsigned secret_distance(const char *word, size_t len) {
	constexpr char pattern[] = "secret";
	constexpr size_t P = sizeof(pattern) - 1;
	/* Rows over the word, columns over the pattern; row 0 is zero-cost
	 * starts, so a match may begin at any byte. */
	unsigned before[P + 1], prev[P + 1], cur[P + 1];
	for (size_t j = 0; j <= P; j++)
		prev[j] = before[j] = static_cast<unsigned>(j);
	unsigned best = prev[P];
	for (size_t i = 1; i <= len; i++) {
		char c = fold(word[i - 1]);
		cur[0] = 0;
		for (size_t j = 1; j <= P; j++) {
			unsigned d = prev[j - 1] + (c == pattern[j - 1] ? 0 : 1);
			if (prev[j] + 1 < d) d = prev[j] + 1;
			if (cur[j - 1] + 1 < d) d = cur[j - 1] + 1;
			if (i > 1 && j > 1 && c == pattern[j - 2] &&
			    fold(word[i - 2]) == pattern[j - 1] && before[j - 2] + 1 < d)
				d = before[j - 2] + 1;
			cur[j] = d;
		}
		if (cur[P] < best) best = cur[P];
		std::memcpy(before, prev, sizeof(prev));
		std::memcpy(prev, cur, sizeof(cur));
	}
	return best;
}

/* Lower-case letters and '-', starting with a letter: the keywords of the
 * grammar are written so, and a secret (base64 of random bytes) is not. */
bool keyword_shaped(const char *word, size_t len) {
	if (len == 0 || len > KEYWORD_SHAPE_MAX || word[0] < 'a' || word[0] > 'z') return false;
	for (size_t i = 1; i < len; i++) {
		char c = word[i];
		if (!(c >= 'a' && c <= 'z') && c != '-') return false;
	}
	return true;
}

bool names_a_clause(const char *word, size_t len) {
	for (const cfg_block *b : all_blocks())
		if (block_find(b, word, len) >= 0) return true;
	return false;
}

/* The block of the statement a word at the top level starts, when it is
 * one whose statements are tracked. */
const cfg_block *statement_block(const char *word, size_t len) {
	int row = block_find(&top_block, word, len);
	if (row < 0) return nullptr;
	const cfg_type *type = top_block.rows[static_cast<size_t>(row)].type;
	if (type->kind != TK_NAMEDMAP && type->kind != TK_MAP) return nullptr;
	return secret_scope::holds_secrets(type->block) ? type->block : nullptr;
}

bool is_key_block(const cfg_block *block) {
	return std::strcmp(block->name, "key") == 0;
}

} // namespace

bool may_hide_secret(const char *word, size_t len) {
	if (secret_distance(word, len) <= SECRET_NEAR) return true;
	return !keyword_shaped(word, len) && !names_a_clause(word, len);
}

bool secret_scope::holds_secrets(const cfg_block *block) {
	if (block == nullptr) return false;
	if (is_key_block(block)) return true;
	for (const cfg_clause &row : block->rows)
		if ((row.flags & C_SECRET) != 0) return true;
	return false;
}

void secret_scope::statement::open(const cfg_block *b, uint32_t depth) {
	*this = statement{};
	at = NAME;
	block = b;
	body_depth = depth + 1;
}

void secret_scope::enter_body(const cfg_block *block) {
	if (!holds_secrets(block)) return;
	statement &s = is_key_block(block) ? key_ : other_;
	s.open(block, 0);
	s.at = BODY;
	s.endless = true;
	s.body_depth = 0;
	s.clause_start = true;
	busy_ = true;
}

bool secret_scope::step(scope_token kind, const char *text, size_t len, uint32_t depth,
                        bool start) {
	bool value = kind == SCOPE_WORD || kind == SCOPE_QUOTED;
	bool hidden = false;
	if (rest_) {
		if ((kind == SCOPE_SEMICOLON || kind == SCOPE_CLOSE) && depth == rest_depth_)
			rest_ = false;
		else
			hidden = value;
	} else if (kind == SCOPE_WORD && len == 6 && same_word(text, len, "secret")) {
		rest_ = true;
		rest_depth_ = depth;
	}
	bool follows = false; /* a statement follows a key's without the ';' */
	if (key_.at != IDLE && key_step(kind, text, len, depth, follows)) hidden = true;
	if (other_.at != IDLE) other_step(kind, text, len, depth);
	if ((start || follows) && value && len == 3) open(text, len, depth);
	return hidden && value;
}

/* The first word of a statement that holds secrets. */
void secret_scope::open(const char *text, size_t len, uint32_t depth) {
	const cfg_block *block = statement_block(text, len);
	if (block == nullptr) return;
	statement &s = is_key_block(block) ? key_ : other_;
	if (s.at == IDLE) s.open(block, depth);
}

/* One token of a key statement after its first word. */
bool secret_scope::key_step(scope_token kind, const char *text, size_t len, uint32_t depth,
                            bool &follows) {
	statement &k = key_;
	bool value = kind == SCOPE_WORD || kind == SCOPE_QUOTED;
	switch (k.at) {
	case IDLE:
		return false;
	case NAME:
	case HEAD:
		if (k.ends(kind, depth)) {
			k.at = IDLE;
			return false;
		}
		if (kind == SCOPE_OPEN && depth + 1 == k.body_depth) {
			k.at = BODY;
			k.clause_start = true;
			k.clause_hidden = false;
			return false;
		}
		if (!value) return false;
		if (k.at == NAME) {
			k.at = HEAD; /* the name */
			return false;
		}
		if (k.reference) {
			/* An error after a key named in a list: not a key's. */
			k.at = IDLE;
			return false;
		}
		k.at = TAIL; /* more than a name before the braces */
		return true;
	case BODY:
		if (depth == k.body_depth) {
			if (kind == SCOPE_CLOSE) {
				if (!k.endless) k.at = TAIL;
				return false;
			}
			if (kind == SCOPE_SEMICOLON) {
				k.clause_start = true;
				k.clause_hidden = false;
				k.shown_values = 0;
				return false;
			}
			if (kind == SCOPE_OPEN) {
				k.clause_start = false;
				return false;
			}
			return value && key_body_value(kind, text, len);
		}
		/* Inside braces nested in the body. */
		return value;
	case TAIL:
		if (k.ends(kind, depth)) {
			k.at = IDLE;
			return false;
		}
		if (!value) return false;
		if (depth + 1 == k.body_depth && kind == SCOPE_WORD &&
		    !may_hide_secret(text, len)) {
			/* A statement that follows without the ';' between. */
			k.at = IDLE;
			follows = true;
			return false;
		}
		return true;
	}
	return false;
}

/* A word or string directly in the braces of a key's body. */
bool secret_scope::key_body_value(scope_token kind, const char *text, size_t len) {
	statement &k = key_;
	int row = kind == SCOPE_WORD ? block_find(k.block, text, len) : -1;
	bool clause_name = k.clause_start || row >= 0;
	if (k.clause_start && kind == SCOPE_WORD && len == 7 && same_word(text, len, "include")) {
		/* An include of the rest of the body: its path is shown. */
		k.clause_start = false;
		k.clause_hidden = true;
		k.shown_values = 1;
		return false;
	}
	k.clause_start = false;
	if (clause_name) {
		if (row >= 0) {
			bool secret =
			    (k.block->rows[static_cast<size_t>(row)].flags & C_SECRET) != 0;
			k.clause_hidden = true;
			k.shown_values = secret ? 0 : 1;
			return false;
		}
		k.clause_hidden = true;
		k.shown_values = 0;
		/* A misspelt clause name is shown unless it may be the secret. */
		return kind != SCOPE_WORD || may_hide_secret(text, len);
	}
	if (k.shown_values > 0) {
		k.shown_values--;
		return false;
	}
	/* Also what follows braces that opened no clause. */
	return true;
}

/* One token of another statement with secret clauses: the values of those
 * clauses are hidden as the rest of a statement is. */
void secret_scope::other_step(scope_token kind, const char *text, size_t len, uint32_t depth) {
	statement &o = other_;
	bool value = kind == SCOPE_WORD || kind == SCOPE_QUOTED;
	switch (o.at) {
	case IDLE:
	case TAIL:
		return;
	case NAME:
	case HEAD:
		if (o.ends(kind, depth)) {
			o.at = IDLE;
		} else if (kind == SCOPE_OPEN && depth + 1 == o.body_depth) {
			o.at = BODY;
			o.clause_start = true;
		} else if (value) {
			/* The name; anything more before the braces: not one. */
			o.at = o.at == NAME ? HEAD : IDLE;
		}
		return;
	case BODY:
		if (depth != o.body_depth) return;
		if (kind == SCOPE_CLOSE) {
			if (!o.endless) o.at = IDLE;
		} else if (kind == SCOPE_SEMICOLON) {
			o.clause_start = true;
		} else if (kind == SCOPE_OPEN) {
			o.clause_start = false;
		} else if (value) {
			int row = o.clause_start && kind == SCOPE_WORD
			              ? block_find(o.block, text, len)
			              : -1;
			if (row >= 0 &&
			    (o.block->rows[static_cast<size_t>(row)].flags & C_SECRET) != 0)
				hide_rest(depth);
			o.clause_start = false;
		}
		return;
	}
}

} // namespace orucfg
