/*
 * The JSON form of a tree, walking the grammar beside it as the printer
 * does. The document is described as nodes (a value of a type, a block's
 * clauses, the repetitions of a clause, statements keyed by name) with one
 * way to list an object's members and an array's elements; writing the
 * document and following a JSON pointer into it both use those lists, so
 * the two can never disagree about what the document holds.
 */
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <dns/acl_builtin.h>
#include <oru/ascii.h>
#include <oru/utf8.h>
#include <orucfg/script.h>

#include "grammar.h"
#include "script_internal.h"
#include "tree.h"

using namespace orucfg;

namespace {

enum node_mode : uint8_t {
	N_VALUE,  /* obj, read as 'type' */
	N_BLOCK,  /* the clauses of map obj (and, for zones and views, their tuple's) */
	N_MULTI,  /* the repetitions of 'row' (obj is their list): an array */
	N_KEYED,  /* the repetitions of 'row', keyed by their names: an object */
	N_TEXT,   /* the string 'text' */
	N_NUMBER, /* the number 'number' */
	N_AML,    /* an element of an address-match list */
	N_CLASS,  /* the class in 'vclass' */
};

enum json_kind { J_SCALAR, J_ARRAY, J_OBJECT };

struct node {
	node_mode mode = N_VALUE;
	const cfg_type *type = nullptr;
	const cfg_obj *obj = nullptr;
	const cfg_block *block = nullptr; /* N_BLOCK, N_MULTI, N_KEYED: the block of the clause */
	const cfg_clause *row = nullptr;  /* N_MULTI, N_KEYED */
	const cfg_obj *tuple = nullptr;   /* N_BLOCK of a zone or view: its tuple */
	bool statement = false;           /* carries "@file" and "@line" */
	bool keyed = false;               /* its name is its key: not a member */
	bool secret = false;              /* hidden under CFG_PRINTER_XKEY */
	const char *text = nullptr;
	uint64_t number = 0;
	char vclass[16] = "IN"; /* the class of the view the node stands in */
};

/* Collects printed text into a fixed buffer, cutting what does not fit. */
struct fixed_sink {
	char *buf;
	size_t size;
	size_t used = 0;
	static void put(void *closure, const char *text, size_t length) {
		auto *s = static_cast<fixed_sink *>(closure);
		size_t room = s->size - 1 - s->used;
		size_t k = length < room ? length : room;
		std::memcpy(s->buf + s->used, text, k);
		s->used += k;
		s->buf[s->used] = '\0';
	}
};

void copy_class(char (&dst)[16], const char *src) {
	std::snprintf(dst, sizeof(dst), "%s", src);
}

/* A value of 'type' with unions and present optionals resolved to the type
 * the value was read as. */
node value_node(const cfg_type *type, const cfg_obj *obj, const node &parent) {
	node n;
	copy_class(n.vclass, parent.vclass);
	type = value_type(type, obj);
	n.type = type;
	n.obj = obj;
	if (type != nullptr && (type->kind == TK_MAP || type->kind == TK_NAMEDMAP) &&
	    cfg_obj_ismap(obj)) {
		n.mode = N_BLOCK;
		n.block = as_map(obj)->block();
	} else if (type != nullptr && is_zone_or_view(type) && cfg_obj_istuple(obj)) {
		n.mode = N_BLOCK;
		n.tuple = obj;
		n.obj = as_tuple(obj)->fields()[2];
		n.block = cfg_obj_ismap(n.obj) ? as_map(n.obj)->block() : nullptr;
		if (!is_zone_type(type)) {
			char cls[16];
			if (format_class(as_tuple(obj)->fields()[1], cls, sizeof(cls)))
				copy_class(n.vclass, cls);
		}
	}
	return n;
}

node clause_node(const cfg_block *block, const cfg_clause &row, const cfg_obj *value,
                 const node &parent) {
	node n;
	if ((row.flags & C_MULTI) != 0) {
		n.mode = keyed_row(block, row) ? N_KEYED : N_MULTI;
		n.block = block;
		n.row = &row;
		n.obj = value;
		copy_class(n.vclass, parent.vclass);
		return n;
	}
	n = value_node(row.type, value, parent);
	n.statement = statement_row(block, row);
	n.secret = (row.flags & C_SECRET) != 0;
	return n;
}

node element_node(const node &list, const cfg_obj *elem) {
	node n = value_node(list.row->type, elem, list);
	n.statement = statement_row(list.block, *list.row);
	n.keyed = list.mode == N_KEYED;
	n.secret = (list.row->flags & C_SECRET) != 0;
	return n;
}

node text_node(const char *text) {
	node n;
	n.mode = N_TEXT;
	n.text = text;
	return n;
}

node class_node(const char *cls) {
	node n;
	n.mode = N_CLASS;
	copy_class(n.vclass, cls);
	return n;
}

node number_node(uint64_t number) {
	node n;
	n.mode = N_NUMBER;
	n.number = number;
	return n;
}

node aml_node(const cfg_obj *elem) {
	node n;
	n.mode = N_AML;
	n.obj = elem;
	return n;
}

json_kind kind_of(const node &n) {
	switch (n.mode) {
	case N_BLOCK:
	case N_KEYED:
		return J_OBJECT;
	case N_MULTI:
		return J_ARRAY;
	case N_TEXT:
	case N_NUMBER:
	case N_CLASS:
		return J_SCALAR;
	case N_AML:
		if (is_kind(n.obj, OBJ_LIST)) return J_ARRAY;
		return is_kind(n.obj, OBJ_TUPLE) ? J_OBJECT : J_SCALAR;
	case N_VALUE:
		break;
	}
	if (n.type == nullptr || n.obj == nullptr) return J_SCALAR;
	switch (n.type->kind) {
	case TK_TUPLE:
	case TK_UPDATERULE:
		return is_kind(n.obj, OBJ_TUPLE) ? J_OBJECT : J_SCALAR;
	case TK_KWVALUE:
		return J_OBJECT;
	case TK_LIST:
	case TK_AML:
		return is_kind(n.obj, OBJ_LIST) ? J_ARRAY : J_SCALAR;
	default:
		return J_SCALAR;
	}
}

/* Calls f(key, child) for each member of an object node until f returns
 * false. Keys are valid during the call. */
template <typename F> void members(const node &n, F &&f) {
	if (n.statement) {
		const cfg_obj *at = n.tuple != nullptr ? n.tuple : n.obj;
		const char *file = cfg_obj_file(at);
		if (file != nullptr && !f("@file", text_node(file))) return;
		if (!f("@line", number_node(cfg_obj_line(at)))) return;
	}
	switch (n.mode) {
	case N_BLOCK: {
		if (n.tuple != nullptr) {
			char cls[16];
			if (format_class(as_tuple(n.tuple)->fields()[1], cls, sizeof(cls)) &&
			    !f("class", class_node(cls)))
				return;
		} else if (!n.keyed && cfg_map_getname(n.obj) != nullptr) {
			const cfg_obj *name = cfg_map_getname(n.obj);
			if (!f("name",
			       value_node(n.type != nullptr ? n.type->elem : nullptr, name, n)))
				return;
		}
		if (!cfg_obj_ismap(n.obj)) return;
		const obj_map *m = as_map(n.obj);
		obj_refs values = m->values();
		const uint16_t *rows = m->rows();
		for (uint32_t i = 0; i < m->count(); i++) {
			const cfg_clause &row = m->block()->rows[rows[i]];
			if (!f(row.name, clause_node(m->block(), row, values[i], n))) return;
		}
		return;
	}
	case N_KEYED: {
		char key[ZONE_KEY_SIZE];
		bool zones = is_zone_type(n.row->type);
		for (const cfg_listelt *e = cfg_list_first(n.obj); e != nullptr;
		     e = cfg_list_next(e)) {
			const cfg_obj *elem = list_value(e);
			if (zones) {
				zone_key(elem, n.vclass, false, key, sizeof(key));
			} else {
				const cfg_obj *name = statement_name(elem);
				if (cfg_obj_isstring(name)) {
					std::snprintf(key, sizeof(key), "%s",
					              cfg_obj_asstring(name));
				} else {
					key[0] = '\0';
					fixed_sink sk{key, sizeof(key)};
					const cfg_type *nt = n.row->type->kind == TK_NAMEDMAP
					                         ? n.row->type->elem
					                         : n.row->type->fields[0].type;
					print_value_line(nt, name, 0, fixed_sink::put, &sk);
				}
			}
			if (!f(key, element_node(n, elem))) return;
		}
		return;
	}
	case N_AML: {
		const obj_tuple *t = as_tuple(n.obj);
		if (t->type() == &aml_key_type)
			f("key", text_node(cfg_obj_asstring(t->fields()[0])));
		else
			f("not", aml_node(t->fields()[0]));
		return;
	}
	case N_VALUE:
		break;
	default:
		return;
	}
	if (n.type->kind == TK_KWVALUE) {
		f(n.type->keyword, value_node(n.type->elem, n.obj, n));
		return;
	}
	/* A tuple: its fields by name, those left out absent. */
	const obj_tuple *t = as_tuple(n.obj);
	const cfg_type *tt = n.type->kind == TK_UPDATERULE ? n.type : t->type();
	obj_refs fields = t->fields();
	for (size_t i = 0; i < tt->fields.size(); i++) {
		const cfg_field &fd = tt->fields[i];
		if (i == 0 && n.keyed) continue;
		if (fields[i]->kind() == OBJ_VOID && fd.type->kind != TK_VOID) continue;
		node child = value_node(fd.type, fields[i], n);
		if (!f(fd.name, child)) return;
	}
}

/* Calls f(child) for each element of an array node until f returns false. */
template <typename F> void elements(const node &n, F &&f) {
	const cfg_type *elem = nullptr;
	bool aml = false;
	if (n.mode == N_MULTI) {
		for (const cfg_listelt *e = cfg_list_first(n.obj); e != nullptr;
		     e = cfg_list_next(e))
			if (!f(element_node(n, list_value(e)))) return;
		return;
	}
	if (n.mode == N_AML)
		aml = true;
	else if (n.type->kind == TK_AML)
		aml = true;
	else
		elem = n.type->elem;
	for (const cfg_listelt *e = cfg_list_first(n.obj); e != nullptr; e = cfg_list_next(e)) {
		node child = aml ? aml_node(list_value(e)) : value_node(elem, list_value(e), n);
		if (!f(child)) return;
	}
}

/* ---- writing ---------------------------------------------------------- */

class writer {
      public:
	writer(unsigned flags, cfg_printfn fn, void *closure) : flags_(flags), out_(fn, closure) {}

