// A tolerant walk over the tokens of a configuration, led by the grammar
// tables: which block each statement stands in, what may come at each place,
// which words define or name an acl, key, masters list or view, and the
// statements of the outline. Unlike the parser it never stops: a clause it
// does not know is skipped to its semicolon, a missing one ends at the brace.
#include <algorithm>
#include <cstring>

#include <dns/acl_builtin.h>
#include <oru/ascii.h>

#include "grammar.h"
#include "lsp.h"

namespace checkconf::lsp {
namespace {

using namespace orucfg;

// Deeper nesting than this is skipped, not walked.
constexpr unsigned DEPTH_MAX = 64;

// The protocol's symbol kinds that the outline uses.
enum symbol_kind_value {
	SK_MODULE = 2,
	SK_NAMESPACE = 3,
	SK_PACKAGE = 4,
	SK_VARIABLE = 13,
	SK_ARRAY = 18,
	SK_OBJECT = 19,
	SK_KEY = 20,
	SK_STRUCT = 23,
};

// Maps a clause name to the symbol kind shown in the outline. A clause without a row gets no
// outline entry, but statement() still walks it and records its names.
struct outline_kind {
	const char *clause;
	int kind;
};
constexpr outline_kind outline_kinds[] = {
    {"options", SK_MODULE},   {"logging", SK_MODULE},
    {"controls", SK_MODULE},  {"statistics-channels", SK_MODULE},
    {"lwres", SK_MODULE},     {"view", SK_NAMESPACE},
    {"zone", SK_STRUCT},      {"acl", SK_VARIABLE},
    {"kal", SK_VARIABLE},     {"key", SK_KEY},
    {"masters", SK_ARRAY},    {"server", SK_OBJECT},
    {"trusted-keys", SK_KEY}, {"managed-keys", SK_KEY},
    {"dlz", SK_PACKAGE},
};

// What the elements of a braced value are.
enum list_kind : uint8_t { LIST_NONE, LIST_AML, LIST_MASTERS, LIST_KEYS, LIST_OTHER };

// The result of target_of(): a '{' opens either a block of statements (block is set) or a list of
// elements (list is set). With neither set, the type takes no braces at this place.
struct brace_target {
	const cfg_block *block = nullptr;
	list_kind list = LIST_NONE;
	bool found() const { return block != nullptr || list != LIST_NONE; }
};

// Declared ahead because braceable() and target_of() call each other.
brace_target target_of(const cfg_type *t, std::string_view before, int seen, unsigned depth);

bool braceable(const cfg_type *t, unsigned depth) {
	return target_of(t, {}, 0, depth).found();
}

// What a '{' opens in a value of type 't': 'before' is the word just before
// it (a field keyword such as 'allow' or 'keys'), 'seen' the braces the
// statement opened already.
brace_target target_of(const cfg_type *t, std::string_view before, int seen, unsigned depth) {
	// The limit ends the recursion for a type that contains itself; past it the type counts as one
	// that takes no braces.
	if (t == nullptr || depth > 8) return {};
	switch (t->kind) {
	case TK_MAP:
	case TK_NAMEDMAP:
		return brace_target{t->block, LIST_NONE};
	case TK_AML:
		return brace_target{nullptr, LIST_AML};
	case TK_SERVERKEY:
		return brace_target{nullptr, LIST_KEYS};
	case TK_LIST: {
		const cfg_type *e = t->elem;
		// An address list and a masters list are both plain lists in the tables; only the name of
		// the element's first field tells them apart.
		if (e != nullptr && e->kind == TK_TUPLE && !e->fields.empty() &&
		    std::strcmp(e->fields[0].name, "masterselement") == 0)
			return brace_target{nullptr, LIST_MASTERS};
		return brace_target{nullptr, LIST_OTHER};
	}
	case TK_TUPLE: {
		// Three passes, from the surest clue to the weakest. First, a keyword field whose word
		// stands right before the brace. It goes first because keyword fields can come in any
		// number, so counting braces alone would pick the wrong field.
		for (const cfg_field &f : t->fields) {
			if ((f.mode == F_KW || f.mode == F_OPT_KW) && !before.empty() &&
			    oru_ascii_same_view(before, f.word()) && braceable(f.type, depth + 1)) {
				// Decided by the field's name, whatever its type, so that the elements are
				// recorded as key references.
				if (std::strcmp(f.name, "keys") == 0)
					return brace_target{nullptr, LIST_KEYS};
				return target_of(f.type, {}, 0, depth + 1);
			}
		}
		// Second pass: the positional fields that take braces are counted until the one matching
		// the braces already opened. With two such fields, seen = 0 gives the first and seen = 1
		// the second.
		int k = 0;
		for (const cfg_field &f : t->fields) {
			if ((f.mode == F_POS || f.mode == F_OPT_POS) &&
			    braceable(f.type, depth + 1)) {
				if (k == seen) return target_of(f.type, {}, 0, depth + 1);
				k++;
			}
		}
		// Last resort, when no keyword matched and there were more braces than positional fields:
		// the first field of whatever mode that can take a brace.
		for (const cfg_field &f : t->fields)
			if (braceable(f.type, depth + 1))
				return target_of(f.type, {}, 0, depth + 1);
		return {};
	}
	// The first alternative that can take a brace wins. The word before it and the count of braces
	// are passed on, since the alternative may itself be a tuple that needs them.
	case TK_UNION:
		for (const cfg_type *alt : t->alts)
			if (braceable(alt, depth + 1))
				return target_of(alt, before, seen, depth + 1);
		return {};
	case TK_OPTIONAL:
	case TK_KWVALUE:
		return target_of(t->elem, before, seen, depth + 1);
	default:
		return {};
	}
}

// The first word of the value names the statement.
bool named_statement(const cfg_type *t) {
	if (t->kind == TK_NAMEDMAP) return true;
	return t->kind == TK_TUPLE && !t->fields.empty() && t->fields[0].mode == F_POS &&
	       std::strcmp(t->fields[0].name, "name") == 0;
}

bool address_like(std::string_view w) {
	if (w.empty()) return false;
	if (w.find(':') != std::string_view::npos) return true;
	return (w[0] >= '0' && w[0] <= '9') || w[0] == '*';
}

// Built-in acls have no definition in the text, so list() must not record them as references to
// one. The comparison ignores ASCII case.
bool builtin_acl(std::string_view w) {
	for (const dns_acl_builtin &b : dns_acl_builtins)
		if (oru_ascii_same_view(w, b.name)) return true;
	return false;
}

// One pass over the tokens with a single cursor, i_, which the methods share and only move
// forward. Each method starts with the cursor on its first token and leaves it just past what it
// consumed. The results go into the caller's text_walk, whose tokens must stay unchanged and whose
// per-token vectors must already have one entry per token, because they are written by index.
class walker {
      public:
	walker(text_walk &w) : w_(w), n_(w.tokens.size()) {}

