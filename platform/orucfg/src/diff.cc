/*
 * What changed between two trees as the server reads them.
 *
 * Statements are matched by what they are known by (a zone by its name and
 * class in its view, a key by its name, the options block by being the one),
 * never by their place; clauses by their names. Values are compared through
 * a canonical text of each: numbers by value, keywords without regard to
 * case, blocks with their clauses in grammar order, the repetitions of a
 * clause and the lists that are sets sorted, and no file or line, so that
 * reordering, layout, comments and the split into included files change
 * nothing while the order inside every other list counts. The grammar's rows
 * and fields say which lists are sets (C_UNORDERED), which strings hold
 * keywords (C_KEYWORD) and which statements have names that compare without
 * regard to case (C_NAME_NOCASE) or as domain names (C_NAME_DOMAIN).
 *
 * A scope (the top level, or a view both trees have) is walked three times:
 * statements added, statements removed, then what changed in statements
 * both have (a view both have is such a statement: its own scope follows its
 * clauses). Statements known by name are matched through a hash index of
 * the old tree's, built once per scope, so two trees of a million zones
 * compare in linear time.
 */
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include <dns/acl_builtin.h>
#include <oru/ascii.h>
#include <oru/hash.h>
#include <oru/mem_array.h>
#include <orucfg/script.h>

#include "grammar.h"
#include "script_internal.h"
#include "tree.h"

using namespace orucfg;

namespace {

// Stands in as the view name of a zone found outside views. statement_context() puts it in only
// for zone rows, so other statements at the top level are reported with no view.
constexpr const char *DEFAULT_VIEW = "_default";

// statement_index calls this both when it fills its table and when it looks a key up. The two must
// hash alike, or a stored key would not be found again.
uint64_t hash_text(const char *s, size_t n) {
	return oru_fnv64_bytes(ORU_FNV64_BASIS, s, n);
}

/* ---- canonical texts ---------------------------------------------------- */

/* The type a value was read as, past the keyword of a keyword and value
 * too: its object is the value's. */
const cfg_type *resolve(const cfg_type *type, const cfg_obj *v) {
	// Each round asks value_type() which alternative the value was read as, and goes on to the
	// element type while the answer is still a keyword-and-value type. Eight rounds bound the
	// loop, whatever the grammar's types point to.
	for (int guard = 0; guard < 8; guard++) {
		type = value_type(type, v);
		if (type == nullptr || type->kind != TK_KWVALUE) return type;
		type = type->elem;
	}
	return type;
}

void append_lower(text_buffer &out, const char *s) {
	for (; *s != '\0'; s++) {
		char c = static_cast<char>(oru_ascii_lower(static_cast<unsigned char>(*s)));
		out.append(&c, 1);
	}
}

// Writes a tag letter, the decimal number and a semicolon: tag 'u' and 53 give "u53;". The
// semicolon ends the number, so text that follows cannot be read as more digits.
void append_number(text_buffer &out, char tag, uint64_t v) {
	char b[32];
	int n = std::snprintf(b, sizeof(b), "%c%" PRIu64 ";", tag, v);
	out.append(b, static_cast<size_t>(n));
}

// Writes the tag, the length, a colon and then the text: tag 's' and "foo" give "s3:foo". The
// length keeps neighbours apart, since "ab","c" and "a","bc" would otherwise run together as the
// same bytes. Lowering ASCII letters does not change the length, so it is counted first.
void append_counted(text_buffer &out, char tag, const char *s, bool lower) {
	char b[32];
	int n = std::snprintf(b, sizeof(b), "%c%zu:", tag, std::strlen(s));
	out.append(b, static_cast<size_t>(n));
	if (lower)
		append_lower(out, s);
	else
		out.append(s);
}

// Turns a value into text such that two values count as equal exactly when their texts have the
// same bytes. It keeps no state between calls and only appends to 'out'. A failed allocation is
// remembered in 'out', so callers test failed() once, after the whole value is written.
class canonizer {
      public:
	explicit canonizer(oru_mem *mctx) : mctx_(mctx) {}
	/* 'holder' is the flags of the clause or tuple field that holds the value
	 * (C_UNORDERED, C_KEYWORD), 0 for a list element. */
	void value(const cfg_type *type, const cfg_obj *v, uint16_t holder, text_buffer &out);
	/* The repetitions of a clause, or a list that is a set: sorted. */
	void sorted(const cfg_type *elem, const cfg_obj *list, bool aml, text_buffer &out);

