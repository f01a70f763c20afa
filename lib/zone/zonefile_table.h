/*
 * The zone-file check's tables: owner names interned by their wire form
 * (relative to the zone's origin, letters in lower case), each with a bitmap
 * of the common types it holds and the TTL and place of its first record;
 * the sets whose TTL differs from that one, and the rare types, in small
 * nodes; and the targets of NS, MX and SRV records inside the zone. Every
 * array is made of fixed blocks from the caller's memory context, so
 * nothing is copied as a zone grows and no record costs an allocation of
 * its own.
 */
#ifndef TOLM9_ZONEFILE_TABLE_H
#define TOLM9_ZONEFILE_TABLE_H 1

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <oru/mem.h>

namespace zonefile {

/* An array of blocks of 2^SHIFT elements: elements never move, and an index
 * reaches one in two steps. T is a plain struct. */
template <typename T, unsigned SHIFT> class block_array {
      public:
	explicit block_array(oru_mem *mctx) : mctx_(mctx) {}
	block_array(const block_array &) = delete;
	block_array &operator=(const block_array &) = delete;
	~block_array() {
		for (uint32_t i = 0; i < blocks_; i++)
			oru_mem_put(mctx_, dir_[i], BLOCK * sizeof(T));
		if (dir_ != nullptr) oru_mem_put(mctx_, dir_, dir_size_ * sizeof(T *));
	}

	uint32_t size() const { return size_; }
	T &operator[](uint32_t i) { return dir_[i >> SHIFT][i & (BLOCK - 1)]; }
	const T &operator[](uint32_t i) const { return dir_[i >> SHIFT][i & (BLOCK - 1)]; }

	/* A new zeroed element at the end; null when memory runs out or the
	 * index would not fit 32 bits. */
	T *push() {
		if (size_ == UINT32_MAX) return nullptr;
		if ((size_ >> SHIFT) == blocks_ && !grow()) return nullptr;
		T *t = &(*this)[size_++];
		memset(static_cast<void *>(t), 0, sizeof(T));
		return t;
	}

      private:
	static constexpr uint32_t BLOCK = 1u << SHIFT;
	bool grow() {
		if (blocks_ == dir_size_) {
			uint32_t n = dir_size_ == 0 ? 8 : dir_size_ * 2;
			T **dir = static_cast<T **>(oru_mem_get(mctx_, n * sizeof(T *)));
			if (dir == nullptr) return false;
			if (dir_ != nullptr) {
				memcpy(static_cast<void *>(dir), dir_, dir_size_ * sizeof(T *));
				oru_mem_put(mctx_, dir_, dir_size_ * sizeof(T *));
			}
			dir_ = dir;
			dir_size_ = n;
		}
		T *block = static_cast<T *>(oru_mem_get(mctx_, BLOCK * sizeof(T)));
		if (block == nullptr) return false;
		dir_[blocks_++] = block;
		return true;
	}
	oru_mem *mctx_;
	T **dir_ = nullptr;
	uint32_t dir_size_ = 0, blocks_ = 0, size_ = 0;
};

/* Bits of the types a name holds, 16 of them. The types the checks look
 * for and the common ones have a bit of their own; any other type sets
 * TB_OTHER and has a node. */
enum type_bit : uint32_t {
	TB_A = 1u << 0,
	TB_NS = 1u << 1,
	TB_CNAME = 1u << 2,
	TB_SOA = 1u << 3,
	TB_PTR = 1u << 4,
	TB_MX = 1u << 5,
	TB_TXT = 1u << 6,
	TB_AAAA = 1u << 7,
	TB_SRV = 1u << 8,
	TB_DNAME = 1u << 9,
	TB_DS = 1u << 10,
	TB_RRSIG = 1u << 11,
	TB_NSEC = 1u << 12,
	TB_DNSKEY = 1u << 13,
	TB_NSEC3 = 1u << 14,
	TB_OTHER = 1u << 15,
};

/* The bit of a type; 0 for the types that only nodes record. */
uint32_t type_bit_of(uint16_t type);
/* The mnemonic of a type, or "TYPE" and its number in 'buf'. */
const char *type_text(uint16_t type, char *buf, size_t size);

/* Flags of a name. */
enum name_flag : uint16_t {
	NF_OWNER = 1u << 0,     /* has records of its own (else only a target) */
	NF_REPORTED = 1u << 1,  /* its CNAME conflict has been reported */
	NF_NODES = 1u << 2,     /* has nodes (in the node index) */
	NF_FIRST_ODD = 1u << 3, /* its first record is of a type a delegation does not hold */
};

/* A name in 10 bytes (packed: the names are most of what a large zone
 * costs): a zone of a million names takes 10 MB of them. Its key is found
 * through the key checkpoints. */
struct __attribute__((packed)) zname {
	uint32_t line;       /* of its first record */
	uint16_t type_bits;  /* type_bit */
	uint8_t tag;         /* 8 bits of its key's hash */
	uint8_t ttl;         /* the TTL of its first record: an index of the TTL table */
	uint16_t file_flags; /* the file of its first record (low 12 bits), name_flag << 12 */