	void run() {
		while (i_ < n_) {
			// statement() leaves a '}' it did not open to its caller. At the top level no block()
			// is there to take it, so it is stepped over here.
			if (tok().kind == TOK_RBRACE) { // a stray brace at the top level
				set_after(i_, clause_expect(top_block_));
				i_++;
				continue;
			}
			statement(top_block_, &w_.symbols, nullptr, 0);
		}
	}

      private:
	const text_token &tok() const { return w_.tokens[i_]; }
	void set_after(size_t k, expectation e) { w_.after[k] = e; }
	static expectation clause_expect(const cfg_block *b) {
		expectation e;
		e.what = EXPECT_STATEMENT;
		e.block = b;
		return e;
	}
	static expectation value_expect(expected_kind what, const cfg_block *b,
	                                const cfg_clause *c) {
		expectation e;
		e.what = what;
		e.block = b;
		e.clause = c;
		return e;
	}
	static expectation name_expect(name_kind kind) {
		expectation e;
		e.what = EXPECT_NAME_REF;
		e.kind = kind;
		return e;
	}
	// Records the token under the cursor, so it must be called before i_ moves on.
	void occurrence(name_kind kind, bool definition) {
		w_.occurrences.push_back(name_use{kind, definition, static_cast<uint32_t>(i_)});
	}

	// Statements up to the closing brace (consumed) or the end.
	void block(const cfg_block *b, std::vector<outline_symbol> *symbols, outline_symbol *owner,
	           unsigned depth) {
		while (i_ < n_) {
			if (tok().kind == TOK_RBRACE) {
				i_++;
				return;
			}
			statement(b, symbols, owner, depth);
		}
	}

