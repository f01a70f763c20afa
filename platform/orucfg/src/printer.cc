/*
 * The printer: writes a tree back as canonical text, walking the grammar
 * beside the tree so that every value is written in the form that parses
 * back to the same object (strings quoted, keywords bare, numbers in the
 * notation they were written in). Printing, parsing the print and printing
 * again gives the same text.
 */
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <dns/acl_builtin.h>
#include <oru/ascii.h>

#include "grammar.h"
#include "script_internal.h"
#include "tree.h"

using namespace orucfg;

namespace {

// Prints by recursion over two entry walks: value() follows the grammar type and picks the written
// form from it, while any() has just the object and goes by its kind. Both end in the same leaf
// writers, and any() hands over to value() when it meets a tuple that carries its own type. A map
// needs no type from the caller, since it names its block, and the block's rows give the type of
// each clause. The text leaves through out_ in the order it is written, and depth_ is the state
// that nested blocks share, so whoever raises it must lower it before writing its closing brace.
class printer {
      public:
	printer(unsigned flags, cfg_printfn fn, void *closure, bool oneline = false)
	    : flags_(flags), oneline_(oneline), out_(fn, closure) {}

	// The top level has no braces around it, so its clauses start at depth 0.
	void root(const obj_map *m) { map_body(m); }
	void any(const cfg_obj *o);
	void value(const cfg_type *type, const cfg_obj *v);

      private:
	void out(const char *s, size_t n) { out_.put(s, n); }
	void out(const char *s) { out_.put(s); }
	void indent() {
		if (oneline_) return;
		for (unsigned i = 0; i < depth_; i++)
			out("\t", 1);
	}

	void quoted(const char *s);
	void number(const obj_scalar *n);
	void size(const obj_uint64 *n);
	void address(uint8_t family, const void *addr, uint32_t zone);
	void sockaddr(const cfg_obj *o);
	void netprefix(const cfg_obj *o);
	void aml(const cfg_obj *list);
	void aml_element(const cfg_obj *e);
	void list(const cfg_type *type, const cfg_obj *o);
	void tuple(const cfg_type *type, const cfg_obj *o);
	void map_body(const obj_map *m);
	void map(const cfg_obj *o);
	void clause(const cfg_clause &row, const cfg_obj *v);
	void update_rule(const cfg_obj *o);

