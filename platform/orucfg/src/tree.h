/*
 * The layout of configuration objects in the tree arena.
 *
 * Every object starts with a 16-byte header (file name, line, kind and
 * column); its value follows in a body whose shape the kind decides. The
 * parser builds objects once and never writes them afterwards, so readers on
 * several threads need no locking.
 */
#ifndef ORUCFG_TREE_H
#define ORUCFG_TREE_H 1

#include <cstdint>
#include <cstring>

#include <oru/net.h>
#include <orucfg/cfg.h>

namespace orucfg {

struct cfg_type;
struct cfg_block;

enum obj_kind : uint8_t {
	OBJ_VOID,
	OBJ_STRING,
	OBJ_UINT32,
	OBJ_UINT64,
	OBJ_BOOLEAN,
	OBJ_SOCKADDR,
	OBJ_NETPREFIX,
	OBJ_MAP,
	OBJ_TUPLE,
	OBJ_LIST,
	/* A bare keyword that is deliberately not a string (server-id
	 * hostname, pid-file none): the text is kept for printing only. */
	OBJ_KEYWORD,
};

/* Columns beyond this are stored as 0 ("unknown"). */
inline constexpr uint32_t COLUMN_MAX = 0xffffffu;

/* Flags of numbers, sizes and addresses, so the printer writes them back
 * in the notation they were written in. */
enum obj_flag : uint8_t {
	FLAG_OCTAL = 0x01,
	FLAG_HEX = 0x02,
	FLAG_WILDCARD = 0x04,      /* address written as '*' */
	FLAG_PORT_WILDCARD = 0x08, /* port written as '*' */
	FLAG_UNIT_K = 0x10,        /* size written with a k/m/g suffix */
	FLAG_UNIT_M = 0x20,
	FLAG_UNIT_G = 0x30,
	FLAG_UNIT_MASK = 0x30,
};

} // namespace orucfg

/* The header every object starts with. */
struct cfg_obj {
	const char *file;  /* interned once per file; null when none */
	uint32_t line;     /* 1-based; 0 when unknown */
	uint32_t kind_col; /* kind in the low 8 bits, column above */

	orucfg::obj_kind kind() const { return static_cast<orucfg::obj_kind>(kind_col & 0xffu); }
	unsigned column() const { return kind_col >> 8; }
};
static_assert(sizeof(cfg_obj) == 16);

/* A list is an array of these, ended by one whose value is null, so an
 * element handle is a pointer into that array. */
struct cfg_listelt {
	const cfg_obj *value;
};

namespace orucfg {

struct obj_string {
	cfg_obj h;
	/* The NUL-terminated text follows. */
	const char *text() const { return reinterpret_cast<const char *>(this + 1); }
};

struct obj_scalar {
	cfg_obj h;
	uint32_t value; /* uint32, or 0/1 for a boolean */
	uint8_t flags;
};

struct obj_uint64 {
	cfg_obj h;
	uint64_t value;
	uint8_t flags;
};

struct obj_sockaddr {
	cfg_obj h;
	uint8_t flags;
	oru_sockaddr sa;
};

struct obj_netprefix {
	cfg_obj h;
	uint8_t family; /* AF_INET or AF_INET6 */
	uint8_t prefixlen;
	uint8_t flags;
	uint8_t addr[16];
	uint32_t zone;
};

/* A map: its clauses as parallel arrays of values and row numbers of its
 * block, in the order of their first appearance. Maps with many clauses also
 * carry an open-addressing index over the clause keys. */
struct obj_map {
	cfg_obj h;
	const cfg_block *block;
	const cfg_obj *name; /* maps with a name of their own; else null */
	uint32_t count;
	uint32_t index_mask; /* 0: no index */

	const cfg_obj *const *values() const {
		return reinterpret_cast<const cfg_obj *const *>(this + 1);
	}
	const uint16_t *rows() const {
		return reinterpret_cast<const uint16_t *>(values() + count);
	}
	/* index_mask + 1 slots, each a clause position + 1 (0: empty). */
	const uint16_t *index() const { return rows() + count; }
};

struct obj_tuple {
	cfg_obj h;
	const cfg_type *type;
	const cfg_obj *const *fields() const {
		return reinterpret_cast<const cfg_obj *const *>(this + 1);
	}
};

struct obj_list {
	cfg_obj h;
	uint32_t count;
	uint32_t pad;
	const cfg_listelt *items() const { return reinterpret_cast<const cfg_listelt *>(this + 1); }
};

/* The void object every omitted optional field points at. */
extern const cfg_obj void_object;

inline const obj_string *as_string(const cfg_obj *o) {
	return reinterpret_cast<const obj_string *>(o);
}
inline const obj_scalar *as_scalar(const cfg_obj *o) {
	return reinterpret_cast<const obj_scalar *>(o);
}
inline const obj_uint64 *as_uint64(const cfg_obj *o) {
	return reinterpret_cast<const obj_uint64 *>(o);
}
inline const obj_sockaddr *as_sockaddr(const cfg_obj *o) {
	return reinterpret_cast<const obj_sockaddr *>(o);
}
inline const obj_netprefix *as_netprefix(const cfg_obj *o) {
	return reinterpret_cast<const obj_netprefix *>(o);
}
inline const obj_map *as_map(const cfg_obj *o) {
	return reinterpret_cast<const obj_map *>(o);
}
inline const obj_tuple *as_tuple(const cfg_obj *o) {
	return reinterpret_cast<const obj_tuple *>(o);
}
inline const obj_list *as_list(const cfg_obj *o) {
	return reinterpret_cast<const obj_list *>(o);
}

inline bool is_kind(const cfg_obj *o, obj_kind k) {
	return o != nullptr && o->kind() == k;
}

/* The slot of a clause key in a map's index. */
inline uint32_t map_hash(uint64_t key) {
	return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32);
}

/* Fills a netaddr from a prefix object's address (zone kept). */
void netprefix_to_netaddr(const obj_netprefix *p, oru_netaddr *na);

} // namespace orucfg

#endif
