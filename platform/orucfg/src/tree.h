/*
 * The layout of configuration objects in the tree arena.
 *
 * Every object starts with an 8-byte header: its line, then its kind, where
 * its file name is (as a short distance back to a slot of the arena that
 * points at the name) and its column, packed in one word. The value follows
 * in a body whose shape the kind decides; the few kinds that keep flags
 * (numbers, addresses, maps and tuples) keep them there. Objects are small
 * because a tree of a million zones holds tens of millions of them. The
 * parser builds objects once and never writes them afterwards, so readers
 * on several threads need no locking.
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

/* The header's packed word: the kind in 4 bits, the distance back to the
 * file-name slot in 4-byte units in 10 bits (the arena keeps a slot within
 * reach of every object), the column in the 18 bits left. */
inline constexpr uint32_t KIND_BITS = 4;
inline constexpr uint32_t FILE_BITS = 10;
inline constexpr uint32_t FILE_UNIT = 4;
inline constexpr uint32_t FILE_DISTANCE_MAX = ((1u << FILE_BITS) - 1) * FILE_UNIT;
inline constexpr uint32_t OBJ_COLUMN_MAX = (1u << (32 - KIND_BITS - FILE_BITS)) - 1;

/* The packed word of a header: 'back' is the byte distance to the file's
 * slot (a multiple of FILE_UNIT, at most FILE_DISTANCE_MAX; 0 for none); a
 * column beyond OBJ_COLUMN_MAX is kept as 0, unknown. */
constexpr uint32_t header_info(uint32_t kind, uint32_t back, uint32_t col) {
	return kind | (back / FILE_UNIT) << KIND_BITS |
	       (col <= OBJ_COLUMN_MAX ? col : 0) << (KIND_BITS + FILE_BITS);
}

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
};

} // namespace orucfg

/* The header every object starts with. */
struct cfg_obj {
	uint32_t line; /* 1-based; 0 when unknown */
	uint32_t info; /* header_info: kind, distance back to the file slot, column */

	orucfg::obj_kind kind() const {
		return static_cast<orucfg::obj_kind>(info & ((1u << orucfg::KIND_BITS) - 1));
	}
	unsigned column() const { return info >> (orucfg::KIND_BITS + orucfg::FILE_BITS); }
	const char *file() const {
		uint32_t back = (info >> orucfg::KIND_BITS) & ((1u << orucfg::FILE_BITS) - 1);
		if (back == 0) return nullptr;
		const char *name;
		std::memcpy(&name, reinterpret_cast<const char *>(this) - back * orucfg::FILE_UNIT,
		            sizeof(name));
		return name;
	}
};
static_assert(sizeof(cfg_obj) == 8);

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
/* The distance from 'from' to 'to' in *out; false when it is 0 (which
 * marks the void object or the end of a list) or does not fit 32 bits. */
inline bool distance32(const void *from, const void *to, int32_t *out) {
	intptr_t d = reinterpret_cast<intptr_t>(to) - reinterpret_cast<intptr_t>(from);
	if (d == 0 || d < INT32_MIN || d > INT32_MAX) return false;
	*out = static_cast<int32_t>(d);
	return true;
}

inline bool narrow_ref(const void *holder, const cfg_obj *member, int32_t *out) {
	if (member == &void_object) {
		*out = 0;
		return true;
	}
	return distance32(holder, member, out);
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
	uint8_t flags;  /* how a number was written */
	uint8_t pad[3];
};

struct obj_uint64 {
	cfg_obj h;
	uint32_t low, high; /* not one uint64_t: objects are only 4-byte aligned */
	uint8_t flags;      /* how the size was written */
	uint8_t pad[3];
	uint64_t value() const { return static_cast<uint64_t>(high) << 32 | low; }
};

struct obj_sockaddr {
	cfg_obj h;
	uint8_t flags; /* FLAG_WILDCARD, FLAG_PORT_WILDCARD */
	uint8_t pad[7];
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
	uint16_t count_flags; /* the clause count, with the MAP_ flags */
	uint16_t block_id;

	static constexpr uint16_t MAP_NAMED = 0x4000; /* a name of its own first */
	static constexpr uint16_t MAP_WIDE = 0x8000;  /* members are full pointers */
	/* An include among its clauses could not be read: anything may be
	 * missing from it, definitions too. */
	static constexpr uint16_t MAP_UNREAD = 0x2000;
	/* A clause of its own was lost to a parse error (one whose loss leaves a
	 * tree: no definition, no clause the checks require). */
	static constexpr uint16_t MAP_LOST = 0x1000;
	static constexpr uint16_t COUNT_MASK = 0x0fff;