	uint32_t types() const { return type_bits; }
	void add_types(uint32_t bits) { type_bits = static_cast<uint16_t>(type_bits | bits); }
	uint16_t file() const { return file_flags & 0x0fffu; }
	bool has(uint16_t flag) const { return ((file_flags >> 12) & flag) != 0; }
	void set(uint16_t flag) { file_flags = static_cast<uint16_t>(file_flags | (flag << 12)); }
};

/* TTL index of a name whose TTL is in a node of type 0: the table is full
 * (a zone whose names start with more than 254 different TTLs). */
inline constexpr uint8_t TTL_IN_NODE = 0xff;

/* What a name holds beyond its first record: the TTL of a set that differs
 * from the name's, a type without a bit, or where its first record of a
 * type that a delegation does not hold is (NODE_ODD in file_kind). */
struct type_node {
	uint16_t type;
	uint16_t file_kind;
	uint32_t value; /* the TTL, or for NODE_ODD the line */
	uint32_t next;  /* next node + 1 */
};
inline constexpr uint16_t NODE_ODD = 0x8000;

/* An open-addressing map of 32-bit keys to nonzero 32-bit values. */
class index_map {
      public:
	explicit index_map(oru_mem *mctx) : mctx_(mctx) {}
	index_map(const index_map &) = delete;
	index_map &operator=(const index_map &) = delete;
	~index_map();
	/* 0 when the key has none. */
	uint32_t get(uint32_t key) const;
	/* False when memory runs out. */
	bool put(uint32_t key, uint32_t value);
	uint32_t count() const { return count_; }

      private:
	struct pair {
		uint32_t key, value; /* value 0: a free slot */
	};
	oru_mem *mctx_;
	pair *slots_ = nullptr;
	uint32_t mask_ = 0, count_ = 0;
};

enum target_kind : uint8_t { TK_NS, TK_MX, TK_SRV };

struct target {
	uint32_t name; /* the target's entry in the name table */
	uint32_t line;
	uint16_t file;
	uint8_t kind; /* target_kind */
};

/* Keys are names in wire form relative to the origin (no final root
 * label), at most 255 bytes. */
class name_table {
      public:
	explicit name_table(oru_mem *mctx);
	name_table(const name_table &) = delete;
	name_table &operator=(const name_table &) = delete;
	~name_table();