	// Skips to the end of the statement: its semicolon (consumed) or the
	// brace that closes the block (not consumed).
	void skip_statement(const cfg_block *b) {
		// Semicolons inside nested braces do not end the statement: in "x { a; b; };" the first
		// two are passed at level 1 and the last one ends it.
		unsigned level = 0;
		while (i_ < n_) {
			const text_token &t = tok();
			if (t.kind == TOK_LBRACE) {
				level++;
			} else if (t.kind == TOK_RBRACE) {
				if (level == 0) return;
				level--;
			} else if (t.kind == TOK_SEMI && level == 0) {
				set_after(i_, clause_expect(b));
				i_++;
				return;
			}
			i_++;
		}
	}

	void statement(const cfg_block *b, std::vector<outline_symbol> *symbols,
	               outline_symbol *owner, unsigned depth) {
		const text_token &t = tok();
		size_t start = i_;
		if (t.kind == TOK_SEMI) {
			set_after(i_++, clause_expect(b));
			return;
		}
		// Tested before the block's own clauses, so an include is recognised in whatever block it
		// stands, even one nested too deep to walk.
		if (t.kind == TOK_WORD && oru_ascii_same_view(t.text, "include")) {
			i_++;
			if (i_ < n_ && tok().is_value())
				w_.includes.push_back(static_cast<uint32_t>(i_));
			skip_statement(b);
			return;
		}
		int row = t.kind == TOK_WORD ? block_find(b, t.text.data(), t.text.size()) : -1;
		// Unknown clause, a token that is no word, or too deep: the first token is consumed before
		// skipping, which guarantees that the callers' loops make progress.
		if (row < 0 || depth >= DEPTH_MAX) {
			i_++;
			skip_statement(b);
			return;
		}
		const cfg_clause *c = &b->rows[static_cast<size_t>(row)];
		w_.clause_of[i_] = c;
		w_.block_of[i_] = b;
		set_after(i_++, value_expect(EXPECT_FIRST_VALUE, b, c));

		outline_symbol sym;
		bool outline = false;
		// symbols is null inside blocks whose statements are not outlined. Only the top level and
		// a top-level view pass a list, so a zone in a view becomes its child while the statements
		// of "options" are left out.
		if (symbols != nullptr) {
			for (const outline_kind &o : outline_kinds)
				if (std::strcmp(o.clause, c->name) == 0) {
					sym.kind = o.kind;
					outline = true;
				}
		}
		sym.first_token = sym.name_token = sym.last_token = static_cast<uint32_t>(start);
		sym.name = c->name;

		bool top = b == top_block_;
		bool in_view = std::strcmp(b->name, "view") == 0;
		bool defines = false;
		name_kind kind = NAME_ACL;
		if (top && std::strcmp(c->name, "acl") == 0) {
			defines = true;
			kind = NAME_ACL;
		} else if ((top || in_view) && std::strcmp(c->name, "key") == 0) {
			defines = true;
			kind = NAME_KEY;
		} else if (top && std::strcmp(c->name, "masters") == 0) {
			defines = true;
			kind = NAME_MASTERS;
		} else if (top && std::strcmp(c->name, "view") == 0) {
			defines = true;
			kind = NAME_VIEW;
		}
		bool names_view =
		    std::strcmp(c->name, "attach-cache") == 0 ||
		    (std::strcmp(b->name, "lwres") == 0 && std::strcmp(c->name, "view") == 0);
		bool names_key = c->type->kind == TK_SERVERKEY;
		// An owner exists only if the enclosing statement has an outline entry; the zone's type is
		// then added to that entry.
		bool zone_type = owner != nullptr && std::strcmp(b->name, "zone") == 0 &&
		                 std::strcmp(c->name, "type") == 0;

		int braces = 0;
		size_t values = 0;
		while (i_ < n_) {
			const text_token &v = tok();
			if (v.kind == TOK_SEMI) {
				sym.last_token = static_cast<uint32_t>(i_);
				set_after(i_++, clause_expect(b));
				break;
			}
			// The semicolon is missing. This brace closes the enclosing block, so it is left for
			// block() or run() to consume, and the statement ends at the token before it.
			if (v.kind == TOK_RBRACE) {
				sym.last_token = static_cast<uint32_t>(i_ > start ? i_ - 1 : start);
				break;
			}
			if (v.kind == TOK_LBRACE) {
				// The clause's own name does not count as the word before the brace: in "x {" the
				// brace is at start + 1 and before stays empty, while in "x allow {" it is at
				// start + 2 and before is "allow".
				std::string_view before =
				    i_ > start + 1 && w_.tokens[i_ - 1].kind == TOK_WORD
				        ? w_.tokens[i_ - 1].text
				        : std::string_view{};
				brace_target tg = target_of(c->type, before, braces, 0);
				braces++;
				if (tg.block != nullptr) {
					set_after(i_++, clause_expect(tg.block));
					bool nests = std::strcmp(c->name, "view") == 0 && top;
					block(tg.block, nests && outline ? &sym.children : nullptr,
					      outline ? &sym : nullptr, depth + 1);
				} else {
					set_after(i_++, list_expect(tg.list, b, c));
					list(tg.list, b, c, depth + 1);
				}
				// Once the value is closed, i_ - 1 is its '}'. What may follow there is more of
				// this clause's value, not another statement or element of the braces.
				if (i_ > 0 && i_ <= n_)
					set_after(i_ - 1, value_expect(EXPECT_VALUE, b, c));
				sym.last_token = static_cast<uint32_t>(i_ - 1);
				continue;
			}
			if (v.is_value()) {
				// For "zone example.org IN { ... }" the first value becomes the symbol's name with
				// "zone" as its detail; "IN" is the second value and changes neither.
				if (values == 0 && named_statement(c->type)) {
					sym.name_token = static_cast<uint32_t>(i_);
					sym.name = std::string(v.text);
					sym.detail = c->name;
					if (defines) occurrence(kind, true);
				} else if (values == 0 && names_view) {
					occurrence(NAME_VIEW, false);
				} else if (names_key) {
					occurrence(NAME_KEY, false);
				}
				if (values == 0 && zone_type)
					owner->detail = "zone, " + std::string(v.text);
				values++;
			}
			sym.last_token = static_cast<uint32_t>(i_);
			set_after(i_++, value_expect(EXPECT_VALUE, b, c));
		}
		// Added only once the whole statement is walked. Until then the inner statements write
		// through the owner pointer to the local sym, which growth of the symbols vector cannot
		// move.
		if (outline) symbols->push_back(std::move(sym));
	}