      private:
	void aml_element(const cfg_obj *e, text_buffer &out);
	void map(const cfg_obj *m, text_buffer &out);
	oru_mem *mctx_;
};

// Writes one element of an access list, calling itself for nested lists and for what a negation
// holds. Each form has its own mark, so an address, a named list, a key and a nested list cannot
// give equal texts by chance.
void canonizer::aml_element(const cfg_obj *e, text_buffer &out) {
	switch (e->kind()) {
	case OBJ_NETPREFIX:
		out.append("a");
		cfg_print(e, 0, text_buffer::sink, &out);
		out.append(";");
		return;
	case OBJ_STRING: {
		const char *s = cfg_obj_asstring(e);
		// A name found in the table of built-in lists gets the tag 'B' instead of 's'.
		bool builtin = dns_acl_builtin_find(s) != nullptr;
		/* Access lists are named without regard to case. */
		append_counted(out, builtin ? 'B' : 's', s, true);
		return;
	}
	case OBJ_LIST:
		out.append("[");
		for (const cfg_listelt *x = cfg_list_first(e); x != nullptr; x = cfg_list_next(x))
			aml_element(list_value(x), out);
		out.append("]");
		return;
	case OBJ_TUPLE: {
		const obj_tuple *t = as_tuple(e);
		if (t->type() == &aml_key_type) {
			char key[ZONE_KEY_SIZE];
			// The key's name is formatted as a lowercased domain name, so two spellings of one key
			// give one text.
			format_zone_name(t->fields()[0], true, key, sizeof(key));
			append_counted(out, 'K', key, false);
		} else {
			// A tuple that is not a key is taken as a negation: '!' and then the text of the
			// element in its first field.
			out.append("!");
			aml_element(t->fields()[0], out);
		}
		return;
	}
	default:
		out.append("?");
		return;
	}
}

// Writes the texts of all elements into one buffer, sorts indexes to them and copies them out
// between '<' and '>'. Elements "u3;" and "u20;" come out as "<u20;u3;>" in either input order.
// The order is by bytes, not by number, which is enough because both sides are sorted alike.
// Duplicates stay, so a value given twice differs from one given once.
void canonizer::sorted(const cfg_type *elem, const cfg_obj *list, bool aml, text_buffer &out) {
	text_buffer all(mctx_);
	oru_mem_array<size_t> starts(mctx_);
	for (const cfg_listelt *e = cfg_list_first(list); e != nullptr; e = cfg_list_next(e)) {
		// The offset is noted before the element is written. With the end offset pushed after the
		// loop, text i runs from starts[i] to starts[i + 1], for the last element too.
		if (!starts.push(all.size())) {
			out.fail();
			return;
		}
		if (aml)
			aml_element(list_value(e), all);
		else
			value(elem, list_value(e), 0, all);
	}
	if (all.failed() || !starts.push(all.size())) {
		out.fail();
		return;
	}
	size_t n = starts.size() - 1;
	oru_mem_array<uint32_t> order(mctx_);
	// With the room reserved here, the pushes below need no check of their own.
	if (!order.reserve(n + 1)) {
		out.fail();
		return;
	}
	for (size_t i = 0; i < n; i++)
		order.push(static_cast<uint32_t>(i));
	// Taken only once the buffer is complete, since appending to it could move the text.
	const char *base = all.c_str();
	std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
		size_t la = starts[a + 1] - starts[a], lb = starts[b + 1] - starts[b];
		int c = std::memcmp(base + starts[a], base + starts[b], la < lb ? la : lb);
		// When one text is the beginning of the other, the shorter goes first. Equal texts compare
		// as not less, which std::sort requires.
		return c != 0 ? c < 0 : la < lb;
	});
	out.append("<");
	for (uint32_t i : order)
		out.append(base + starts[i], starts[i + 1] - starts[i]);
	out.append(">");
}

// Writes a block as its name, if it has one, and then each clause as its row number and value, all
// in braces. The layout of the source and the order its clauses were written in leave no trace.
void canonizer::map(const cfg_obj *mo, text_buffer &out) {
	const obj_map *m = as_map(mo);
	out.append("{");
	if (const cfg_obj *name = m->name()) {
		if (name->kind() == OBJ_STRING) {
			append_counted(out, 'n', cfg_obj_asstring(name), false);
		} else {
			out.append("n");
			cfg_print(name, 0, text_buffer::sink, &out);
			out.append(";");
		}
	}
	/* Clauses in the order of the grammar's rows. */
	uint16_t order[BLOCK_ROWS_MAX];
	// The count is capped at the size of 'order', so the fill below stays inside the array.
	uint32_t count = m->count() < BLOCK_ROWS_MAX ? m->count() : BLOCK_ROWS_MAX;
	for (uint32_t i = 0; i < count; i++)
		order[i] = static_cast<uint16_t>(i);
	const uint16_t *rows = m->rows();
	std::sort(order, order + count, [&](uint16_t a, uint16_t b) { return rows[a] < rows[b]; });
	for (uint32_t k = 0; k < count; k++) {
		uint16_t i = order[k];
		const cfg_clause &row = m->block()->rows[rows[i]];
		// The row number says which clause the value belongs to: "r3;u5;" and "r4;u5;" differ
		// although both clauses hold 5.
		append_number(out, 'r', rows[i]);
		if ((row.flags & C_MULTI) != 0)
			sorted(row.type, m->values()[i], false, out);
		else
			value(row.type, m->values()[i], row.flags, out);
	}
	out.append("}");
}

// Picks the form by the kind of object found in the tree, and uses the type only for what the
// object can't tell, such as whether a string is a keyword. 'holder' applies to this value alone:
// list elements get 0 and tuple fields get the flags of their own field.
void canonizer::value(const cfg_type *type, const cfg_obj *v, uint16_t holder, text_buffer &out) {
	if (v == nullptr) {
		// A missing value and a void one are written the same way, so they compare as equal.
		out.append("~");
		return;
	}
	type = resolve(type, v);
	switch (v->kind()) {
	case OBJ_VOID:
		out.append("~");
		return;
	case OBJ_STRING: {
		// Case is dropped only where the grammar says it has no meaning: a TK_SIZE string "10M"
		// becomes "s3:10m", while a plain string keeps its letters as written.
		bool lower =
		    (type != nullptr && (type->kind == TK_ENUM || type->kind == TK_SIZE)) ||
		    (holder & C_KEYWORD) != 0;
		append_counted(out, 's', as_string(v)->text(), lower);
		return;
	}
	case OBJ_KEYWORD:
		append_counted(out, 'k', as_string(v)->text(), true);
		return;
	case OBJ_UINT32:
		// The two widths have separate tags, so 5 read as 32 bits ("u5;") does not equal 5 read as
		// 64 bits ("U5;").
		append_number(out, 'u', cfg_obj_asuint32(v));
		return;
	case OBJ_UINT64:
		append_number(out, 'U', cfg_obj_asuint64(v));
		return;
	case OBJ_BOOLEAN:
		out.append(cfg_obj_asboolean(v) ? "b1;" : "b0;");
		return;
	case OBJ_SOCKADDR:
	case OBJ_NETPREFIX:
		out.append("a");
		cfg_print(v, 0, text_buffer::sink, &out);
		// The flag is added to the printed address, so a wildcard differs from the same address
		// without the flag.
		if (v->kind() == OBJ_SOCKADDR && (as_sockaddr(v)->flags & FLAG_WILDCARD) != 0)
			out.append("*");
		out.append(";");
		return;
	case OBJ_MAP:
		map(v, out);
		return;
	case OBJ_LIST: {
		// Without a resolved type there is no element type to follow, so the elements are written
		// as access list elements, which need none.
		bool aml = type == nullptr || type->kind == TK_AML;
		if ((holder & C_UNORDERED) != 0) {
			sorted(aml ? nullptr : type->elem, v, aml, out);
			return;
		}
		// Here order has meaning: elements are written as they come, in square brackets, so
		// swapping two different ones changes the text.
		out.append("[");
		for (const cfg_listelt *e = cfg_list_first(v); e != nullptr; e = cfg_list_next(e)) {
			if (aml)
				aml_element(list_value(e), out);
			else
				value(type->elem, list_value(e), 0, out);
		}
		out.append("]");
		return;
	}
	case OBJ_TUPLE: {
		const obj_tuple *t = as_tuple(v);
		// Access list tuples are known by their own type, whatever type the caller passed, and
		// take the same form here as inside a list.
		if (t->type() == &aml_key_type || t->type() == &aml_negated_type) {
			aml_element(v, out);
			return;
		}
		// Fields are walked by the type the tuple itself carries, so names, flags and values line
		// up by index.
		const cfg_type *tt = t->type();
		out.append("(");
		for (size_t i = 0; i < tt->fields.size(); i++) {
			const cfg_field &f = tt->fields[i];
			// The class of a zone or view goes through format_class(), so it is compared by its
			// mnemonic and not by the object that holds it.
			if (std::strcmp(f.name, "class") == 0 && is_zone_or_view(tt)) {
				char cls[16];
				format_class(t->fields()[i], cls, sizeof(cls));
				append_counted(out, 'c', cls, false);
				continue;
			}
			value(f.type, t->fields()[i], f.flags, out);
		}
		out.append(")");
		return;
	}
	}
}