	void write(const node &n, unsigned depth);
	void end() { out("\n", 1); }

      private:
	void out(const char *s, size_t len) { out_.put(s, len); }
	void out(const char *s) { out_.put(s); }
	void newline(unsigned depth) {
		if ((flags_ & JSON_COMPACT) != 0) return;
		out("\n", 1);
		for (unsigned i = 0; i < depth; i++)
			out("  ", 2);
	}
	bool compact() const { return (flags_ & JSON_COMPACT) != 0; }
	void string(const char *s, bool lower = false);
	void scalar(const node &n);
	void printed(const node &n);

	unsigned flags_;
	block_output out_;
};

void writer::string(const char *s, bool lower) {
	static constexpr char hex[] = "0123456789abcdef";
	out("\"", 1);
	const auto *p = reinterpret_cast<const unsigned char *>(s);
	const unsigned char *stop = p + std::strlen(s);
	while (p < stop) {
		unsigned char c = *p;
		if (c == '"' || c == '\\') {
			char e[2] = {'\\', static_cast<char>(c)};
			out(e, 2);
			p++;
		} else if (c < 0x20 || c == 0x7F) {
			char e[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
			if (c == '\n') {
				out("\\n", 2);
			} else if (c == '\t') {
				out("\\t", 2);
			} else {
				out(e, 6);
			}
			p++;
		} else if (c < 0x80 && lower) {
			char lc = static_cast<char>(oru_ascii_lower(c));
			out(&lc, 1);
			p++;
		} else if (c < 0x80) {
			/* A run of bytes written as they are, at once. */
			const unsigned char *run = p;
			while (p < stop && *p >= 0x20 && *p < 0x7F && *p != '"' && *p != '\\')
				p++;
			out(reinterpret_cast<const char *>(run), static_cast<size_t>(p - run));
		} else {
			size_t n = oru_utf8_length(p, static_cast<size_t>(stop - p));
			if (n == 0) {
				out("\\ufffd", 6);
				p++;
			} else {
				out(reinterpret_cast<const char *>(p), n);
				p += n;
			}
		}
	}
	out("\"", 1);
}

/* A value whose JSON form is its printed text. */
void writer::printed(const node &n) {
	char text[256] = "";
	fixed_sink sk{text, sizeof(text)};
	print_value_line(n.type, n.obj, 0, fixed_sink::put, &sk);
	string(text);
}

void writer::scalar(const node &n) {
	char b[32];
	switch (n.mode) {
	case N_TEXT:
		string(n.text);
		return;
	case N_CLASS:
		string(n.vclass);
		return;
	case N_NUMBER:
		std::snprintf(b, sizeof(b), "%" PRIu64, n.number);
		out(b);
		return;
	case N_AML:
		if (is_kind(n.obj, OBJ_NETPREFIX)) {
			char text[128] = "";
			fixed_sink sk{text, sizeof(text)};
			cfg_print(n.obj, 0, fixed_sink::put, &sk);
			string(text);
		} else {
			const char *s = cfg_obj_asstring(n.obj);
			bool builtin = dns_acl_builtin_find(s) != nullptr;
			string(s, builtin);
		}
		return;
	default:
		break;
	}
	if (n.type == nullptr || n.obj == nullptr || n.obj->kind() == OBJ_VOID) {
		out("null");
		return;
	}
	bool hidden =
	    (flags_ & CFG_PRINTER_XKEY) != 0 &&
	    (n.secret || (n.type->kind == TK_STRING && (n.type->flags & STR_HIDDEN) != 0));
	if (hidden) {
		out("\"****\"");
		return;
	}
	switch (n.obj->kind()) {
	case OBJ_BOOLEAN:
		out(cfg_obj_asboolean(n.obj) ? "true" : "false");
		return;
	case OBJ_UINT32:
		std::snprintf(b, sizeof(b), "%" PRIu32, cfg_obj_asuint32(n.obj));
		out(b);
		return;
	case OBJ_UINT64:
		std::snprintf(b, sizeof(b), "%" PRIu64, cfg_obj_asuint64(n.obj));
		out(b);
		return;
	case OBJ_KEYWORD:
		string(as_string(n.obj)->text(), true);
		return;
	case OBJ_STRING:
		/* Keywords of a choice compare without regard to case: lower case. */
		string(as_string(n.obj)->text(),
		       n.type->kind == TK_ENUM || n.type->kind == TK_SIZE);
		return;
	case OBJ_SOCKADDR:
	case OBJ_NETPREFIX:
		printed(n);
		return;
	default:
		out("null");
		return;
	}
}

void writer::write(const node &n, unsigned depth) {
	switch (kind_of(n)) {
	case J_SCALAR:
		scalar(n);
		return;
	case J_ARRAY: {
		bool any = false;
		out("[", 1);
		elements(n, [&](const node &child) {
			if (any) out(compact() ? ", " : ",");
			any = true;
			newline(depth + 1);
			write(child, depth + 1);
			return true;
		});
		if (any) newline(depth);
		out("]", 1);
		return;
	}
	case J_OBJECT: {
		bool any = false;
		out("{", 1);
		members(n, [&](const char *key, const node &child) {
			if (any) out(compact() ? ", " : ",");
			any = true;
			newline(depth + 1);
			string(key);
			out(": ", 2);
			write(child, depth + 1);
			return true;
		});
		if (any) newline(depth);
		out("}", 1);
		return;
	}
	}
}

/* ---- JSON pointers ---------------------------------------------------- */

/* Whether the reference token [tok, end) (with its ~0 and ~1 escapes) is
 * 'key'. */
bool token_is(const char *tok, const char *end, const char *key) {
	const char *k = key;
	for (const char *p = tok; p < end; p++, k++) {
		char c = *p;
		if (c == '~') {
			if (p + 1 >= end) return false;
			p++;
			if (*p == '0')
				c = '~';
			else if (*p == '1')
				c = '/';
			else
				return false;
		}
		if (*k != c) return false;
	}
	return *k == '\0';
}

/* An array index as RFC 6901 writes it: "0" or digits without a leading 0. */
bool token_index(const char *tok, const char *end, size_t *index) {
	if (tok == end || (*tok == '0' && end - tok > 1)) return false;
	size_t v = 0;
	for (const char *p = tok; p < end; p++) {
		if (*p < '0' || *p > '9') return false;
		if (v > (SIZE_MAX - 9) / 10) return false;
		v = v * 10 + static_cast<size_t>(*p - '0');
	}
	*index = v;
	return true;
}

bool follow(node &cur, const char *pointer) {
	if (*pointer == '\0') return true;
	if (*pointer != '/') return false;
	const char *p = pointer;
	while (*p == '/') {
		const char *tok = p + 1;
		const char *end = std::strchr(tok, '/');
		if (end == nullptr) end = tok + std::strlen(tok);
		bool found = false;
		node next;
		switch (kind_of(cur)) {
		case J_OBJECT:
			members(cur, [&](const char *key, const node &child) {
				if (!token_is(tok, end, key)) return true;
				next = child;
				found = true;
				return false;
			});
			break;
		case J_ARRAY: {
			size_t want = 0, i = 0;
			if (!token_index(tok, end, &want)) return false;
			elements(cur, [&](const node &child) {
				if (i++ != want) return true;
				next = child;
				found = true;
				return false;
			});
			break;
		}
		case J_SCALAR:
			return false;
		}
		if (!found) return false;
		cur = next;
		p = end;
	}
	return true;
}

} // namespace

namespace orucfg {

void json_clause_value(const cfg_block *block, const cfg_clause &row, const cfg_obj *value,
                       bool element, const char *vclass, unsigned int flags, cfg_printfn fn,
                       void *closure) {
	node parent;
	copy_class(parent.vclass, vclass != nullptr ? vclass : "IN");
	node n;
	if (element) {
		node list;
		list.mode = keyed_row(block, row) ? N_KEYED : N_MULTI;
		list.block = block;
		list.row = &row;
		copy_class(list.vclass, parent.vclass);
		n = element_node(list, value);
	} else {
		n = clause_node(block, row, value, parent);
	}
	writer w(flags, fn, closure);
	w.write(n, 0);
}

void json_value(const cfg_type *type, const cfg_obj *v, const char *vclass, unsigned int flags,
                cfg_printfn fn, void *closure) {
	node parent;
	copy_class(parent.vclass, vclass != nullptr ? vclass : "IN");
	writer w(flags, fn, closure);
	w.write(value_node(type, v, parent), 0);
}

void json_text(const char *text, cfg_printfn fn, void *closure) {
	writer w(JSON_COMPACT, fn, closure);
	w.write(text_node(text), 0);
}

} // namespace orucfg

extern "C" oru_result cfg_print_json(const cfg_obj *tree, const char *pointer, unsigned int flags,
                                     cfg_printfn fn, void *closure) {
	if (tree == nullptr || fn == nullptr || tree->kind() != OBJ_MAP ||
	    as_map(tree)->block() != &top_block)
		return RESULT_FAILURE;
	node root;
	root.mode = N_BLOCK;
	root.obj = tree;
	root.block = &top_block;
	node cur = root;
	if (pointer != nullptr && !follow(cur, pointer)) return RESULT_NOTFOUND;
	writer w(flags, fn, closure);
	w.write(cur, 0);
	w.end();
	return RESULT_SUCCESS;
}
