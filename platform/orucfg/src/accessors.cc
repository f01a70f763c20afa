/*
 * The accessors of the tree. All are total: a null object, or one of another
 * kind, gives null or the documented absent answer.
 *
 * cfg_map_get is on the checks' hot path (dozens of lookups per zone), so a
 * map keeps its clauses as row numbers and values: a lookup compares the
 * name's first bytes with those of the rows present (kept in the grammar),
 * confirms with one string comparison, and uses an index for large maps.
 */
#include <cstring>

#include <oru/hash.h>

#include "grammar.h"
#include "list_element.h"
#include "tree.h"

using namespace orucfg;

namespace orucfg {

constexpr cfg_obj void_object{0, OBJ_VOID};

const cfg_obj *list_element(const cfg_obj *list, unsigned int i) {
	if (!is_kind(list, OBJ_LIST) || i >= as_list(list)->count()) return nullptr;
	return list_at(as_list(list), i);
}

void netprefix_to_netaddr(const obj_netprefix *p, oru_netaddr *na) {
	std::memset(na, 0, sizeof(*na));
	na->family = p->family;
	if (p->family == AF_INET)
		std::memcpy(&na->type.in, p->addr, 4);
	else
		std::memcpy(&na->type.in6, p->addr, 16);
	na->zone = p->zone;
}

} // namespace orucfg

namespace {

const oru_sockaddr zero_sockaddr{};

/* Two names whose heads are equal: equal when the rest is (the head holds
 * the first four bytes, or the whole of a shorter name). */
inline bool same_rest(const char *a, const char *b) {
	for (int i = 0; i < 4; i++)
		if (a[i] == '\0') return true;
	a += 4;
	b += 4;
	while (*a == *b) {
		if (*a == '\0') return true;
		a++;
		b++;
	}
	return false;
}

/* A map with many clauses: its index, keyed by name_key. */
[[gnu::noinline]] oru_result map_get_indexed(const obj_map *m, const char *name,
                                             const cfg_obj **obj) {
	const cfg_clause *rows = m->block()->rows.data();
	const uint16_t *slots = m->rows();
	size_t len = std::strlen(name);
	uint64_t key = name_key_n(name, len);
	const uint16_t *index = m->index();
	uint32_t mask = m->index_mask();
	uint16_t found = index[oru_probe(map_hash(key), mask, [&](size_t i) {
		if (index[i] == 0) return true;
		const cfg_clause &row = rows[slots[index[i] - 1u]];
		return row.key == key &&
		       (row.treename == name || std::memcmp(row.treename, name, len + 1) == 0);
	})];
	if (found == 0) return RESULT_NOTFOUND;
	if (obj != nullptr) *obj = m->values()[found - 1u];
	return RESULT_SUCCESS;
}

} // namespace