/* ---- the walk ------------------------------------------------------------ */

/* A statement of the old tree known by its name. */
struct indexed {
	const cfg_obj *elem;
	// Offsets into the index's key buffer, not pointers, because the buffer may move as more keys
	// are added.
	size_t key_start, key_length;
	// Set by the caller that accepts an entry; find() itself only reads it.
	bool matched;
};

/* The old tree's statements of one keyed clause, by key. */
class statement_index {
      public:
	// An open-addressed hash table used in steps: add() every statement, build() once, then
	// find(). Entries keep the order they were added in, so walking them by index follows the
	// source tree.
	explicit statement_index(oru_mem *mctx) : keys_(mctx), entries_(mctx), slots_(mctx) {}
	bool add(const char *key, const cfg_obj *elem) {
		size_t len = std::strlen(key);
		// The start is the buffer's size before the append, which is where the new key will lie.
		indexed e{elem, keys_.size(), len, false};
		keys_.append(key, len);
		return !keys_.failed() && entries_.push(e);
	}
	bool build() {
		size_t n = entries_.size();
		// The size is a power of two, so size - 1 works as a mask, and at least twice the number
		// of entries, so a probe reaches an empty slot. For 20 entries it grows from 16 to 32 to
		// 64, because 32 is still below 40.
		size_t size = 16;
		while (size < n * 2)
			size *= 2;
		if (!slots_.reserve(size)) return false;
		for (size_t i = 0; i < size; i++)
			slots_.push(0);
		mask_ = size - 1;
		for (size_t i = 0; i < n; i++) {
			const indexed &e = entries_[i];
			// Insertion stops only at an empty slot, without comparing keys, so statements with
			// the same key each get a slot of their own.
			size_t s = oru_probe(hash_text(keys_.c_str() + e.key_start, e.key_length),
			                     mask_, [&](size_t at) { return slots_[at] == 0; });
			// Slots hold the entry's index plus one, which leaves 0 to mean empty.
			slots_[s] = static_cast<uint32_t>(i + 1);
		}
		return true;
	}
	// Probes until it meets an empty slot or an entry with this key that is not matched yet.
	// Skipping matched ones pairs duplicates one to one: with "a" stored twice, a third lookup
	// finds nothing, provided the caller set 'matched' after each of the first two.
	indexed *find(const char *key) {
		if (slots_.size() == 0) return nullptr;
		size_t len = std::strlen(key);
		uint32_t at = slots_[oru_probe(hash_text(key, len), mask_, [&](size_t s) {
			uint32_t here = slots_[s];
			if (here == 0) return true;
			const indexed &e = entries_[here - 1];
			return e.key_length == len &&
			       std::memcmp(keys_.c_str() + e.key_start, key, len) == 0 &&
			       !e.matched;
		})];
		return at == 0 ? nullptr : &entries_[at - 1];
	}
	size_t size() const { return entries_.size(); }
	indexed &operator[](size_t i) { return entries_[i]; }

      private:
	text_buffer keys_;
	oru_mem_array<indexed> entries_;
	oru_mem_array<uint32_t> slots_;
	size_t mask_ = 0;
};

struct pair_of {
	const cfg_obj *old_elem, *new_elem;
};

// Walks the two trees and hands each difference to the callback. scope() pairs statements,
// statement_pair() opens a pair, clauses() and multiset() find what differs, and emit() reports
// it. The text buffers are shared by all calls to save allocations, so their content lasts only
// until the next use. Once nomem_ is set it stays set, and the loops stop on it.
class differ {
      public:
	differ(oru_mem *mctx, cfg_changefn fn, void *closure)
	    : mctx_(mctx), fn_(fn), closure_(closure), canon_(mctx), a_(mctx), b_(mctx),
	      old_text_(mctx), new_text_(mctx), old_json_(mctx), new_json_(mctx), path_(mctx) {}

	// 'view' is null at the top level. The two classes are those of the enclosing scope in each
	// tree and are used when the keys of zones are made.
	void scope(const cfg_obj *old_map, const cfg_obj *new_map, const char *view,
	           const char *vclass_old, const char *vclass_new);
	bool failed() const { return nomem_; }
	size_t count() const { return count_; }

      private:
	// Says where a change lies. The strings are borrowed: 'name' often points into a key buffer on
	// the caller's stack, so a context must not outlive that buffer.
	struct context {
		const char *statement;
		const char *name;
		const char *view;
		const char *vclass;
	};