	expectation list_expect(list_kind kind, const cfg_block *b, const cfg_clause *c) {
		switch (kind) {
		case LIST_AML:
			return value_expect(EXPECT_AML_ELEMENT, b, c);
		case LIST_MASTERS:
			return value_expect(EXPECT_MASTERS_ELEMENT, b, c);
		case LIST_KEYS:
			return name_expect(NAME_KEY);
		default:
			return value_expect(EXPECT_VALUE, b, c);
		}
	}

	// The elements of a braced value, up to its closing brace (consumed).
	void list(list_kind kind, const cfg_block *b, const cfg_clause *c, unsigned depth) {
		// Zero means that the next word starts an element. A '!' does not count, so "key" in "!key
		// k" is still the element's first word.
		size_t element = 0; // words of the element so far
		while (i_ < n_) {
			const text_token &t = tok();
			switch (t.kind) {
			case TOK_RBRACE:
				i_++;
				return;
			case TOK_SEMI:
				element = 0;
				set_after(i_++, list_expect(kind, b, c));
				continue;
			case TOK_BANG:
				set_after(i_++, list_expect(kind, b, c));
				continue;
			case TOK_LBRACE:
				set_after(i_++, list_expect(kind, b, c));
				// Lists and blocks add to the same depth, so this bounds the recursion for a mix
				// of both.
				if (depth >= DEPTH_MAX) {
					skip_braced();
				} else {
					list(kind, b, c, depth + 1);
				}
				element++;
				continue;
			default:
				break;
			}
			bool after_key = element > 0 && w_.tokens[i_ - 1].kind == TOK_WORD &&
			                 oru_ascii_same_view(w_.tokens[i_ - 1].text, "key");
			expectation next = value_expect(EXPECT_VALUE, b, c);
			switch (kind) {
			case LIST_AML:
			case LIST_MASTERS:
				// Only an address match list can begin an element with the keyword "key"; in a
				// masters list a first word "key" is taken as a list's name. A quoted "key" is not
				// the keyword.
				if (element == 0 && t.kind == TOK_WORD &&
				    oru_ascii_same_view(t.text, "key") && kind == LIST_AML) {
					next = name_expect(NAME_KEY);
				} else if (element > 0 && t.kind == TOK_WORD &&
				           oru_ascii_same_view(t.text, "key")) {
					next = name_expect(NAME_KEY);
				} else if (after_key) {
					occurrence(NAME_KEY, false);
				} else if (element == 0 && !address_like(t.text) &&
				           !(kind == LIST_AML && builtin_acl(t.text))) {
					occurrence(kind == LIST_AML ? NAME_ACL : NAME_MASTERS,
					           false);
				}
				break;
			case LIST_KEYS:
				if (element == 0) occurrence(NAME_KEY, false);
				break;
			default:
				break;
			}
			element++;
			set_after(i_++, next);
		}
	}