	unsigned flags_;
	/* Everything on one line: blocks and lists of tuples too. */
	bool oneline_;
	unsigned depth_ = 0;
	block_output out_;
};

// Text goes out in runs rather than byte by byte. At a quote or backslash the run so far is
// written, then a backslash, and the new run starts at the special character itself, so that it
// goes out with what follows. For a"b the pieces are a, then \, then "b. Other bytes, line feeds
// included, pass unchanged.
void printer::quoted(const char *s) {
	out("\"", 1);
	const char *run = s;
	for (; *s != '\0'; s++) {
		if (*s == '"' || *s == '\\') {
			out(run, static_cast<size_t>(s - run));
			out("\\", 1);
			run = s;
		}
	}
	out(run, static_cast<size_t>(s - run));
	out("\"", 1);
}

// The notation comes from the flags, so 16 is written as 0x10, 020 or 16. Hex is tested first and
// wins if both flags are set.
void printer::number(const obj_scalar *n) {
	char b[32];
	if ((n->flags & FLAG_HEX) != 0)
		std::snprintf(b, sizeof(b), "0x%x", n->value);
	else if ((n->flags & FLAG_OCTAL) != 0)
		std::snprintf(b, sizeof(b), "0%o", n->value);
	else
		std::snprintf(b, sizeof(b), "%u", n->value);
	out(b);
}

// The object holds the full count and the flag just remembers the unit, so the division undoes the
// multiplication: 1572864 with the K flag prints as 1536K. It drops any remainder, so the unit
// flag must belong to a value that is a multiple of that unit. The notation applies to the divided
// number: 16384 with hex and K gives 0x10K.
void printer::size(const obj_uint64 *n) {
	uint64_t v = n->value();
	const char *unit = "";
	switch (n->flags & FLAG_UNIT_MASK) {
	case FLAG_UNIT_K:
		v /= 1024;
		unit = "K";
		break;
	case FLAG_UNIT_M:
		v /= 1024 * 1024;
		unit = "M";
		break;
	case FLAG_UNIT_G:
		v /= 1024 * 1024 * 1024;
		unit = "G";
		break;
	default:
		break;
	}
	char b[48];
	if ((n->flags & FLAG_HEX) != 0)
		std::snprintf(b, sizeof(b), "0x%" PRIx64 "%s", v, unit);
	else if ((n->flags & FLAG_OCTAL) != 0)
		std::snprintf(b, sizeof(b), "0%" PRIo64 "%s", v, unit);
	else
		std::snprintf(b, sizeof(b), "%" PRIu64 "%s", v, unit);
	out(b);
}

void printer::address(uint8_t family, const void *addr, uint32_t zone) {
	char b[INET6_ADDRSTRLEN + 16];
	if (inet_ntop(family, addr, b, sizeof(b)) == nullptr)
		std::snprintf(b, sizeof(b), "0.0.0.0");
	out(b);
	// The zone is written as a number, as in fe80::1%2; zero means no zone. The buffer is used
	// again here, so the address has to be written out before this point.
	if (zone != 0) {
		std::snprintf(b, sizeof(b), "%%%u", zone);
		out(b);
	}
}

void printer::sockaddr(const cfg_obj *o) {
	const obj_sockaddr *s = as_sockaddr(o);
	in_port_t port = 0;
	if ((s->flags & FLAG_WILDCARD) != 0) {
		out("*", 1);
	} else if (s->sa.type.sa.sa_family == AF_INET6) {
		address(AF_INET6, &s->sa.type.sin6.sin6_addr, s->sa.type.sin6.sin6_scope_id);
	} else {
		address(AF_INET, &s->sa.type.sin.sin_addr, 0);
	}
	// The port is read even after a wildcard address, because "*" can still carry one. It is
	// stored in network order. Port 0 without the wildcard flag means none was given, and nothing
	// is written for it.
	if (s->sa.type.sa.sa_family == AF_INET6)
		port = ntohs(s->sa.type.sin6.sin6_port);
	else if (s->sa.type.sa.sa_family == AF_INET)
		port = ntohs(s->sa.type.sin.sin_port);
	if ((s->flags & FLAG_PORT_WILDCARD) != 0) {
		out(" port *");
	} else if (port != 0) {
		char b[24];
		std::snprintf(b, sizeof(b), " port %u", static_cast<unsigned>(port));
		out(b);
	}
}

void printer::netprefix(const cfg_obj *o) {
	const obj_netprefix *p = as_netprefix(o);
	address(p->family, p->addr, p->zone);
	unsigned width = p->family == AF_INET6 ? 128 : 32;
	if (p->prefixlen != width) {
		char b[8];
		std::snprintf(b, sizeof(b), "/%u", p->prefixlen);
		out(b);
	}
}

void printer::aml_element(const cfg_obj *e) {
	switch (e->kind()) {
	case OBJ_NETPREFIX:
		netprefix(e);
		return;
	case OBJ_STRING: {
		const char *s = as_string(e)->text();
		// Built-in ACL names go out bare, other names in quotes.
		if (dns_acl_builtin_find(s) != nullptr)
			out(s);
		else
			quoted(s);
		return;
	}
	case OBJ_LIST:
		aml(e);
		return;
	case OBJ_TUPLE: {
		const obj_tuple *t = as_tuple(e);
		// Keys and negations are both tuples, told apart by the address of their type. A negation
		// recurses, so it can stand before a nested list as well as before a prefix.
		if (t->type() == &aml_key_type) {
			out("key ");
			quoted(cfg_obj_asstring(t->fields()[0]));
		} else if (t->type() == &aml_negated_type) {
			out("!", 1);
			aml_element(t->fields()[0]);
		}
		return;
	}
	default:
		return;
	}
}

void printer::aml(const cfg_obj *o) {
	out("{", 1);
	for (const cfg_listelt *e = cfg_list_first(o); e != nullptr; e = cfg_list_next(e)) {
		out(" ", 1);
		aml_element(list_value(e));
		out(";", 1);
	}
	out(" }");
}

void printer::list(const cfg_type *type, const cfg_obj *o) {
	const cfg_type *elem = type->elem;
	// Elements that are long or have blocks of their own get a line each; simple ones stay on one
	// line. An empty list takes the one-line path whatever its elements are, and prints "{ }".
	bool lines = !oneline_ && (elem->kind == TK_TUPLE || elem->kind == TK_UPDATERULE ||
	                           elem->kind == TK_MAP || elem->kind == TK_NAMEDMAP);
	out("{", 1);
	if (lines && cfg_list_length(o) > 0) {
		out("\n", 1);
		depth_++;
		for (const cfg_listelt *e = cfg_list_first(o); e != nullptr; e = cfg_list_next(e)) {
			indent();
			value(elem, list_value(e));
			out(";\n");
		}
		depth_--;
		indent();
		out("}", 1);
		return;
	}
	for (const cfg_listelt *e = cfg_list_first(o); e != nullptr; e = cfg_list_next(e)) {
		out(" ", 1);
		value(elem, list_value(e));
		out(";", 1);
	}
	out(" }");
}

void printer::tuple(const cfg_type *type, const cfg_obj *o) {
	obj_refs fields = as_tuple(o)->fields();
	bool first = true;
	for (size_t i = 0; i < type->fields.size(); i++) {
		const cfg_field &f = type->fields[i];
		const cfg_obj *v = fields[i];
		// An absent optional field is skipped before the separator is written and before 'first'
		// changes, so it leaves neither a stray space nor its keyword behind. The fields of the
		// object run parallel to those of the type, index for index.
		if (v->kind() == OBJ_VOID && (f.mode == F_OPT_KW || f.mode == F_OPT_POS)) continue;
		if (!first) out(" ", 1);
		first = false;
		if (f.mode == F_KW || f.mode == F_OPT_KW) {
			out(f.word());
			out(" ", 1);
		}
		value(f.type, v);
	}
}

// The rule is a tuple of five fields: two bare words at 0 and 2, quoted names at 1 and 3, and a
// list at 4. Field 3 is left out when it is not a string; field 4 may be empty, and then nothing
// follows.
void printer::update_rule(const cfg_obj *o) {
	obj_refs f = as_tuple(o)->fields();
	out(cfg_obj_asstring(f[0]));
	out(" ", 1);
	quoted(cfg_obj_asstring(f[1]));
	out(" ", 1);
	out(cfg_obj_asstring(f[2]));
	if (f[3]->kind() == OBJ_STRING) {
		out(" ", 1);
		quoted(cfg_obj_asstring(f[3]));
	}
	for (const cfg_listelt *e = cfg_list_first(f[4]); e != nullptr; e = cfg_list_next(e)) {
		out(" ", 1);
		quoted(cfg_obj_asstring(list_value(e)));
	}
}

void printer::clause(const cfg_clause &row, const cfg_obj *v) {
	indent();
	out(row.name);
	// The secret is masked here, before its value is looked at, so the clause name and semicolon
	// stay and the output keeps its shape.
	if ((row.flags & C_SECRET) != 0 && (flags_ & CFG_PRINTER_XKEY) != 0) {
		out(oneline_ ? " \"****\"; " : " \"****\";\n");
		return;
	}
	// A void value means the clause is its keyword alone, so just the name and the semicolon are
	// written.
	if (v->kind() != OBJ_VOID) {
		out(" ", 1);
		value(row.type, v);
	}
	out(oneline_ ? "; " : ";\n");
}

void printer::map_body(const obj_map *m) {
	obj_refs values = m->values();
	const uint16_t *rows = m->rows();
	for (uint32_t i = 0; i < m->count(); i++) {
		const cfg_clause &row = m->block()->rows[rows[i]];
		// A clause that may repeat is stored once, as a list of its values. It is unrolled into
		// one statement per value, not printed as a braced list. values[i] belongs to rows[i],
		// which is an index into the block's own rows.
		if ((row.flags & C_MULTI) != 0) {
			for (const cfg_listelt *e = cfg_list_first(values[i]); e != nullptr;
			     e = cfg_list_next(e))
				clause(row, list_value(e));
		} else {
			clause(row, values[i]);
		}
	}
}

void printer::map(const cfg_obj *o) {
	out(oneline_ ? "{ " : "{\n");
	depth_++;
	map_body(as_map(o));
	depth_--;
	indent();
	out("}", 1);
}

void printer::value(const cfg_type *type, const cfg_obj *v) {
	switch (type->kind) {
	case TK_STRING:
		if ((type->flags & STR_HIDDEN) != 0 && (flags_ & CFG_PRINTER_XKEY) != 0)
			out("\"****\"");
		else
			quoted(cfg_obj_asstring(v));
		return;
	case TK_SERVERKEY:
		quoted(cfg_obj_asstring(v));
		return;
	case TK_UINT32:
		if (v->kind() == OBJ_UINT32) number(as_scalar(v));
		return;
	case TK_BOOLEAN:
		out(cfg_obj_asboolean(v) ? "yes" : "no");
		return;
	case TK_SIZE:
		// A size may also be held as a word instead of a number; the word is written bare.
		if (v->kind() == OBJ_UINT64)
			size(as_uint64(v));
		else
			out(cfg_obj_asstring(v));
		return;
	case TK_ENUM:
		out(cfg_obj_asstring(v));
		return;
	case TK_KEYWORDS:
		if (v->kind() == OBJ_KEYWORD) out(as_string(v)->text());
		return;
	case TK_SOCKADDR:
		if (v->kind() == OBJ_SOCKADDR) sockaddr(v);
		return;
	case TK_NETPREFIX:
		if (v->kind() == OBJ_NETPREFIX) netprefix(v);
		return;
	case TK_AML:
		aml(v);
		return;
	case TK_LIST:
		list(type, v);
		return;
	case TK_TUPLE:
		tuple(type, v);
		return;
	case TK_MAP:
		map(v);
		return;
	case TK_NAMEDMAP:
		// The map's name is printed with the type the grammar gives for names, then the map itself
		// as a braced block.
		value(type->elem, cfg_map_getname(v));
		out(" ", 1);
		map(v);
		return;
	case TK_UNION:
		// The object does not say which alternative it was read as, so that is worked out again
		// from its kind. With no match, nothing is printed.
		if (const cfg_type *alt = union_alt(type, v)) value(alt, v);
		return;
	case TK_VOID:
		return;
	case TK_OPTIONAL:
		if (v->kind() != OBJ_VOID) value(type->elem, v);
		return;
	case TK_KWVALUE:
		out(type->keyword);
		out(" ", 1);
		value(type->elem, v);
		return;
	case TK_UPDATERULE:
		update_rule(v);
		return;
	}
}

/* An object printed without its grammar: by its kind alone. */
void printer::any(const cfg_obj *o) {
	if (o == nullptr) return;
	switch (o->kind()) {
	case OBJ_VOID:
		return;
	case OBJ_STRING:
		quoted(as_string(o)->text());
		return;
	case OBJ_KEYWORD:
		out(as_string(o)->text());
		return;
	case OBJ_UINT32:
		number(as_scalar(o));
		return;
	case OBJ_UINT64:
		size(as_uint64(o));
		return;
	case OBJ_BOOLEAN:
		out(cfg_obj_asboolean(o) ? "yes" : "no");
		return;
	case OBJ_SOCKADDR:
		sockaddr(o);
		return;
	case OBJ_NETPREFIX:
		netprefix(o);
		return;
	case OBJ_MAP:
		if (as_map(o)->name() != nullptr) {
			any(as_map(o)->name());
			out(" ", 1);
		}
		map(o);
		return;
	case OBJ_TUPLE:
		// These two have a notation of their own, "key" and "!", which the general tuple writer
		// does not know.
		if (as_tuple(o)->type() == &aml_key_type ||
		    as_tuple(o)->type() == &aml_negated_type)
			aml_element(o);
		else
			value(as_tuple(o)->type(), o);
		return;
	case OBJ_LIST:
		out("{", 1);
		for (const cfg_listelt *e = cfg_list_first(o); e != nullptr; e = cfg_list_next(e)) {
			out(" ", 1);
			any(list_value(e));
			out(";", 1);
		}
		out(" }");
		return;
	}
}

} // namespace