	bool same(const cfg_type *type, const cfg_obj *a, const cfg_obj *b, uint16_t holder);
	void emit(int kind, const context &c, const char *clause, const cfg_block *block,
	          const cfg_clause *row, bool element, const cfg_obj *old_v, const cfg_obj *new_v,
	          const cfg_type *field_type = nullptr, const char *zone_type = nullptr);
	/* The context of a statement of 'row': its key as its name when it is
	 * known by one (written into 'key'), "_default" as the view of a zone
	 * outside views. */
	context statement_context(const cfg_block *block, const cfg_clause &row,
	                          const cfg_obj *elem, const char *view, const char *vclass,
	                          char (&key)[ZONE_KEY_SIZE]);
	void emit_statement(int kind, const cfg_block *block, const cfg_clause &row,
	                    const cfg_obj *elem, const char *view, const char *vclass);
	void emit_zones_of_view(int kind, const cfg_obj *view);
	void key_of(const cfg_clause &row, const cfg_obj *elem, const char *vclass, bool downcase,
	            char *buf, size_t size);
	void clauses(const context &c, const cfg_obj *old_map, const cfg_obj *new_map,
	             bool skip_statements);
	void multiset(const context &c, const cfg_block *block, const cfg_clause &row,
	              const cfg_obj *old_list, const cfg_obj *new_list, bool statements,
	              int only_kind);
	void statement_pair(const cfg_block *block, const cfg_clause &row, const cfg_obj *old_elem,
	                    const cfg_obj *new_elem, const char *view, const char *vclass_old,
	                    const char *vclass_new);

	oru_mem *mctx_;
	cfg_changefn fn_;
	void *closure_;
	canonizer canon_;
	// Scratch for canonical texts. statement_index::add() copies its key, so multiset() can reuse
	// a_ for each element.
	text_buffer a_, b_;
	// path_ holds the names of the clauses being compared, outermost first, with spaces between.
	// It grows and shrinks as clauses() calls itself.
	text_buffer old_text_, new_text_, old_json_, new_json_, path_;
	size_t count_ = 0;
	bool nomem_ = false;
};

// Settles numbers, booleans and plain strings directly and builds canonical texts only for the
// rest, which spares most simple clauses the cost. Values of different kinds are never equal.
bool differ::same(const cfg_type *type, const cfg_obj *a, const cfg_obj *b, uint16_t holder) {
	// Two missing values are the same; a missing one and a present one are not.
	if (a == nullptr || b == nullptr) return a == b;
	type = resolve(type, a);
	if (a->kind() != b->kind()) return false;
	switch (a->kind()) {
	case OBJ_STRING:
		// Keywords leave the switch, so that the canonical text compares them without regard to
		// case.
		if (type != nullptr && (type->kind == TK_ENUM || type->kind == TK_SIZE)) break;
		if ((holder & C_KEYWORD) != 0) break;
		return std::strcmp(as_string(a)->text(), as_string(b)->text()) == 0;
	case OBJ_UINT32:
	case OBJ_BOOLEAN:
		return cfg_obj_asuint32(a) == cfg_obj_asuint32(b) &&
		       cfg_obj_asboolean(a) == cfg_obj_asboolean(b);
	case OBJ_UINT64:
		return cfg_obj_asuint64(a) == cfg_obj_asuint64(b);
	case OBJ_VOID:
		return true;
	default:
		break;
	}
	a_.clear();
	b_.clear();
	canon_.value(type, a, holder, a_);
	canon_.value(type, b, holder, b_);
	// Calling the values equal keeps a change that was not proven from being reported; nomem_ then
	// makes the whole comparison fail.
	if (a_.failed() || b_.failed()) {
		nomem_ = true;
		return true;
	}
	return a_.size() == b_.size() && std::memcmp(a_.c_str(), b_.c_str(), a_.size()) == 0;
}

// Counts a change, renders both sides as text and JSON and calls the callback. The strings it
// passes lie in the differ's own buffers, which the next change overwrites, so a callback must
// copy what it wants to keep.
void differ::emit(int kind, const context &c, const char *clause, const cfg_block *block,
                  const cfg_clause *row, bool element, const cfg_obj *old_v, const cfg_obj *new_v,
                  const cfg_type *field_type, const char *zone_type) {
	count_++;
	// Counting comes first, so a caller without a callback still gets the number of changes,
	// without the cost of rendering.
	if (fn_ == nullptr) return;
	old_text_.clear();
	new_text_.clear();
	old_json_.clear();
	new_json_.clear();
	// A field of a tuple is printed by its own type, anything else by the type of its row.
	const cfg_type *type = field_type != nullptr ? field_type : row->type;
	// The text of a secret clause is replaced by a fixed mask. When such a clause changes, the old
	// and the new text are therefore the same, and the change itself is the only news.
	bool secret = field_type == nullptr && !element && (row->flags & C_SECRET) != 0;
	auto render = [&](const cfg_obj *v, text_buffer &text, text_buffer &json, const char *vc) {
		if (v == nullptr) return;
		if (secret)
			text.append("\"****\"");
		else
			print_value_line(type, v, CFG_PRINTER_XKEY, text_buffer::sink, &text);
		/* One line: the printer ends a block's clauses with "; ". */
		while (text.size() > 0 && text.c_str()[text.size() - 1] == ' ')
			text.truncate(text.size() - 1);
		if (field_type != nullptr)
			json_value(field_type, v, vc, CFG_PRINTER_XKEY | JSON_COMPACT,
			           text_buffer::sink, &json);
		else
			json_clause_value(block, *row, v, element, vc,
			                  CFG_PRINTER_XKEY | JSON_COMPACT, text_buffer::sink,
			                  &json);
	};
	render(old_v, old_text_, old_json_, c.vclass);
	render(new_v, new_text_, new_json_, c.vclass);
	if (old_text_.failed() || new_text_.failed() || old_json_.failed() || new_json_.failed()) {
		nomem_ = true;
		return;
	}
	cfg_change ch{};
	ch.kind = kind;
	ch.statement = c.statement;
	ch.name = c.name;
	ch.view = c.view;
	ch.clause = clause;
	// Null means that this side does not have the value, which differs from a value that prints as
	// an empty text.
	ch.old_text = old_v != nullptr ? old_text_.c_str() : nullptr;
	ch.new_text = new_v != nullptr ? new_text_.c_str() : nullptr;
	ch.old_json = old_v != nullptr ? old_json_.c_str() : nullptr;
	ch.new_json = new_v != nullptr ? new_json_.c_str() : nullptr;
	ch.old_obj = old_v;
	ch.new_obj = new_v;
	ch.zone_type = zone_type;
	fn_(closure_, &ch);
}