extern "C" {

oru_result cfg_map_get(const cfg_obj *map, const char *name, const cfg_obj **obj) {
	if (!is_kind(map, OBJ_MAP) || name == nullptr) return RESULT_NOTFOUND;
	const obj_map *m = as_map(map);
	uint32_t n = m->count();
	if (n > MAP_SCAN_MAX) [[unlikely]]
		return map_get_indexed(m, name, obj);
	/* Few clauses: the same first bytes, then the same literal or the same
	 * rest. */
	const cfg_clause *rows = m->block()->rows.data();
	const uint16_t *slots = m->rows();
	uint32_t head = name_head(name);
	for (uint32_t i = 0; i < n; i++) {
		const cfg_clause &row = rows[slots[i]];
		if (row.head != head) continue;
		if (row.treename == name || same_rest(row.treename, name)) {
			if (obj != nullptr) *obj = m->values()[i];
			return RESULT_SUCCESS;
		}
	}
	return RESULT_NOTFOUND;
}

const cfg_obj *cfg_map_getname(const cfg_obj *map) {
	if (!is_kind(map, OBJ_MAP)) return nullptr;
	return as_map(map)->name();
}

bool cfg_map_unread(const cfg_obj *map) {
	return is_kind(map, OBJ_MAP) && as_map(map)->unread();
}

bool cfg_map_incomplete(const cfg_obj *map) {
	return is_kind(map, OBJ_MAP) && as_map(map)->incomplete();
}

const cfg_obj *cfg_tuple_get(const cfg_obj *tuple, const char *name) {
	if (!is_kind(tuple, OBJ_TUPLE) || name == nullptr) return nullptr;
	const obj_tuple *t = as_tuple(tuple);
	obj_refs fields = t->fields();
	const cfg_type *type = t->type();
	for (size_t i = 0; i < type->fields.size(); i++) {
		const char *fname = type->fields[i].name;
		/* The first byte tells most field names apart without a call. */
		if (fname == name || (fname[0] == name[0] && std::strcmp(fname, name) == 0))
			return fields[i];
	}
	return nullptr;
}

const cfg_listelt *cfg_list_first(const cfg_obj *list) {
	if (!is_kind(list, OBJ_LIST)) return nullptr;
	return as_list(list)->first();
}

const cfg_listelt *cfg_list_next(const cfg_listelt *elt) {
	return elt != nullptr ? list_next(elt) : nullptr;
}

const cfg_obj *cfg_listelt_value(const cfg_listelt *elt) {
	return elt != nullptr ? list_value(elt) : nullptr;
}

unsigned int cfg_list_length(const cfg_obj *list) {
	return is_kind(list, OBJ_LIST) ? as_list(list)->count() : 0;
}

bool cfg_obj_ismap(const cfg_obj *obj) {
	return is_kind(obj, OBJ_MAP);
}
bool cfg_obj_istuple(const cfg_obj *obj) {
	return is_kind(obj, OBJ_TUPLE);
}
bool cfg_obj_islist(const cfg_obj *obj) {
	return is_kind(obj, OBJ_LIST);
}
bool cfg_obj_isstring(const cfg_obj *obj) {
	return is_kind(obj, OBJ_STRING);
}
bool cfg_obj_isuint32(const cfg_obj *obj) {
	return is_kind(obj, OBJ_UINT32);
}
bool cfg_obj_isuint64(const cfg_obj *obj) {
	return is_kind(obj, OBJ_UINT64);
}
bool cfg_obj_isboolean(const cfg_obj *obj) {
	return is_kind(obj, OBJ_BOOLEAN);
}
bool cfg_obj_issockaddr(const cfg_obj *obj) {
	return is_kind(obj, OBJ_SOCKADDR);
}
bool cfg_obj_isnetprefix(const cfg_obj *obj) {
	return is_kind(obj, OBJ_NETPREFIX);
}
bool cfg_obj_isvoid(const cfg_obj *obj) {
	return is_kind(obj, OBJ_VOID);
}

const char *cfg_obj_asstring(const cfg_obj *obj) {
	return is_kind(obj, OBJ_STRING) ? as_string(obj)->text() : "";
}

uint32_t cfg_obj_asuint32(const cfg_obj *obj) {
	return is_kind(obj, OBJ_UINT32) ? as_scalar(obj)->value : 0;
}

uint64_t cfg_obj_asuint64(const cfg_obj *obj) {
	return is_kind(obj, OBJ_UINT64) ? as_uint64(obj)->value() : 0;
}

bool cfg_obj_asboolean(const cfg_obj *obj) {
	return is_kind(obj, OBJ_BOOLEAN) && as_scalar(obj)->value != 0;
}

const oru_sockaddr *cfg_obj_assockaddr(const cfg_obj *obj) {
	return is_kind(obj, OBJ_SOCKADDR) ? &as_sockaddr(obj)->sa : &zero_sockaddr;
}

void cfg_obj_asnetprefix(const cfg_obj *obj, oru_netaddr *netaddr, unsigned int *prefixlen) {
	if (!is_kind(obj, OBJ_NETPREFIX)) {
		if (netaddr != nullptr) std::memset(netaddr, 0, sizeof(*netaddr));
		if (prefixlen != nullptr) *prefixlen = 0;
		return;
	}
	const obj_netprefix *p = as_netprefix(obj);
	if (netaddr != nullptr) netprefix_to_netaddr(p, netaddr);
	if (prefixlen != nullptr) *prefixlen = p->prefixlen;
}

const char *cfg_obj_file(const cfg_obj *obj) {
	return obj != nullptr ? obj->file() : nullptr;
}
unsigned int cfg_obj_line(const cfg_obj *obj) {
	return obj != nullptr ? obj->line : 0;
}
unsigned int cfg_obj_column(const cfg_obj *obj) {
	return obj != nullptr ? obj->column() : 0;
}

} // extern "C"
