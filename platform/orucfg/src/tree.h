/*
 * The layout of configuration objects in the tree arena.
 *
 * Every object starts with a 12-byte header: where its file name is (as a
 * distance back to the copy of the name that the object's arena chunk
 * holds), a few flags, its line, its kind and its column. The value follows
 * in a body whose shape the kind decides. Objects are small because a tree
 * of a million zones holds tens of millions of them. The parser builds
 * objects once and never writes them afterwards, so readers on several
 * threads need no locking.
 */
#ifndef ORUCFG_TREE_H
#define ORUCFG_TREE_H 1

#include <cstdint>
#include <cstring>

#include <oru/net.h>
#include <orucfg/cfg.h>

#include "grammar.h"
#include "lexer.h"

namespace orucfg {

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

/* The distance back to a file name fits in 24 bits (chunks are smaller). */
inline constexpr uint32_t FILE_DISTANCE_MAX = 0xffffffu;

/* Flags of numbers, sizes and addresses, so the printer writes them back in
 * the notation they were written in. */
enum obj_flag : uint8_t {
	FLAG_OCTAL = 0x01,
	FLAG_HEX = 0x02,
	FLAG_WILDCARD = 0x04,      /* address written as '*' */
	FLAG_PORT_WILDCARD = 0x08, /* port written as '*' */
	FLAG_UNIT_K = 0x10,        /* size written with a k/m/g suffix */
	FLAG_UNIT_M = 0x20,
	FLAG_UNIT_G = 0x30,
	FLAG_UNIT_MASK = 0x30,
	FLAG_NAMED = 0x40, /* a map with a name of its own */
	FLAG_WIDE = 0x80,  /* a map or tuple whose members are full pointers */
};

} // namespace orucfg

/* The header every object starts with. */
struct cfg_obj {
	uint32_t file_flags; /* bytes back to the file name (0: none) | flags << 24 */
	uint32_t line;       /* 1-based; 0 when unknown */
	uint32_t kind_col;   /* kind in the low 8 bits, column above */

	orucfg::obj_kind kind() const { return static_cast<orucfg::obj_kind>(kind_col & 0xffu); }
	unsigned column() const { return kind_col >> 8; }
	uint8_t flags() const { return static_cast<uint8_t>(file_flags >> 24); }
	const char *file() const {
		uint32_t back = file_flags & orucfg::FILE_DISTANCE_MAX;
		return back != 0 ? reinterpret_cast<const char *>(this) - back : nullptr;
	}
};
static_assert(sizeof(cfg_obj) == 12);

/* A list is an array of these, ended by one whose value is null, so an
 * element handle is a pointer into that array. */
struct cfg_listelt {
	const cfg_obj *value;
};

namespace orucfg {

/* Grammar types and blocks are kept in objects as small numbers: a type as
 * its distance from a fixed type (all types are constant data of this
 * library, so the distance fits), a block as its index in all_blocks(). */
inline const cfg_type *type_at(int32_t distance) {
	return reinterpret_cast<const cfg_type *>(reinterpret_cast<uintptr_t>(&aml_type) +
	                                          static_cast<intptr_t>(distance));
}
inline int32_t type_distance(const cfg_type *type) {
	return static_cast<int32_t>(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(type) -
	                                                  reinterpret_cast<uintptr_t>(&aml_type)));
}
inline const cfg_block *block_at(uint16_t id) {
	return blocks_by_id[id];
}

/* The void object every omitted optional field points at. */
extern const cfg_obj void_object;

/*
 * The members of a map or tuple. Members are built just before the object
 * that holds them, in the same arena, so each is kept as the 32-bit distance
 * from the holder (0 for the void object); only a holder with a member out
 * of that reach (chunks far apart in memory) keeps full pointers instead,
 * and says so with FLAG_WIDE.
 */
inline constexpr size_t ref_size(bool wide) {
	return wide ? sizeof(const cfg_obj *) : sizeof(int32_t);
}

/* The distance from 'holder' to 'member' in *out; false when it does not fit. */
inline bool narrow_ref(const void *holder, const cfg_obj *member, int32_t *out) {
	if (member == &void_object) {
		*out = 0;
		return true;
	}
	intptr_t d = reinterpret_cast<intptr_t>(member) - reinterpret_cast<intptr_t>(holder);
	if (d == 0 || d < INT32_MIN || d > INT32_MAX) return false;
	*out = static_cast<int32_t>(d);
	return true;
}

/* Writes the members at 'at', narrow unless 'wide'; false when a narrow
 * member does not fit (then the holder must be made wide). */
inline bool write_refs(const void *holder, char *at, const cfg_obj *const *members, size_t n,
                       bool wide) {
	for (size_t i = 0; i < n; i++) {
		if (wide) {
			std::memcpy(at + i * sizeof(const cfg_obj *), &members[i],
			            sizeof(const cfg_obj *));
			continue;
		}
		int32_t d;
		if (!narrow_ref(holder, members[i], &d)) return false;
		std::memcpy(at + i * sizeof(int32_t), &d, sizeof(int32_t));
	}
	return true;
}