// The name in the result points into 'key', which the caller must keep for as long as it uses the
// context.
differ::context differ::statement_context(const cfg_block *block, const cfg_clause &row,
                                          const cfg_obj *elem, const char *view, const char *vclass,
                                          char (&key)[ZONE_KEY_SIZE]) {
	context c{row.name, nullptr, view, vclass};
	if (keyed_row(block, row)) {
		key_of(row, elem, vclass, false, key, sizeof(key));
		c.name = key;
	}
	if (view == nullptr && is_zone_type(row.type)) c.view = DEFAULT_VIEW;
	return c;
}

// Builds the name a statement is known by. With 'downcase' the result serves for matching; without
// it the name keeps its letters for the report, so "Example" matches "example" where the grammar
// allows it but is still shown as "Example".
void differ::key_of(const cfg_clause &row, const cfg_obj *elem, const char *vclass, bool downcase,
                    char *buf, size_t size) {
	if (is_zone_type(row.type)) {
		// A zone's key takes in the class as well as the name, so the class of the enclosing scope
		// is passed along.
		zone_key(elem, vclass, downcase, buf, size);
		return;
	}
	const cfg_obj *name = statement_name(elem);
	if (cfg_obj_isstring(name) && (row.flags & C_NAME_DOMAIN) != 0) {
		/* "k." and "K" name one key. */
		format_zone_name(name, downcase, buf, size);
		return;
	}
	if (cfg_obj_isstring(name)) {
		std::snprintf(buf, size, "%s", cfg_obj_asstring(name));
		if (downcase && (row.flags & C_NAME_NOCASE) != 0)
			for (char *p = buf; *p != '\0'; p++)
				*p = static_cast<char>(
				    oru_ascii_lower(static_cast<unsigned char>(*p)));
		return;
	}
	// A name that is not a string is printed, and the printed form is its key.
	text_buffer t(mctx_);
	cfg_print(name, 0, text_buffer::sink, &t);
	if (t.failed()) nomem_ = true;
	std::snprintf(buf, size, "%s", t.c_str());
}

void differ::emit_statement(int kind, const cfg_block *block, const cfg_clause &row,
                            const cfg_obj *elem, const char *view, const char *vclass) {
	// Holds the name that 'c' refers to, so it must stay in place until emit() returns.
	char key[ZONE_KEY_SIZE];
	context c = statement_context(block, row, elem, view, vclass, key);
	const char *zone_type = nullptr;
	const cfg_obj *type = nullptr;
	// The third field of a zone is its block. The type is looked up only when there is a callback
	// to receive it.
	if (fn_ != nullptr && is_zone_type(row.type) &&
	    cfg_map_get(as_tuple(elem)->fields()[2], "type", &type) == RESULT_SUCCESS &&
	    cfg_obj_isstring(type))
		zone_type = cfg_obj_asstring(type);
	bool added = kind == CFG_CHANGE_ADDED;
	// For a clause that can repeat, 'elem' is one repetition and not the whole list, which the
	// element argument tells emit().
	emit(kind, c, nullptr, block, &row, (row.flags & C_MULTI) != 0, added ? nullptr : elem,
	     added ? elem : nullptr, nullptr, zone_type);
}

/* The class mnemonic of a view tuple, "IN" when none is written. */
void view_class(const cfg_obj *view, char (&cls)[16]) {
	if (!format_class(as_tuple(view)->fields()[1], cls, sizeof(cls)))
		std::snprintf(cls, sizeof(cls), "IN");
}

// A view that only one tree has is reported as one change, followed by one for each zone in it: a
// view with two zones gives three changes. Its other statements show only in the view's own text.
void differ::emit_zones_of_view(int kind, const cfg_obj *view) {
	const cfg_obj *vmap = as_tuple(view)->fields()[2];
	const cfg_obj *zones = nullptr;
	if (cfg_map_get(vmap, "zone", &zones) != RESULT_SUCCESS) return;
	char cls[16];
	view_class(view, cls);
	const char *vname = cfg_obj_asstring(as_tuple(view)->fields()[0]);
	const cfg_block *block = as_map(vmap)->block();
	// The 4 is the length of "zone". The row is taken from the view's own block, since the zones
	// are printed by that block's grammar.
	int row = block_find(block, "zone", 4);
	if (row < 0) return;
	for (const cfg_listelt *e = cfg_list_first(zones); e != nullptr && !nomem_;
	     e = cfg_list_next(e))
		emit_statement(kind, block, block->rows[static_cast<size_t>(row)], list_value(e),
		               vname, cls);
}

/* The repetitions of a clause compared as sets: each value only one side
 * has is one change (of 'only_kind', or both kinds when 0). */
