/*
 * Reading one value of a given type: scalars, keywords, addresses, lists,
 * tuples, maps and the unions of a keyword and another kind.
 */
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "later_versions.h"
#include "parser.h"
#include "suggest.h"
#include "textvalues.h"
#include <oru/ascii.h>
#include <oru/net_internal.h>

namespace orucfg {

namespace {

// Matched by word_index, which returns a position that boolean() then looks up in boolean_values,
// so the two tables must keep the same length and order. The first two entries are also the ones
// collect_words offers as suggestions.
constexpr const char *boolean_words[] = {"yes", "no", "true", "false", "1", "0"};
constexpr bool boolean_values[] = {true, false, true, false, true, false};

/* The update-policy match types; zonesub is the one without a name. */
constexpr const char *match_types[] = {
    "name",    "subdomain",      "wildcard",     "self",     "selfsub",   "selfwild", "krb5-self",
    "ms-self", "krb5-subdomain", "ms-subdomain", "tcp-self", "6to4-self", "zonesub",  "external",
};
constexpr const char *update_modes[] = {"grant", "deny"};

// Returns the index of the word that equals the token, ignoring ASCII case, or -1. Only the token
// is lowered, so a table entry with a capital letter would match nothing. Lengths are compared
// first, so a prefix is no match: 'self' does not find 'selfsub'.
int word_index(std::span<const char *const> words, const token &t) {
	if (!t.is_value()) return -1;
	for (size_t i = 0; i < words.size(); i++) {
		size_t n = std::strlen(words[i]);
		if (t.len != n) continue;
		size_t k = 0;
		while (k < n) {
			char c = static_cast<char>(
			    oru_ascii_lower(static_cast<unsigned char>(t.text[k])));
			if (c != words[i][k]) break;
			k++;
		}
		if (k == n) return static_cast<int>(i);
	}
	return -1;
}

inline bool starts_with_digit(const token &t) {
	return t.len > 0 && t.text[0] >= '0' && t.text[0] <= '9';
}

/* The keywords a union or enum takes, for suggestions. */
size_t collect_words(const cfg_type *type, const char **out, size_t max) {
	// Counts the words written so far. A union recurses with 'out + n' and 'max - n', so its
	// alternatives share one limit and append after each other; words beyond the limit are dropped
	// silently.
	size_t n = 0;
	auto add = [&](std::span<const char *const> words) {
		for (const char *w : words)
			if (n < max) out[n++] = w;
	};
	if (type->kind == TK_ENUM || type->kind == TK_KEYWORDS) add(type->words);
	// Only 'yes' and 'no' are offered, although six words are accepted, to keep hints short.
	if (type->kind == TK_BOOLEAN) add(std::span<const char *const>(boolean_words, 2));
	if (type->kind == TK_UNION)
		for (const cfg_type *alt : type->alts)
			n += collect_words(alt, out + n, max - n);
	return n;
}

} // namespace

// Only checks the limit. The caller takes the '{' and raises nest_ itself, and must lower it again
// on each way out. On false the brace has not been taken, so skip_statement can still step over
// the whole block.
bool parser::enter_brace(const token &t) {
	if (nest_ < NEST_MAX) return true;
	error_at(pos_of(t), "nesting too deep (more than %u levels) near '{'", NEST_MAX);
	return false;
}

// Reports only and takes nothing; skip_setting takes the word and its value afterwards.
void parser::later_setting(const token &t) {
	char shown[SHOWN_SIZE];
	show_token(t, shown, sizeof(shown), false);
	error_at(pos_of(t), "'%s' is not supported by this version (%s)", shown, LANGUAGE_VERSION);
}

/* A word among a tuple's keywords ('fields', the run being read) that is a
 * setting of a later version, or, when the run ends the tuple ('braces'), a
 * typo of one of the run's keywords (and no clause name, which would mean a
 * ';' left out before it; where fields follow, the word may be theirs): named, and
 * skipped with its value (the words up to the next keyword of the run or
 * the next such setting; values are never setting names), so that the
 * settings after it are read too. A braced value is skipped whole when no
 * field follows the run ('braces'): otherwise the brace is that field's.
 * False, with nothing taken, for any other word. */
bool parser::skip_setting(std::span<const cfg_field> fields, bool braces) {
	const token &w = lex_->peek();
	/* Words after a 'secret' are shown in no message. */
	if (w.kind != T_WORD || w.hidden) return false;
	// The counts as they stood before the message, handed to recovered_since once the setting has
	// been skipped, so that just the error reported here is counted as recovered.
	unsigned before = errors_, recovered = recovered_;
	if (is_later_setting(clause_, w.text, w.len)) {
		later_setting(w);
	} else {
		// tuple() refuses a type with more than eight fields, so a run passed in from there fits
		// whole.
		constexpr size_t RUN_MAX = 8;
		const char *words[RUN_MAX];
		size_t n = 0;
		for (const cfg_field &f : fields)
			if (n < RUN_MAX) words[n++] = f.word();
		char hint[256];
		if (!braces ||
		    !suggest_word(std::span<const char *const>(words, n), w.text, w.len, hint,
		                  sizeof(hint)) ||
		    is_later_clause(w.text, w.len))
			return false;
		// A word that is exactly a clause of some block more likely starts the next statement
		// after a forgotten ';'. It is left alone, so that the caller reports the missing ';'
		// instead.
		for (const cfg_block *b : all_blocks())
			if (block_find(b, w.text, w.len) >= 0) return false;
		char shown[SHOWN_SIZE];
		show_token(w, shown, sizeof(shown), false);
		error_at(pos_of(w), "unknown setting '%s' for '%s' (did you mean %s?)", shown,
		         clause_, hint);
	}
	lex_->take();
	// Skips the value. It stops, without taking the token, at the next setting of the run, at a
	// later version's setting, or at anything that is neither a value nor a brace to be skipped,
	// such as the ';' the caller still needs.
	for (;;) {
		const token &t = lex_->peek();
		if (t.kind == T_LBRACE && braces) {
			// A '{' carries the depth outside it and its '}' the depth inside. For a '{' at depth
			// 2 the loop runs to the '}' at depth 3 and passes over inner ones at depth 4. The end
			// of the text stops it too.
			uint32_t depth = t.depth;
			lex_->take();
			while (lex_->peek().kind != T_EOF &&
			       !(lex_->peek().kind == T_RBRACE && lex_->peek().depth == depth + 1))
				lex_->take();
			if (lex_->peek().kind == T_RBRACE) lex_->take();
			continue;
		}
		if (!t.is_value()) break;
		// Hidden words are not looked up here, just as they are not at the start of the method.
		bool next_setting =
		    t.kind == T_WORD && !t.hidden && is_later_setting(clause_, t.text, t.len);
		for (const cfg_field &f : fields)
			next_setting = next_setting || t.is_word(f.word());
		if (next_setting) break;
		lex_->take();
	}
	recovered_since(before, recovered);
	return true;
}

// Reports a token that fits none of the type's words and leaves it in place. A token that is no
// value at all, such as ';', gets the plain "expected" message. A hidden token gets no hint, since
// a near word would reveal what it is.
void parser::bad_word(const cfg_type *type, const token &t) {
	if (!t.is_value()) {
		expected(type->name, t);
		return;
	}
	char shown[SHOWN_SIZE];
	show_token(t, shown, sizeof(shown), false);
	const char *words[64];
	size_t n = collect_words(type, words, 64);
	char hint[256];
	if (n > 0 && !t.hidden &&
	    suggest_word(std::span<const char *const>(words, n), t.text, t.len, hint, sizeof(hint)))
		error_at(pos_of(t), "invalid value '%s' for '%s' (did you mean %s?)", shown,
		         clause_, hint);
	else
		error_at(pos_of(t), "invalid value '%s' for '%s' (expected %s)", shown, clause_,
		         type->name);
}

// Reads one value by the kind of its type, calling itself through lists, tuples, maps and unions.
// Null means that the value could not be read; the caller then skips the statement or drops the
// value that contains it. The ';' after a value is left to the caller.
const cfg_obj *parser::value(const cfg_type *type) {
	switch (type->kind) {
	case TK_STRING:
		return scalar_string(type);
	case TK_UINT32:
		return number(type);
	case TK_BOOLEAN:
		return boolean(type);
	case TK_SIZE:
		return size(type);
	case TK_ENUM:
	case TK_KEYWORDS:
		return keyword_choice(type);
	case TK_SOCKADDR:
		return sockaddr(type);
	case TK_NETPREFIX:
		return netprefix(type);
	case TK_AML:
		return aml();
	case TK_LIST:
		return list(type);
	case TK_TUPLE:
		return tuple(type);
	case TK_MAP:
		return map(type);
	case TK_NAMEDMAP:
		return named_map(type);
	case TK_UNION:
		return choice(type);
	case TK_VOID:
		return new_void(clause_at_);
	case TK_OPTIONAL: {
		const token &t = lex_->peek();
		// Nothing follows the clause name, so the value is void and takes the clause's own
		// position. The ending token stays for expect_semicolon or the enclosing block.
		if (t.kind == T_SEMI || t.kind == T_RBRACE || t.kind == T_EOF)
			return new_void(clause_at_);
		return value(type->elem);
	}
	// The keyword must be present but leaves no trace in the tree: the result is the object of the
	// inner value alone.
	case TK_KWVALUE: {
		const token &t = lex_->peek();
		if (!t.is_word(type->keyword)) {
			char what[64];
			std::snprintf(what, sizeof(what), "'%s'", type->keyword);
			expected(what, t);
			return nullptr;
		}
		lex_->take();
		return value(type->elem);
	}
	case TK_UPDATERULE:
		return update_rule(type);
	case TK_SERVERKEY:
		return server_key(type);
	}
	return nullptr;
}

const cfg_obj *parser::scalar_string(const cfg_type *type) {
	const token &t = lex_->peek();
	// Tested before taking: a ';' or '}' consumed here by mistake would make skip_statement run on
	// into the next statement.
	if (!t.is_value()) {
		expected(type->name, t);
		return nullptr;
	}
	return new_string(lex_->take(), false);
}

const cfg_obj *parser::number(const cfg_type *type) {
	const token &t = lex_->peek();
	if (!t.is_value()) {
		expected(type->name, t);
		return nullptr;
	}
	uint64_t v = 0;
	uint8_t flags = 0;
	bool port = (type->flags & NUM_PORT) != 0;
	// NUM_PORT selects the upper limit. The limit is also what makes the narrowing of v to 32 bits
	// below lose nothing.
	value_result r = parse_number(t.text, t.len, port ? PORT_MAX : NUMBER_MAX, &v, &flags);
	if (r == VAL_OK) {
		token n = lex_->take();
		return new_scalar(OBJ_UINT32, static_cast<uint32_t>(v), flags, pos_of(n));
	}
	char shown[SHOWN_SIZE];
	show_token(t, shown, sizeof(shown), false);
	// A range error is told first, since the text was a number. Only text that is no number is
	// tried as a duration, so that a time with a unit gets its own message rather than "expected a
	// number".
	if (r == VAL_RANGE && port)
		error_at(pos_of(t), "port '%s' is out of range (0..%u)", shown, PORT_MAX);
	else if (r == VAL_RANGE)
		error_at(pos_of(t), "number '%s' is out of range (0..%u)", shown, NUMBER_MAX);
	else if (looks_like_duration(t.text, t.len))
		error_at(pos_of(t),
		         "'%s': time values with units are not supported by this version", shown);
	else
		expected("a number", t);
	return nullptr;
}

const cfg_obj *parser::boolean(const cfg_type *type) {
	const token &t = lex_->peek();
	int i = word_index(boolean_words, t);
	if (i < 0) {
		bad_word(type, t);
		return nullptr;
	}
	token b = lex_->take();
	// The index leads to the value: 'True' is lowered to 'true', found at 2, and boolean_values[2]
	// stores 1; '0' is found at 5 and stores 0.
	return new_scalar(OBJ_BOOLEAN, boolean_values[i] ? 1 : 0, 0, pos_of(b));
}

const cfg_obj *parser::size(const cfg_type *type) {
	const token &t = lex_->peek();
	if (!t.is_value()) {
		expected(type->name, t);
		return nullptr;
	}
	// These two words are kept as strings, so whoever reads a size from the tree must handle both
	// a string object and a 64-bit one.
	if (t.is_word("unlimited", 9) || t.is_word("default", 7))
		return new_string(lex_->take(), false);
	uint64_t v = 0;
	uint8_t flags = 0;
	value_result r = parse_size(t.text, t.len, &v, &flags);
	if (r != VAL_OK) {
		char shown[SHOWN_SIZE];
		show_token(t, shown, sizeof(shown), false);
		if (r == VAL_RANGE)
			error_at(pos_of(t), "size '%s' is out of range", shown);
		else
			expected("a size", t);
		return nullptr;
	}
	token n = lex_->take();
	cfg_obj *o = new_obj(sizeof(obj_uint64), OBJ_UINT64, pos_of(n));
	if (o == nullptr) return nullptr;
	auto *u = reinterpret_cast<obj_uint64 *>(o);
	// The value is kept as two 32-bit halves. 5368709120, for example, is stored as high 1 and low
	// 1073741824.
	u->low = static_cast<uint32_t>(v);
	u->high = static_cast<uint32_t>(v >> 32);
	u->flags = flags;
	std::memset(u->pad, 0, sizeof(u->pad));
	return o;
}

const cfg_obj *parser::keyword_choice(const cfg_type *type) {
	const token &t = lex_->peek();
	if (word_index(type->words, t) < 0) {
		bad_word(type, t);
		return nullptr;
	}
	token w = lex_->take();
	// Matching ignores case but the text is stored as written: 'Yes' for a word 'yes' stays 'Yes',
	// unless an enum has EN_LOWERCASE. TK_KEYWORDS ignores that flag and gives an OBJ_KEYWORD,
	// which keeps it apart from an ordinary string.
	if (type->kind == TK_KEYWORDS) return new_text(w.text, w.len, pos_of(w), OBJ_KEYWORD);
	return new_string(w, (type->flags & EN_LOWERCASE) != 0);
}

// Reads an optional 'address' keyword, an address or '*', and an optional port, as far as the
// type's flags allow each. The object is made only after all parts have been read, and its
// position is that of the first token, the keyword included.
const cfg_obj *parser::sockaddr(const cfg_type *type) {
	uint16_t f = type->flags;
	const token *t = &lex_->peek();
	pos at = pos_of(*t);
	if ((f & SA_ADDRESS_KW) != 0 && t->is_word("address", 7)) {
		lex_->take();
		t = &lex_->peek();
	}
	if (!t->is_value()) {
		expected(type->name, *t);
		return nullptr;
	}
	ip_value ip{};
	uint8_t flags = 0;
	if ((f & SA_WILDCARD) != 0 && t->kind == T_WORD && t->len == 1 && t->text[0] == '*') {
		// A '*' has no family of its own; IPv4 is chosen whenever the type takes it. The address
		// bytes stay zero from the initialisation of 'ip', and FLAG_WILDCARD tells this from an
		// address written out as zeros.
		ip.family = (f & SA_V4) != 0 ? AF_INET : AF_INET6;
		flags |= FLAG_WILDCARD;
	} else {
		unsigned families = ((f & SA_V4) != 0 ? IP_V4 : 0) | ((f & SA_V6) != 0 ? IP_V6 : 0);
		value_result r =
		    t->kind == T_WORD ? parse_address(t->text, t->len, families, &ip) : VAL_BAD;
		if (r != VAL_OK) {
			char shown[SHOWN_SIZE];
			show_token(*t, shown, sizeof(shown), false);
			// The second parse allows both families, to tell two mistakes apart. A well-formed
			// IPv4 address where only IPv6 is taken succeeds here and gets "expected ..."; a
			// malformed one fails again and is called invalid.
			ip_value other{};
			if (r == VAL_BADSCOPE)
				error_at(pos_of(*t), "invalid scope in address '%s'", shown);
			else if (t->kind == T_WORD && looks_like_address(t->text, t->len) &&
			         parse_address(t->text, t->len, IP_V4 | IP_V6, &other) != VAL_OK)
				error_at(pos_of(*t), "invalid address '%s'", shown);
			else
				expected(type->name, *t);
			return nullptr;
		}
	}
	lex_->take();
	// Stays 0 when no port is written and also for 'port *'. Only FLAG_PORT_WILDCARD tells the '*'
	// from a missing port.
	uint32_t port = 0;
	if ((f & SA_PORT) != 0 && lex_->peek().is_word("port", 4)) {
		lex_->take();
		const token &p = lex_->peek();
		if ((f & SA_PORT_WILDCARD) != 0 && p.kind == T_WORD && p.len == 1 &&
		    p.text[0] == '*') {
			flags |= FLAG_PORT_WILDCARD;
			lex_->take();
		} else {
			uint64_t v = 0;
			uint8_t nflags = 0;
			value_result r = p.is_value()
			                     ? parse_number(p.text, p.len, PORT_MAX, &v, &nflags)
			                     : VAL_BAD;
			if (r == VAL_RANGE) {
				char shown[SHOWN_SIZE];
				show_token(p, shown, sizeof(shown), false);
				error_at(pos_of(p), "port '%s' is out of range (0..%u)", shown,
				         PORT_MAX);
				return nullptr;
			}
			if (r != VAL_OK) {
				expected("a port number", p);
				return nullptr;
			}
			port = static_cast<uint32_t>(v);
			lex_->take();
		}
	}
	cfg_obj *o = new_obj(sizeof(obj_sockaddr), OBJ_SOCKADDR, at);
	if (o == nullptr) return nullptr;
	auto *s = reinterpret_cast<obj_sockaddr *>(o);
	s->flags = flags;
	std::memset(s->pad, 0, sizeof(s->pad));
	oru_netaddr na;
	// An IPv4 address fills only 4 bytes of the address union, so the rest is cleared first.
	std::memset(&na, 0, sizeof(na));
	na.family = ip.family;
	if (ip.family == AF_INET)
		std::memcpy(&na.type.in, ip.addr, 4);
	else
		std::memcpy(&na.type.in6, ip.addr, 16);
	na.zone = ip.zone;
	oru_sockaddr_fromnetaddr(&s->sa, &na, static_cast<in_port_t>(port));
	return o;
}

const cfg_obj *parser::netprefix(const cfg_type *type) {
	const token &t = lex_->peek();
	// Only a bare word is taken, so a quoted prefix is refused, unlike in scalar_string.
	if (t.kind != T_WORD) {
		expected(type->name, t);
		return nullptr;
	}
	token w = lex_->take();
	return prefix_word(w.text, w.len, pos_of(w), type->name, w.hidden);
}

/* `{ element; ... }`: the elements of 'elem', or address-match-list
 * elements when 'elem' is null. 'what' names what was expected when the
 * list does not start with its brace. */
const cfg_obj *parser::braced_list(const char *what, const cfg_type *elem) {
	const token &open = lex_->peek();
	if (open.kind != T_LBRACE) {
		expected(what, open);
		return nullptr;
	}
	if (!enter_brace(open)) return nullptr;
	pos at = pos_of(open);
	lex_->take();
	nest_++;
	// The depth just inside the brace. The list's own '}' carries it, and skip_statement uses it
	// to stop at this list's ';' rather than at one in a nested block.
	uint32_t level = lex_->depth();
	// Elements collect on pending_, the stack that enclosing lists and maps also use. Everything
	// from 'mark' up belongs to this list: new_list removes it on success and the failure path
	// truncates it, so entries below are untouched.
	size_t mark = pending_.size();
	bool ok = true;
	for (;;) {
		if (fatal_) {
			ok = false;
			break;
		}
		const token &t = lex_->peek();
		if (t.kind == T_RBRACE && t.depth == level) {
			lex_->take();
			break;
		}
		if (t.kind == T_EOF) {
			if (!lex_->aborted())
				error_at(
				    pos_of(t),
				    "expected '}' near end of file (to close the '{' at line %u)",
				    at.line);
			lex_->silence_eof();
			ok = false;
			break;
		}
		if (t.kind == T_SEMI) {
			/* Nothing is lost. */
			unsigned before = errors_, recovered = recovered_;
			// 'ok' stays true, so the list is kept despite the message.
			error_at(pos_of(t), "extra ';' (empty element)");
			recovered_since(before, recovered);
			lex_->take();
			continue;
		}
		const cfg_obj *e = elem != nullptr ? value(elem) : aml_element();
		// Counted after the element has been read, so that only the message about the missing ';'
		// can be marked as recovered, not an error inside the element.
		unsigned before_end = errors_, recovered_end = recovered_;
		bool ended = e != nullptr && expect_semicolon();
		if (!ended && e != nullptr && !fatal_ && lex_->peek().kind == T_RBRACE &&
		    lex_->peek().depth == level) {
			/* Only the ';' before the '}' is missing: the element stays. */
			recovered_since(before_end, recovered_end);
			if (!pending_.push(pending_clause{e, 0, 0})) {
				no_memory();
				ok = false;
				break;
			}
			// In '{ a; b }' the missing ';' after 'b' is reported and 'b' is kept. The '}' has not
			// been taken; the next round finds it and closes the list.
			continue;
		}
		if (!ended) {
			// The list is lost from here on, but reading continues so that mistakes in later
			// elements are reported in the same run.
			ok = false;
			skip_statement(level);
			continue;
		}
		if (!pending_.push(pending_clause{e, 0, 0})) {
			no_memory();
			ok = false;
			break;
		}
	}
	nest_--;
	if (!ok) {
		pending_.truncate(mark);
		return nullptr;
	}
	return new_list(mark, at);
}

const cfg_obj *parser::list(const cfg_type *type) {
	return braced_list("'{'", type->elem);
}

// Fills one slot per field of the type, in the type's order, whatever order the optional keywords
// were written in. A field that is absent keeps void_object. Any field that fails drops the whole
// tuple.
const cfg_obj *parser::tuple(const cfg_type *type) {
	constexpr size_t FIELDS_MAX = 8;
	const cfg_obj *vals[FIELDS_MAX];
	size_t n = type->fields.size();
	if (n > FIELDS_MAX) return nullptr;
	// The address of void_object marks a field as not yet given. A field whose value is void still
	// counts as given, because new_void makes an object of its own.
	for (size_t i = 0; i < n; i++)
		vals[i] = &void_object;
	pos at = pos_of(lex_->peek());
	size_t i = 0;
	bool skipped = false; /* a setting was skipped */
	while (i < n) {
		const cfg_field &f = type->fields[i];
		if (f.mode == F_OPT_KW) {
			/* A run of optional keyword fields, in any order, each once. */
			size_t end = i;
			// With optional keywords at fields 2 to 4 of six, i is 2 and 'end' becomes 5. The loop
			// below then looks among those three only.
			while (end < n && type->fields[end].mode == F_OPT_KW)
				end++;
			for (;;) {
				const token &t = lex_->peek();
				size_t k = i;
				// A field already filled no longer matches, so a repeated keyword falls through to
				// skip_setting instead of replacing the first value.
				while (k < end && !(vals[k] == &void_object &&
				                    t.is_word(type->fields[k].word())))
					k++;
				if (k == end) {
					if (!skip_setting(type->fields.subspan(i, end - i),
					                  end == n))
						break;
					skipped = true;
					continue;
				}
				lex_->take();
				const cfg_obj *v = value(type->fields[k].type);
				if (v == nullptr) return nullptr;
				vals[k] = v;
			}
			/* Fields after the run read differently without the setting
			 * (a transport of listen-on): the clause is dropped. */
			if (skipped && end < n) return nullptr;
			i = end;
			continue;
		}
		if (f.mode == F_KW) {
			const token &t = lex_->peek();
			if (!t.is_word(f.word())) {
				char what[64];
				std::snprintf(what, sizeof(what), "'%s'", f.word());
				expected(what, t);
				return nullptr;
			}
			lex_->take();
		} else if (f.mode == F_OPT_POS) {
			const token &t = lex_->peek();
			// The field is left void without taking the token, which is then offered to the next
			// field.
			if (!accepts(f.type, t)) {
				i++;
				continue;
			}
		}
		const cfg_obj *v = value(f.type);
		if (v == nullptr) return nullptr;
		vals[i] = v;
		i++;
	}
	return new_tuple(type, vals, at);
}

const cfg_obj *parser::map(const cfg_type *type) {
	const token &open = lex_->peek();
	if (open.kind != T_LBRACE) {
		expected("'{'", open);
		return nullptr;
	}
	if (!enter_brace(open)) return nullptr;
	pos at = pos_of(open);
	lex_->take();
	nest_++;
	// The body pushes its clauses and its once-only records above these marks, so a clause name
	// already used in an enclosing block does not count as a redefinition here.
	size_t mark = pending_.size(), smark = singles_.size();
	unsigned before = errors_;
	// The body sets clause_ for each clause it reads. Without restoring it, later messages about
	// the enclosing clause would name an inner one.
	const char *saved_clause = clause_;
	uint16_t saved_missing = missing_;
	// The body collects its own flags for skipped or unread content. They go to this map through
	// mark_missing, which then clears missing_, so the enclosing block's flags must be put back
	// afterwards.
	missing_ = 0;
	bool ok = parse_body(type->block, mark, smark, true, lex_->depth(), at);
	clause_ = saved_clause;
	nest_--;
	const cfg_obj *m = nullptr;
	// Any error inside drops the map, recovered ones included, unless partial trees were asked
	// for. Even then the body must have reached its '}' and no fatal error may have occurred.
	if (ok && (errors_ == before || partial_) && !fatal_)
		m = mark_missing(build_map(type->block, mark, nullptr, at, 0));
	missing_ = saved_missing;
	// build_map truncates pending_ only when it succeeds, and leaves singles_ alone. Both are
	// reset here for every outcome.
	pending_.truncate(mark);
	singles_.truncate(smark);
	return m;
}

const cfg_obj *parser::named_map(const cfg_type *type) {
	const cfg_obj *name = value(type->elem);
	if (name == nullptr) return nullptr;
	const token &open = lex_->peek();
	if (open.kind != T_LBRACE) {
		expected("'{'", open);
		return nullptr;
	}
	if (!enter_brace(open)) return nullptr;
	// The map takes the position of its name, while 'opened' keeps that of the '{' for the message
	// about a missing '}'.
	pos at{name->line, name->column()};
	pos opened = pos_of(open);
	lex_->take();
	nest_++;
	size_t mark = pending_.size(), smark = singles_.size();
	unsigned before = errors_;
	const char *saved_clause = clause_;
	uint16_t saved_missing = missing_;
	missing_ = 0;
	bool ok = parse_body(type->block, mark, smark, true, lex_->depth(), opened);
	clause_ = saved_clause;
	nest_--;
	const cfg_obj *m = nullptr;
	if (ok && (errors_ == before || partial_) && !fatal_)
		m = mark_missing(build_map(type->block, mark, name, at, 0));
	missing_ = saved_missing;
	pending_.truncate(mark);
	singles_.truncate(smark);
	return m;
}

// Decides from one token whether a value of this type may start here, without taking it or
// reporting anything. The test is looser than value(): a word like '5x' counts as a number, so
// number() gets to explain what is wrong with it.
bool parser::accepts(const cfg_type *type, const token &t) const {
	switch (type->kind) {
	case TK_STRING:
		return t.is_value();
	case TK_UINT32:
		return t.is_value() && starts_with_digit(t);
	case TK_BOOLEAN:
		return word_index(boolean_words, t) >= 0;
	case TK_SIZE:
		return t.is_value() && (starts_with_digit(t) || t.is_word("unlimited", 9) ||
		                        t.is_word("default", 7));
	case TK_ENUM:
	case TK_KEYWORDS:
		return word_index(type->words, t) >= 0;
	case TK_SOCKADDR:
		// The family is not checked, so an address of the wrong family still reaches sockaddr()
		// and its more exact message.
		return t.kind == T_WORD &&
		       (looks_like_address(t.text, t.len) ||
		        ((type->flags & SA_WILDCARD) != 0 && t.len == 1 && t.text[0] == '*') ||
		        ((type->flags & SA_ADDRESS_KW) != 0 && t.is_word("address", 7)));
	case TK_NETPREFIX:
		return t.kind == T_WORD && looks_like_address(t.text, t.len);
	case TK_AML:
	case TK_LIST:
	case TK_MAP:
		return t.kind == T_LBRACE;
	case TK_NAMEDMAP:
		return accepts(type->elem, t);
	case TK_TUPLE:
	case TK_UPDATERULE: {
		// Leading optional keywords are tried in turn, and the first field of another mode decides
		// alone. A tuple of optional keywords only is not accepted when none of them comes next.
		for (const cfg_field &f : type->fields) {
			if (f.mode == F_KW) return t.is_word(f.word());
			if (f.mode == F_OPT_KW) {
				if (t.is_word(f.word())) return true;
				continue;
			}
			return accepts(f.type, t);
		}
		return false;
	}
	case TK_UNION:
		for (const cfg_type *alt : type->alts)
			if (accepts(alt, t)) return true;
		return false;
	// True for any token, so in a union such an alternative hides those listed after it.
	case TK_OPTIONAL:
	case TK_VOID:
		return true;
	case TK_KWVALUE:
		return t.is_word(type->keyword);
	case TK_SERVERKEY:
		return t.is_value() || t.kind == T_LBRACE;
	}
	return false;
}

// Takes the first alternative that accepts the next token and does not go back if reading it then
// fails. The order of 'alts' is therefore part of the grammar: a string alternative belongs after
// the keywords it would otherwise swallow.
const cfg_obj *parser::choice(const cfg_type *type) {
	const token &t = lex_->peek();
	if (t.kind == T_QSTRING) {
		/* A quoted word is the string of a union that has one. */
		for (const cfg_type *alt : type->alts) {
			// This goes before the ordinary search because keyword alternatives match on text
			// alone: a quoted word that spells a keyword would be read as that keyword. Without a
			// string alternative the ordinary search applies.
			bool takes_string = alt->kind == TK_STRING ||
			                    (alt->kind == TK_TUPLE && !alt->fields.empty() &&
			                     alt->fields[0].mode == F_POS &&
			                     alt->fields[0].type->kind == TK_STRING);
			if (takes_string) return value(alt);
		}
	}
	for (const cfg_type *alt : type->alts)
		if (accepts(alt, t)) return value(alt);
	bad_word(type, t);
	return nullptr;
}

// Reads mode, identity, match type, name and record types into the five slots in that order. All
// but the last are single values, and the name stays void for 'zonesub'.
const cfg_obj *parser::update_rule(const cfg_type *type) {
	const cfg_obj *vals[5] = {&void_object, &void_object, &void_object, &void_object,
	                          &void_object};
	const token &m = lex_->peek();
	pos at = pos_of(m);
	if (word_index(update_modes, m) < 0) {
		// Exists only to give bad_word the words and the wording for its message.
		static constexpr cfg_type mode_type{
		    .name = "'grant' or 'deny'", .kind = TK_ENUM, .words = update_modes};
		bad_word(&mode_type, m);
		return nullptr;
	}
	vals[0] = new_string(lex_->take(), false);
	const token &id = lex_->peek();
	if (!id.is_value()) {
		expected("an identity", id);
		return nullptr;
	}
	vals[1] = new_string(lex_->take(), false);
	const token &mt = lex_->peek();
	int which = word_index(match_types, mt);
	if (which < 0) {
		if (!mt.is_value()) {
			expected("a match type", mt);
			return nullptr;
		}
		char shown[SHOWN_SIZE], hint[256];
		show_token(mt, shown, sizeof(shown), false);
		if (!mt.hidden && suggest_word(match_types, mt.text, mt.len, hint, sizeof(hint)))
			error_at(pos_of(mt), "invalid match type '%s' (did you mean %s?)", shown,
			         hint);
		else
			error_at(pos_of(mt), "invalid match type '%s'", shown);
		return nullptr;
	}
	vals[2] = new_string(lex_->take(), false);
	// After 'zonesub' the next word is already a type. 'grant k zonesub A' gives a void name and
	// the list (A); 'grant k name h A' gives the name 'h' and the same list.
	if (std::strcmp(match_types[which], "zonesub") != 0) {
		const token &nm = lex_->peek();
		if (!nm.is_value()) {
			expected("a name", nm);
			return nullptr;
		}
		vals[3] = new_string(lex_->take(), false);
	}
	size_t mark = pending_.size();
	pos types_at = pos_of(lex_->peek());
	while (lex_->peek().is_value()) {
		const cfg_obj *s = new_string(lex_->take(), false);
		if (s == nullptr || !pending_.push(pending_clause{s, 0, 0})) {
			no_memory();
			pending_.truncate(mark);
			return nullptr;
		}
	}
	// With no types written this is an empty list, not a void, so readers can treat the slot as a
	// list in both cases.
	vals[4] = new_list(mark, types_at);
	// The strings above are stored unchecked. new_tuple would turn a null into void_object, so a
	// failed allocation would pass for an absent part if it were not caught here.
	for (const cfg_obj *v : vals)
		if (v == nullptr) return nullptr;
	return new_tuple(type, vals, at);
}

// Accepts a bare key or '{ key; }' and returns the same string object for both, so the tree does
// not show which was written. Inside braces the ';' is required, and a second key is an error.
const cfg_obj *parser::server_key(const cfg_type *type) {
	const token &t = lex_->peek();
	if (t.kind != T_LBRACE) return scalar_string(type);
	lex_->take();
	const cfg_obj *s = scalar_string(type);
	if (s == nullptr || !expect_semicolon()) return nullptr;
	const token &close = lex_->peek();
	if (close.kind != T_RBRACE) {
		expected("'}' (a server has one key)", close);
		return nullptr;
	}
	lex_->take();
	return s;
}

} // namespace orucfg