class obj_refs {
      public:
	obj_refs(const void *holder, const char *at, bool wide)
	    : holder_(static_cast<const char *>(holder)), at_(at), wide_(wide) {}
	const cfg_obj *operator[](size_t i) const {
		if (wide_) {
			const cfg_obj *p;
			std::memcpy(&p, at_ + i * sizeof(const cfg_obj *), sizeof(p));
			return p;
		}
		int32_t d;
		std::memcpy(&d, at_ + i * sizeof(int32_t), sizeof(d));
		return d == 0 ? &void_object : reinterpret_cast<const cfg_obj *>(holder_ + d);
	}

      private:
	const char *holder_;
	const char *at_;
	bool wide_;
};

struct obj_string {
	cfg_obj h;
	/* The NUL-terminated text follows. */
	const char *text() const { return reinterpret_cast<const char *>(this + 1); }
};

struct obj_scalar {
	cfg_obj h;
	uint32_t value; /* uint32, or 0/1 for a boolean */
};

struct obj_uint64 {
	cfg_obj h;
	uint32_t low, high; /* not one uint64_t: the header is not 8-byte sized */
	uint64_t value() const { return static_cast<uint64_t>(high) << 32 | low; }
};

struct obj_sockaddr {
	cfg_obj h;
	uint32_t pad;
	oru_sockaddr sa;
};

struct obj_netprefix {
	cfg_obj h;
	uint8_t family; /* AF_INET or AF_INET6 */
	uint8_t prefixlen;
	uint8_t pad[2];
	uint8_t addr[16];
	uint32_t zone;
};

/* Maps of at most this many clauses carry no index: a lookup scans them
 * (cfg_map_get), and a map with more always has its index. */
inline constexpr uint32_t MAP_SCAN_MAX = 16;

/* A map: its clauses as parallel arrays of values and row numbers of its
 * block, in the order of their first appearance; a map whose block has names
 * of its own keeps the name first. Maps with more than MAP_SCAN_MAX clauses
 * also carry an open-addressing index over the clause keys. */
struct obj_map {
	cfg_obj h;
	uint16_t count;
	uint16_t block_id;

	const cfg_block *block() const { return block_at(block_id); }
	bool named() const { return (h.flags() & FLAG_NAMED) != 0; }
	bool wide() const { return (h.flags() & FLAG_WIDE) != 0; }
	obj_refs refs() const {
		return obj_refs(this, reinterpret_cast<const char *>(this + 1), wide());
	}
	const cfg_obj *name() const { return named() ? refs()[0] : nullptr; }
	obj_refs values() const {
		return obj_refs(this,
		                reinterpret_cast<const char *>(this + 1) +
		                    (named() ? ref_size(wide()) : 0),
		                wide());
	}
	const uint16_t *rows() const {
		return reinterpret_cast<const uint16_t *>(reinterpret_cast<const char *>(this + 1) +
		                                          (count + (named() ? 1 : 0)) *
		                                              ref_size(wide()));
	}
	/* index_mask() + 1 slots, each a clause position + 1 (0: empty). */
	uint32_t index_mask() const { return index_mask_for(count); }
	const uint16_t *index() const { return rows() + count; }

	static uint32_t index_mask_for(uint32_t count) {
		if (count <= MAP_SCAN_MAX) return 0;
		uint32_t size = 32;
		while (size < count * 2)
			size *= 2;
		return size - 1;
	}
	static size_t size_for(uint32_t count, bool named, bool wide) {
		uint32_t mask = index_mask_for(count);
		size_t rows = (count + (mask != 0 ? mask + 1 : 0)) * sizeof(uint16_t);
		return sizeof(obj_map) + (count + (named ? 1 : 0)) * ref_size(wide) + rows;
	}
};

struct obj_tuple {
	cfg_obj h;
	int32_t type_distance;
	const cfg_type *type() const { return type_at(type_distance); }
	bool wide() const { return (h.flags() & FLAG_WIDE) != 0; }
	obj_refs fields() const {
		return obj_refs(this, reinterpret_cast<const char *>(this + 1), wide());
	}
};

struct obj_list {
	cfg_obj h;
	uint32_t count;
	const cfg_listelt *items() const { return reinterpret_cast<const cfg_listelt *>(this + 1); }
};

static_assert(sizeof(obj_map) == 16 && sizeof(obj_tuple) == 16 && sizeof(obj_list) == 16);
static_assert(sizeof(obj_scalar) == 16 && sizeof(obj_uint64) == 20);

/* Objects of these kinds hold nothing wider than 4 bytes, so they need only
 * 4-byte alignment in the arena; so do maps and tuples that are not wide. */
inline constexpr bool packed_kind(obj_kind k) {
	return k == OBJ_VOID || k == OBJ_STRING || k == OBJ_KEYWORD || k == OBJ_UINT32 ||
	       k == OBJ_UINT64 || k == OBJ_BOOLEAN || k == OBJ_NETPREFIX;
}
static_assert(alignof(obj_string) == 4 && alignof(obj_scalar) == 4 && alignof(obj_uint64) == 4 &&
              alignof(obj_netprefix) == 4);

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