void differ::multiset(const context &c, const cfg_block *block, const cfg_clause &row,
                      const cfg_obj *old_list, const cfg_obj *new_list, bool statements,
                      int only_kind) {
	// Both lists are indexed by the canonical text of their elements. With old a, a, b and new a,
	// c, the first walk pairs one a and reports c as added; the second pairs one a and reports the
	// other a and b as removed.
	statement_index old_index(mctx_), new_index(mctx_);
	auto fill = [&](statement_index &index, const cfg_obj *list) {
		for (const cfg_listelt *e = cfg_list_first(list); e != nullptr;
		     e = cfg_list_next(e)) {
			a_.clear();
			canon_.value(row.type, list_value(e), row.flags, a_);
			if (a_.failed() || !index.add(a_.c_str(), list_value(e))) {
				nomem_ = true;
				return;
			}
		}
		if (!index.build()) nomem_ = true;
	};
	fill(old_index, old_list);
	fill(new_index, new_list);
	if (nomem_) return;
	auto walk = [&](statement_index &mine, statement_index &theirs, int kind) {
		for (size_t i = 0; i < mine.size() && !nomem_; i++) {
			a_.clear();
			canon_.value(row.type, mine[i].elem, row.flags, a_);
			if (a_.failed()) {
				nomem_ = true;
				return;
			}
			indexed *other = theirs.find(a_.c_str());
			if (other != nullptr) {
				other->matched = true;
				continue;
			}
			// The kind is tested only after the match, so an element both sides have is paired off
			// whichever kind was asked for.
			if (only_kind != 0 && only_kind != kind) continue;
			if (statements)
				emit_statement(kind, block, row, mine[i].elem, c.view, c.vclass);
			else
				emit(kind, c, path_.size() > 0 ? path_.c_str() : row.name, block,
				     &row, true,
				     kind == CFG_CHANGE_REMOVED ? mine[i].elem : nullptr,
				     kind == CFG_CHANGE_ADDED ? mine[i].elem : nullptr);
		}
	};
	walk(new_index, old_index, CFG_CHANGE_ADDED);
	for (size_t i = 0; i < old_index.size(); i++)
		old_index[i].matched = false;
	// The first walk marked entries of the old index only, so this one starts with every new entry
	// free to be matched.
	walk(old_index, new_index, CFG_CHANGE_REMOVED);
}

/* The clauses of two blocks of one statement. With 'skip_statements' (a
 * view's block) the statements in it are left to the view's scope. */
void differ::clauses(const context &c, const cfg_obj *old_map, const cfg_obj *new_map,
                     bool skip_statements) {
	const obj_map *om = as_map(old_map);
	const obj_map *nm = as_map(new_map);
	const cfg_block *block = nm->block();
	// The length of the path on entry. Each clause cuts the path back to it before adding its own
	// name, so a clause "b" inside "a" is reported as "a b" and leaves nothing behind for its
	// neighbour.
	size_t prefix = path_.size();
	auto one = [&](const cfg_clause &row, const cfg_obj *ov, const cfg_obj *nv) {
		if (skip_statements && statement_row(block, row)) return;
		path_.truncate(prefix);
		if (prefix > 0) path_.append(" ");
		path_.append(row.name);
		if (path_.failed()) {
			nomem_ = true;
			return;
		}
		if ((row.flags & C_MULTI) != 0) {
			multiset(c, block, row, ov, nv, false, 0);
			return;
		}
		if (ov == nullptr) {
			emit(CFG_CHANGE_ADDED, c, path_.c_str(), block, &row, false, nullptr, nv);
		} else if (nv == nullptr) {
			emit(CFG_CHANGE_REMOVED, c, path_.c_str(), block, &row, false, ov, nullptr);
		} else if (row.type->kind == TK_MAP && cfg_obj_ismap(ov) && cfg_obj_ismap(nv)) {
			// A block both sides have is opened, so that the report names the inner clause that
			// differs. A block only one side has is reported whole, by the branches above.
			clauses(c, ov, nv, false);
		} else if (!same(row.type, ov, nv, row.flags)) {
			emit(CFG_CHANGE_CHANGED, c, path_.c_str(), block, &row, false, ov, nv);
		}
	};
	for (uint32_t i = 0; i < nm->count() && !nomem_; i++) {
		const cfg_clause &row = block->rows[nm->rows()[i]];
		// Stays null when the old block lacks the clause, and one() takes null as absent.
		const cfg_obj *ov = nullptr;
		cfg_map_get(old_map, row.treename, &ov);
		one(row, ov, nm->values()[i]);
	}
	for (uint32_t i = 0; i < om->count() && !nomem_; i++) {
		const cfg_clause &row = om->block()->rows[om->rows()[i]];
		const cfg_obj *nv = nullptr;
		// Clauses both blocks have were compared in the loop above; going on here keeps them from
		// being reported twice.
		if (cfg_map_get(new_map, row.treename, &nv) == RESULT_SUCCESS) continue;
		one(row, om->values()[i], nullptr);
	}
	// Gives the caller its own path back, which it needs when this was a nested block.
	path_.truncate(prefix);
}