	void skip_braced() {
		// Starts at one because the opening brace is already consumed; ends just past its match or
		// at the end of the tokens.
		unsigned level = 1;
		while (i_ < n_ && level > 0) {
			if (tok().kind == TOK_LBRACE) level++;
			if (tok().kind == TOK_RBRACE) level--;
			i_++;
		}
	}

	text_walk &w_;
	size_t n_;
	size_t i_ = 0;
	// Compared by address in statement() to tell the top level, where acl, masters and view
	// statements count as definitions, from other blocks.
	const cfg_block *top_block_ = &orucfg::top_block;
};

} // namespace

const char *name_kind_word(name_kind kind) {
	switch (kind) {
	case NAME_ACL:
		return "acl";
	case NAME_KEY:
		return "key";
	case NAME_MASTERS:
		return "masters";
	case NAME_VIEW:
		return "view";
	}
	return "";
}

const orucfg::cfg_block *top_block() {
	return &orucfg::top_block;
}

// The tokens hold views into text, so text must outlive the result. The vectors are sized before
// the walk, which writes them by index. "after" tells what may follow a token and "at" what may
// stand in its place, hence the shift by one: at[1] is after[0].
text_walk walk_text(std::string_view text) {
	text_walk w;
	w.tokens = tokenize(text);
	size_t n = w.tokens.size();
	w.after.assign(n, expectation{});
	w.clause_of.assign(n, nullptr);
	w.block_of.assign(n, nullptr);
	walker(w).run();
	w.at.resize(n);
	expectation start;
	start.what = EXPECT_STATEMENT;
	start.block = &orucfg::top_block;
	for (size_t k = 0; k < n; k++)
		w.at[k] = k == 0 ? start : w.after[k - 1];
	return w;
}

// Takes the same text that was walked. Starting at the end of the last token before the offset
// keeps a '#' or "//" inside a string from being read as a comment.
bool in_comment(const text_walk &w, std::string_view text, size_t offset) {
	// Comments lie between tokens: scan the gap before the offset.
	size_t from = 0;
	for (const text_token &t : w.tokens) {
		if (t.begin >= offset) break;
		from = t.end;
	}
	if (from >= offset) return false;
	offset = std::min(offset, text.size());
	for (size_t i = from; i < offset; i++) {
		char c = text[i];
		if (c == '#' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
			size_t nl = text.find('\n', i);
			// The place just before the newline still belongs to the comment, so typing at the end
			// of the line counts as inside.
			if (nl == std::string_view::npos || nl >= offset) return true;
			i = nl;
		} else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
			size_t close = text.find("*/", i + 2);
			if (close == std::string_view::npos || close + 2 > offset) return true;
			i = close + 1;
		}
	}
	return false;
}

// Index of the token at the offset, or -1 between tokens. A word or string also matches at its
// end, where the cursor stands after typing it; in "foo;" offset 3 therefore gives foo, not the
// semicolon.
int token_at(const text_walk &w, size_t offset) {
	for (size_t k = 0; k < w.tokens.size(); k++) {
		const text_token &t = w.tokens[k];
		if (t.begin > offset) break;
		if (offset < t.end || (offset == t.end && t.is_value())) return static_cast<int>(k);
	}
	return -1;
}

// In "acl fo" at offset 6 the cursor touches the second token: the result is at[1], what may
// replace it, and prefix is "fo". In "acl " at offset 4 no value is touched: the result is
// after[0] and prefix is empty. The prefix is a view into text and leaves out a string's opening
// quote.
expectation expect_at(const text_walk &w, std::string_view text, size_t offset,
                      std::string_view &prefix) {
	prefix = {};
	int last = -1;
	for (size_t k = 0; k < w.tokens.size(); k++) {
		const text_token &t = w.tokens[k];
		if (t.begin >= offset) break;
		if (t.is_value() && offset <= t.end) {
			size_t from = t.kind == TOK_STRING ? t.begin + 1 : t.begin;
			if (offset >= from) prefix = text.substr(from, offset - from);
			return w.at[k];
		}
		last = static_cast<int>(k);
	}
	if (last < 0) {
		expectation e;
		e.what = EXPECT_STATEMENT;
		e.block = &orucfg::top_block;
		return e;
	}
	return w.after[static_cast<size_t>(last)];
}

} // namespace checkconf::lsp