	/* Room for about 'count' names before the slots grow. */
	bool reserve(uint32_t count);
	/* The entry of a key, added when missing; 0 when memory runs out.
	 * Entries are numbered from 1. 'hash' is hash_of(key, length). */
	uint32_t intern(const uint8_t *key, uint32_t length, uint32_t hash);
	uint32_t intern(const uint8_t *key, uint32_t length) {
		return intern(key, length, hash_of(key, length));
	}
	static uint32_t hash_of(const uint8_t *key, uint32_t length);
	/* Asks the cache for the home slot of a hash, and for the entry in
	 * it, ahead of an intern of the key. */
	void prefetch_slot(uint32_t hash) const {
		if (slots_ != nullptr) __builtin_prefetch(slots_ + home(hash) * slot_width_);
	}
	void prefetch_entry(uint32_t hash) const {
		if (slots_ == nullptr) return;
		size_t at = home(hash);
		uint32_t e = slot(at);
		if (e == 0) return;
		__builtin_prefetch(&names_[e - 1]);
		/* The probe goes on to the next slot about as often as not. */
		e = at + 1 < slot_count_ ? slot(at + 1) : 0;
		if (e != 0) __builtin_prefetch(&names_[e - 1]);
	}
	/* The entry of a key, 0 when there is none. */
	uint32_t find(const uint8_t *key, uint32_t length) const;
	zname &operator[](uint32_t i) { return names_[i - 1]; }
	const zname &operator[](uint32_t i) const { return names_[i - 1]; }
	uint32_t count() const { return names_.size(); }
	/* The key of an entry: its length in *lengthp. */
	const uint8_t *key(uint32_t n, uint32_t *lengthp) const;

	/* The TTL of an entry's first record (TTL_IN_NODE: see its nodes),
	 * and setting it; false when memory runs out. */
	uint32_t ttl(uint32_t n) const;
	bool set_ttl(uint32_t n, uint32_t ttl);
	/* An entry's first node + 1, 0 when none; adding one in front. */
	uint32_t first_node(uint32_t n) const {
		return (*this)[n].has(NF_NODES) ? node_index_.get(n) : 0;
	}
	type_node *add_node(uint32_t n);

	block_array<type_node, 10> nodes;
	block_array<target, 10> targets;

      private:
	bool same(uint32_t n, uint32_t hash, const uint8_t *key, uint32_t length) const;
	bool grow_slots(size_t slots);
	bool store_key(const uint8_t *key, uint32_t length, uint32_t *where);
	/* Bits of the hash the home slot does not come from. */
	static uint32_t tag_of(uint32_t hash) { return (hash >> 4) & 0xffu; }
	size_t home(uint32_t hash) const {
		return static_cast<size_t>((static_cast<uint64_t>(hash) * slot_count_) >> 32);
	}

	oru_mem *mctx_;
	block_array<zname, 10> names_;
	/* Entry numbers, 0 for a free slot, slot_width_ bytes each (3 while
	 * they fit, least significant first); any number of slots, at most four
	 * fifths used. */
	uint8_t *slots_ = nullptr;
	size_t slot_count_ = 0;
	unsigned slot_width_ = 3;
	uint32_t slot(size_t i) const;
	void set_slot(size_t i, uint32_t entry);
	size_t slot_bytes() const { return slot_count_ * slot_width_; }
	/* Key blocks: the keys in the order of the entries (as kept_key in
	 * zonefile_table.cc reads them), KEY_END after the last of a block; and where
	 * the key of every KEY_GROUP-th entry starts, from which the keys of
	 * the entries after it are counted. */
	static constexpr uint8_t KEY_END = 0xff;
	static constexpr unsigned KEY_GROUP_SHIFT = 4;
	block_array<uint32_t, 10> checkpoints_;
	static constexpr unsigned KEY_BLOCK_SHIFT = 16;
	static constexpr uint32_t KEY_BLOCK = 1u << KEY_BLOCK_SHIFT;
	uint8_t **key_blocks_ = nullptr;
	uint32_t key_blocks_size_ = 0, key_block_count_ = 0, key_used_ = KEY_BLOCK;
	/* The TTLs of first records: few values, each once. */
	uint32_t *ttl_values_ = nullptr;
	uint32_t ttl_count_ = 0, ttl_size_ = 0, last_ttl_ = 0;
	index_map ttl_index_;  /* TTL to its index + 1 */
	index_map node_index_; /* entry to its first node + 1 */
};

} // namespace zonefile

#endif