void differ::statement_pair(const cfg_block *block, const cfg_clause &row, const cfg_obj *old_elem,
                            const cfg_obj *new_elem, const char *view, const char *vclass_old,
                            const char *vclass_new) {
	char key[ZONE_KEY_SIZE];
	// The context comes from the new element, so a statement whose name differs only in case is
	// reported as the new tree writes it.
	context c = statement_context(block, row, new_elem, view, vclass_new, key);
	bool keyed = c.name != nullptr;
	bool zone = is_zone_type(row.type);
	if (cfg_obj_ismap(new_elem) && cfg_obj_ismap(old_elem)) {
		// The statement is itself a block, so its clauses are compared directly.
		clauses(c, old_elem, new_elem, false);
		return;
	}
	if (!cfg_obj_istuple(new_elem) || !cfg_obj_istuple(old_elem)) {
		if (!same(row.type, old_elem, new_elem, row.flags))
			emit(CFG_CHANGE_CHANGED, c, nullptr, block, &row, true, old_elem, new_elem);
		return;
	}
	const obj_tuple *ot = as_tuple(old_elem);
	const obj_tuple *nt = as_tuple(new_elem);
	const cfg_type *tt = nt->type();
	// Zones and views share one layout: name, class and block, in fields 0, 1 and 2.
	if (is_zone_or_view(tt)) {
		bool is_view = !zone;
		if (is_view) {
			/* The view itself is the statement; its zones follow in its scope. */
			c.view = nullptr;
			c.vclass = "IN";
			// clauses() sees only the block, so the class of a view is compared here. It is not
			// part of a view's key: a view "a" that goes from IN to CH is still a pair and gives
			// one change of the clause "class". A view with no class written arrives as "IN", so
			// writing IN out changes nothing.
			if (std::strcmp(vclass_old, vclass_new) != 0) {
				count_++;
				if (fn_ != nullptr) {
					old_json_.clear();
					new_json_.clear();
					json_text(vclass_old, text_buffer::sink, &old_json_);
					json_text(vclass_new, text_buffer::sink, &new_json_);
					if (old_json_.failed() || new_json_.failed()) {
						nomem_ = true;
						return;
					}
					// Filled in by hand instead of through emit(), because the values are class
					// names held as text and not objects to print.
					cfg_change ch{};
					ch.kind = CFG_CHANGE_CHANGED;
					ch.statement = c.statement;
					ch.name = c.name;
					ch.clause = "class";
					ch.old_text = vclass_old;
					ch.new_text = vclass_new;
					ch.old_json = old_json_.c_str();
					ch.new_json = new_json_.c_str();
					ch.old_obj = old_elem;
					ch.new_obj = new_elem;
					fn_(closure_, &ch);
				}
			}
		}
		// For a view this compares only its plain clauses; the statements in it are matched by
		// name in the scope that follows.
		clauses(c, ot->fields()[2], nt->fields()[2], is_view);
		if (is_view)
			scope(ot->fields()[2], nt->fields()[2], c.name, vclass_old, vclass_new);
		return;
	}
	/* Other statements of fields: a name and one value compare as one; more
	 * fields each as a clause. */
	size_t first = keyed ? 1 : 0;
	bool single = tt->fields.size() == first + 1;
	for (size_t i = first; i < tt->fields.size() && !nomem_; i++) {
		const cfg_field &f = tt->fields[i];
		const cfg_obj *ov = ot->fields()[i];
		const cfg_obj *nv = nt->fields()[i];
		// A void field is one that was not written, so void against a value is an addition or a
		// removal rather than a change.
		bool ovoid = ov->kind() == OBJ_VOID, nvoid = nv->kind() == OBJ_VOID;
		if (ovoid && nvoid) continue;
		if (!ovoid && !nvoid && same(f.type, ov, nv, f.flags)) continue;
		int kind = ovoid   ? CFG_CHANGE_ADDED
		           : nvoid ? CFG_CHANGE_REMOVED
		                   : CFG_CHANGE_CHANGED;
		emit(kind, c, single ? nullptr : f.name, block, &row, false, ovoid ? nullptr : ov,
		     nvoid ? nullptr : nv, f.type);
	}
}