namespace orucfg {

// The first alternative that fits wins, so the order of alts matters where two accept the same
// kind of object. Tuples are matched by the identity of their type. A list takes the first list
// alternative without a look at its elements. Kinds not named in the switch, such as a map or a
// void, give null.
const cfg_type *union_alt(const cfg_type *type, const cfg_obj *v) {
	if (v == nullptr) return nullptr;
	for (const cfg_type *alt : type->alts) {
		bool match = false;
		switch (v->kind()) {
		case OBJ_BOOLEAN:
			match = alt->kind == TK_BOOLEAN;
			break;
		case OBJ_UINT32:
			match = alt->kind == TK_UINT32;
			break;
		case OBJ_SOCKADDR:
			match = alt->kind == TK_SOCKADDR;
			break;
		case OBJ_KEYWORD:
			match = alt->kind == TK_KEYWORDS;
			break;
		case OBJ_LIST:
			match = alt->kind == TK_LIST;
			break;
		case OBJ_TUPLE:
			match = alt == as_tuple(v)->type();
			break;
		case OBJ_STRING:
			// An enum value is stored as a plain string, so its text must be one of the enum's
			// words to match; otherwise a later string alternative can still take it.
			if (alt->kind == TK_ENUM) {
				for (const char *w : alt->words)
					if (oru_ascii_same(as_string(v)->text(), w)) match = true;
			} else {
				match = alt->kind == TK_STRING;
			}
			break;
		default:
			break;
		}
		if (match) return alt;
	}
	return nullptr;
}

// Peels unions and optionals until a concrete type is left: an optional union holding a number
// takes two steps to reach the number type. It stops early, returning the wrapper itself, when the
// value is null, when an optional is void or when no alternative fits. The guard bounds the walk
// at eight steps.
const cfg_type *value_type(const cfg_type *type, const cfg_obj *v) {
	for (int guard = 0; guard < 8 && type != nullptr; guard++) {
		if (type->kind == TK_UNION) {
			const cfg_type *alt = union_alt(type, v);
			if (alt == nullptr) break;
			type = alt;
		} else if (type->kind == TK_OPTIONAL && v != nullptr && v->kind() != OBJ_VOID) {
			type = type->elem;
		} else {
			break;
		}
	}
	return type;
}

// Writes the bare value on one line, with no clause name, semicolon or line feed after it; a null
// argument for the type, value or function writes nothing.
void print_value_line(const cfg_type *type, const cfg_obj *v, unsigned int flags, cfg_printfn fn,
                      void *closure) {
	if (type == nullptr || v == nullptr || fn == nullptr) return;
	printer p(flags, fn, closure, true);
	p.value(type, v);
}

} // namespace orucfg

extern "C" void cfg_print(const cfg_obj *obj, unsigned int flags, cfg_printfn fn, void *closure) {
	if (obj == nullptr || fn == nullptr) return;
	printer p(flags, fn, closure, (flags & CFG_PRINTER_ONELINE) != 0);
	// The whole configuration is known by its block being top_block, and is printed without
	// braces. Any other map goes through any(), which adds the braces and its name, if it has one.
	if (obj->kind() == OBJ_MAP && as_map(obj)->block() == &top_block)
		p.root(as_map(obj));
	else
		p.any(obj);
}
