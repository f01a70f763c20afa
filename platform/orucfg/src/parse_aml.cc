/*
 * Address-match lists. A list holds elements, each one of: a network prefix
 * (a plain address is a prefix of full length), a string (any, none,
 * localhost, localnets or an acl name, as written), a nested list, a key
 * reference (a tuple with the field "key"), or a negation (a tuple with the
 * field "negated" holding one of the others; it stands where its '!' does).
 */
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "parser.h"
#include "textvalues.h"

namespace orucfg {

const cfg_obj *parser::prefix_word(const char *text, size_t len, pos at, const char *what,
                                   bool hidden) {
	ip_value ip{};
	unsigned prefixlen = 0;
	value_result r = parse_prefix(text, len, &ip, &prefixlen);
	if (r != VAL_OK) {
		const char *slash = static_cast<const char *>(std::memchr(text, '/', len));
		bool v6 = std::memchr(text, ':',
		                      slash != nullptr ? static_cast<size_t>(slash - text) : len) !=
		          nullptr;
		bool address = looks_like_address(text, len);
		if (hidden) {
			text = HIDDEN_TEXT;
			len = std::strlen(HIDDEN_TEXT);
		}
		char shown[SHOWN_SIZE];
		show_text(text, len, shown, sizeof(shown));
		if (r == VAL_BADLENGTH)
			error_at(at, "bad prefix length in '%s' (0..%u)", shown, v6 ? 128 : 32);
		else if (r == VAL_BADSCOPE)
			error_at(at, "invalid scope in address '%s'", shown);
		else if (address)
			error_at(at, "invalid address '%s'", shown);
		else
			error_at(at, "expected %s near '%s'", what, shown);
		return nullptr;
	}
	cfg_obj *o = new_obj(sizeof(obj_netprefix), OBJ_NETPREFIX, at);
	if (o == nullptr) return nullptr;
	auto *p = reinterpret_cast<obj_netprefix *>(o);
	p->family = ip.family;
	p->prefixlen = static_cast<uint8_t>(prefixlen);
	std::memcpy(p->addr, ip.addr, 16);
	p->zone = ip.zone;
	return o;
}

const cfg_obj *parser::aml_word(const char *text, size_t len, pos at, bool hidden) {
	if (len == 3 && (text[0] | 0x20) == 'k' && (text[1] | 0x20) == 'e' &&
	    (text[2] | 0x20) == 'y') {
		const token &t = lex_->peek();
		if (!t.is_value()) {
			expected("a key name", t);
			return nullptr;
		}
		const cfg_obj *name = new_string(lex_->take(), false);
		/* What follows the name is an error in the list, not the body
		 * of a key statement: messages show it. */
		lex_->key_reference_taken();
		if (name == nullptr) return nullptr;
		return new_tuple(&aml_key_type, &name, at);
	}
	if (looks_like_address(text, len)) return prefix_word(text, len, at, "an address", hidden);
	return new_text(text, len, at, OBJ_STRING);
}

const cfg_obj *parser::aml_atom() {
	const token &t = lex_->peek();
	switch (t.kind) {
	case T_LBRACE:
		return aml();
	case T_QSTRING:
		return new_string(lex_->take(), false);
	case T_WORD: {
		if (t.text[0] == '!') {
			char shown[SHOWN_SIZE];
			show_token(t, shown, sizeof(shown), false);
			error_at(pos_of(t), "more than one '!' near '%s'", shown);
			return nullptr;
		}
		token w = lex_->take();
		return aml_word(w.text, w.len, pos_of(w), w.hidden);
	}
	default:
		expected("an address match element", t);
		return nullptr;
	}
}

const cfg_obj *parser::aml_element() {
	const token &t = lex_->peek();
	if (t.kind != T_WORD || t.text[0] != '!') return aml_atom();
	/* '!' alone, or written against its element: !10.0.0.1, !internal. */
	token bang = lex_->take();
	pos at = pos_of(bang);
	const cfg_obj *inner;
	if (bang.len == 1) {
		inner = aml_atom();
	} else if (bang.text[1] == '!') {
		char shown[SHOWN_SIZE];
		show_token(bang, shown, sizeof(shown), false);
		error_at(at, "more than one '!' near '%s'", shown);
		return nullptr;
	} else {
		pos rest{bang.line, bang.col != 0 && bang.col < COLUMN_MAX ? bang.col + 1 : 0};
		inner = aml_word(bang.text + 1, bang.len - 1, rest, bang.hidden);
	}
	if (inner == nullptr) return nullptr;
	return new_tuple(&aml_negated_type, &inner, at);
}

const cfg_obj *parser::aml() {
	return braced_list("an address match list", nullptr);
}

} // namespace orucfg