// Pairs the statements of one level and reports them in three passes: added, removed, changed. The
// first pass also collects the pairs the third one needs. A view both trees have leads back here
// through statement_pair(), with its block as the new level.
void differ::scope(const cfg_obj *old_map, const cfg_obj *new_map, const char *view,
                   const char *vclass_old, const char *vclass_new) {
	const obj_map *om = as_map(old_map);
	const obj_map *nm = as_map(new_map);
	const cfg_block *block = nm->block();
	/* The statement clauses of the scope: the new tree's in its order, then
	 * those only the old one has. */
	struct slot {
		// One statement clause with its value in each tree, null where a tree lacks it. The
		// pointers lead into the grammar and the trees; nothing is copied.
		const cfg_clause *row;
		const cfg_obj *ov, *nv;
	};
	oru_mem_array<slot> slots(mctx_);
	for (uint32_t i = 0; i < nm->count(); i++) {
		const cfg_clause &row = block->rows[nm->rows()[i]];
		// Plain clauses are left out here; for a view, statement_pair() has compared them before
		// it calls this.
		if (!statement_row(block, row)) continue;
		const cfg_obj *ov = nullptr;
		cfg_map_get(old_map, row.treename, &ov);
		if (!slots.push(slot{&row, ov, nm->values()[i]})) nomem_ = true;
	}
	for (uint32_t i = 0; i < om->count(); i++) {
		const cfg_clause &row = om->block()->rows[om->rows()[i]];
		if (!statement_row(block, row)) continue;
		const cfg_obj *nv = nullptr;
		if (cfg_map_get(new_map, row.treename, &nv) == RESULT_SUCCESS) continue;
		if (!slots.push(slot{&row, om->values()[i], nullptr})) nomem_ = true;
	}
	if (nomem_) return;

	/* Indexes of the old tree's statements known by name. */
	size_t n = slots.size();
	oru_mem_array<statement_index *> indexes(mctx_);
	oru_mem_array<oru_mem_array<pair_of> *> pairs(mctx_);
	bool ok = indexes.reserve(n + 1) && pairs.reserve(n + 1);
	for (size_t s = 0; ok && s < n; s++) {
		// Every slot starts out null. An entry that is not null later means that the row is keyed,
		// and it tells cleanup() what there is to free.
		indexes.push(nullptr);
		pairs.push(nullptr);
	}
	// The objects are built in place in memory from the context, so each needs its destructor
	// called and its memory given back with the size it was taken with. Once the arrays are
	// filled, every way out has to pass through here.
	auto cleanup = [&]() {
		for (size_t s = 0; s < indexes.size(); s++) {
			if (indexes[s] != nullptr) {
				indexes[s]->~statement_index();
				oru_mem_put(mctx_, indexes[s], sizeof(statement_index));
			}
			if (pairs[s] != nullptr) {
				pairs[s]->~oru_mem_array<pair_of>();
				oru_mem_put(mctx_, pairs[s], sizeof(oru_mem_array<pair_of>));
			}
		}
	};
	if (!ok) {
		nomem_ = true;
		cleanup();
		return;
	}
	char key[ZONE_KEY_SIZE];
	for (size_t s = 0; s < n && !nomem_; s++) {
		const cfg_clause &row = *slots[s].row;
		if (!keyed_row(block, row)) continue;
		void *ip = oru_mem_get(mctx_, sizeof(statement_index));
		void *pp = oru_mem_get(mctx_, sizeof(oru_mem_array<pair_of>));
		// Neither object has been built yet, so whichever block was obtained is handed straight
		// back.
		if (ip == nullptr || pp == nullptr) {
			if (ip != nullptr) oru_mem_put(mctx_, ip, sizeof(statement_index));
			if (pp != nullptr) oru_mem_put(mctx_, pp, sizeof(oru_mem_array<pair_of>));
			nomem_ = true;
			break;
		}
		indexes[s] = new (ip) statement_index(mctx_);
		pairs[s] = new (pp) oru_mem_array<pair_of>(mctx_);
		for (const cfg_listelt *e = cfg_list_first(slots[s].ov); e != nullptr;
		     e = cfg_list_next(e)) {
			// The old keys are made with the old tree's class and the new ones with the new
			// tree's, both lowercased where the row allows, so that the lookups below can meet.
			key_of(row, list_value(e), vclass_old, true, key, sizeof(key));
			if (!indexes[s]->add(key, list_value(e))) {
				nomem_ = true;
				break;
			}
		}
		if (!nomem_ && !indexes[s]->build()) nomem_ = true;
	}

	/* Statements added, and the pairs both trees have. */
	for (size_t s = 0; s < n && !nomem_; s++) {
		const cfg_clause &row = *slots[s].row;
		if (indexes[s] != nullptr) {
			for (const cfg_listelt *e = cfg_list_first(slots[s].nv);
			     e != nullptr && !nomem_; e = cfg_list_next(e)) {
				key_of(row, list_value(e), vclass_new, true, key, sizeof(key));
				indexed *found = indexes[s]->find(key);
				if (found != nullptr) {
					// Takes the old statement out of further lookups and keeps the removal pass
					// from reporting it. Its differences wait in 'pairs' until the removals have
					// been reported.
					found->matched = true;
					if (!pairs[s]->push(pair_of{found->elem, list_value(e)}))
						nomem_ = true;
					continue;
				}
				emit_statement(CFG_CHANGE_ADDED, block, row, list_value(e), view,
				               vclass_new);
				if (is_zone_or_view(row.type) && !is_zone_type(row.type))
					emit_zones_of_view(CFG_CHANGE_ADDED, list_value(e));
			}
		} else if ((row.flags & C_MULTI) != 0) {
			// Repeated statements without a name have only their content to be known by. One that
			// was edited therefore shows as an addition in this pass and a removal in the next,
			// never as a change.
			context c{row.name, nullptr, view, vclass_new};
			multiset(c, block, row, slots[s].ov, slots[s].nv, true, CFG_CHANGE_ADDED);
		} else if (slots[s].ov == nullptr) {
			emit_statement(CFG_CHANGE_ADDED, block, row, slots[s].nv, view, vclass_new);
		}
	}
	/* Statements removed. */
	for (size_t s = 0; s < n && !nomem_; s++) {
		const cfg_clause &row = *slots[s].row;
		if (indexes[s] != nullptr) {
			for (size_t i = 0; i < indexes[s]->size() && !nomem_; i++) {
				// What no new statement claimed exists only in the old tree. The index keeps
				// insertion order, so removals come in the old tree's order.
				if ((*indexes[s])[i].matched) continue;
				const cfg_obj *elem = (*indexes[s])[i].elem;
				emit_statement(CFG_CHANGE_REMOVED, block, row, elem, view,
				               vclass_old);
				if (is_zone_or_view(row.type) && !is_zone_type(row.type))
					emit_zones_of_view(CFG_CHANGE_REMOVED, elem);
			}
		} else if ((row.flags & C_MULTI) != 0) {
			context c{row.name, nullptr, view, vclass_old};
			multiset(c, block, row, slots[s].ov, slots[s].nv, true, CFG_CHANGE_REMOVED);
		} else if (slots[s].nv == nullptr) {
			emit_statement(CFG_CHANGE_REMOVED, block, row, slots[s].ov, view,
			               vclass_old);
		}
	}
	/* What changed in the statements both have. */
	for (size_t s = 0; s < n && !nomem_; s++) {
		const cfg_clause &row = *slots[s].row;
		if (indexes[s] != nullptr) {
			for (size_t i = 0; i < pairs[s]->size() && !nomem_; i++) {
				const pair_of &p = (*pairs[s])[i];
				char oc[16], nc[16];
				// Copies, because a view replaces the classes of the scope with its own, while the
				// next pair must again start from those of the scope.
				std::snprintf(oc, sizeof(oc), "%s", vclass_old);
				std::snprintf(nc, sizeof(nc), "%s", vclass_new);
				if (is_zone_or_view(row.type) && !is_zone_type(row.type)) {
					view_class(p.old_elem, oc);
					view_class(p.new_elem, nc);
				}
				statement_pair(block, row, p.old_elem, p.new_elem, view, oc, nc);
			}
		} else if ((row.flags & C_MULTI) == 0 && slots[s].ov != nullptr &&
		           slots[s].nv != nullptr) {
			statement_pair(block, row, slots[s].ov, slots[s].nv, view, vclass_old,
			               vclass_new);
		}
	}
	// Reached after an allocation failure too, since the loops above end on nomem_ instead of
	// returning.
	cleanup();
}

} // namespace

// Compares two complete trees and returns the number of changes through 'changes', which may be
// null. With a null 'fn' it only counts. The callback runs during the walk, so it may have been
// given changes before RESULT_NOMEMORY comes back.
extern "C" oru_result cfg_diff(const cfg_obj *old_tree, const cfg_obj *new_tree, oru_mem *mctx,
                               cfg_changefn fn, void *closure, size_t *changes) {
	auto whole = [](const cfg_obj *t) {
		// Only a tree whose block is the grammar's top level is accepted; a single view or zone
		// block is refused.
		return t != nullptr && t->kind() == OBJ_MAP && as_map(t)->block() == &top_block;
	};
	// Set to zero before any check, so a failed call leaves 0 and not a partial count.
	if (changes != nullptr) *changes = 0;
	if (!whole(old_tree) || !whole(new_tree) || mctx == nullptr) return RESULT_FAILURE;
	differ d(mctx, fn, closure);
	// The top level belongs to no view, and its zones start from class IN in both trees.
	d.scope(old_tree, new_tree, nullptr, "IN", "IN");
	if (d.failed()) return RESULT_NOMEMORY;
	if (changes != nullptr) *changes = d.count();
	return RESULT_SUCCESS;
}