	uint32_t count() const { return count_flags & COUNT_MASK; }
	const cfg_block *block() const { return block_at(block_id); }
	bool named() const { return (count_flags & MAP_NAMED) != 0; }
	bool wide() const { return (count_flags & MAP_WIDE) != 0; }
	bool unread() const { return (count_flags & MAP_UNREAD) != 0; }
	bool incomplete() const { return (count_flags & (MAP_UNREAD | MAP_LOST)) != 0; }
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
		                                          (count() + (named() ? 1 : 0)) *
		                                              ref_size(wide()));
	}
	/* index_mask() + 1 slots, each a clause position + 1 (0: empty). */
	uint32_t index_mask() const { return index_mask_for(count()); }
	const uint16_t *index() const { return rows() + count(); }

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
	/* The type's distance (types are 8-byte aligned, so its low bit is
	 * free), with TUPLE_WIDE there when the fields are full pointers. */
	int32_t type_wide;
	static constexpr int32_t TUPLE_WIDE = 1;
	const cfg_type *type() const { return type_at(type_wide & ~TUPLE_WIDE); }
	bool wide() const { return (type_wide & TUPLE_WIDE) != 0; }
	obj_refs fields() const {
		return obj_refs(this, reinterpret_cast<const char *>(this + 1), wide());
	}
};

/* The handle of the list element whose slot is at 'slot'. */
inline const cfg_listelt *list_handle(const char *slot, bool wide) {
	return reinterpret_cast<const cfg_listelt *>(reinterpret_cast<uintptr_t>(slot) |
	                                             (wide ? 1u : 0u));
}

/*
 * A list: its count, then a slot per element and one more that ends it.
 * A slot is the 32-bit distance from the slot itself to the element (0 ends
 * the list); only a list with an element out of that reach keeps full
 * pointers (null ends it) and says so with LIST_WIDE. An element handle is
 * the address of its slot, with the low bit set in a wide list.
 */
struct obj_list {
	cfg_obj h;
	uint32_t count_wide;
	static constexpr uint32_t LIST_WIDE = 0x80000000u;

	uint32_t count() const { return count_wide & ~LIST_WIDE; }
	bool wide() const { return (count_wide & LIST_WIDE) != 0; }
	char *slots() { return reinterpret_cast<char *>(this + 1); }
	/* The first element's handle; null when the list is empty. */
	const cfg_listelt *first() const {
		return count() != 0 ? list_handle(reinterpret_cast<const char *>(this + 1), wide())
		                    : nullptr;
	}
	static constexpr size_t slot_size(bool wide) { return wide ? sizeof(const cfg_obj *) : 4; }
	static size_t size_for(size_t count, bool wide) {
		return sizeof(obj_list) + (count + 1) * slot_size(wide);
	}
	/* Writes element i (or, with v null, the end after i elements); false
	 * when a narrow list cannot reach v. */
	bool put(size_t i, const cfg_obj *v) {
		if (wide()) {
			std::memcpy(slots() + i * sizeof(v), &v, sizeof(v));
			return true;
		}
		char *slot = slots() + i * slot_size(false);
		int32_t d = 0;
		if (v != nullptr && !distance32(slot, v, &d)) return false;
		std::memcpy(slot, &d, sizeof(d));
		return true;
	}
};

static_assert(sizeof(obj_map) == 12 && sizeof(obj_tuple) == 12 && sizeof(obj_list) == 12);

/* The element a list handle stands for. */
inline const cfg_obj *list_value(const cfg_listelt *e) {
	auto bits = reinterpret_cast<uintptr_t>(e);
	const char *slot = reinterpret_cast<const char *>(bits & ~uintptr_t{1});
	if ((bits & 1u) != 0) {
		const cfg_obj *v;
		std::memcpy(&v, slot, sizeof(v));
		return v;
	}
	int32_t d;
	std::memcpy(&d, slot, sizeof(d));
	return reinterpret_cast<const cfg_obj *>(slot + d);
}

/* Element i of a list (i below its count). */
inline const cfg_obj *list_at(const obj_list *l, size_t i) {
	const char *slots = reinterpret_cast<const char *>(l + 1);
	return list_value(list_handle(slots + i * obj_list::slot_size(l->wide()), l->wide()));
}

/* The handle of the element after e; null after the last. */
inline const cfg_listelt *list_next(const cfg_listelt *e) {
	auto bits = reinterpret_cast<uintptr_t>(e);
	bool wide = (bits & 1u) != 0;
	const char *slot =
	    reinterpret_cast<const char *>(bits & ~uintptr_t{1}) + obj_list::slot_size(wide);
	if (wide) {
		const cfg_obj *v;
		std::memcpy(&v, slot, sizeof(v));
		if (v == nullptr) return nullptr;
	} else {
		int32_t d;
		std::memcpy(&d, slot, sizeof(d));
		if (d == 0) return nullptr;
	}
	return list_handle(slot, wide);
}
static_assert(sizeof(obj_scalar) == 16 && sizeof(obj_uint64) == 20);
static_assert(alignof(cfg_type) >= 2, "a tuple keeps a flag in its type's distance");

/* Objects of these kinds hold nothing wider than 4 bytes (or read what is
 * wider by copying it), so they need only 4-byte alignment in the arena; so
 * do maps and tuples that are not wide. */
inline constexpr bool packed_kind(obj_kind k) {
	return k == OBJ_VOID || k == OBJ_STRING || k == OBJ_KEYWORD || k == OBJ_UINT32 ||
	       k == OBJ_UINT64 || k == OBJ_BOOLEAN || k == OBJ_NETPREFIX || k == OBJ_LIST;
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
