/* The zone-file check's name table, and the type bits and mnemonics. */
#include "zonefile_table.h"

#include <stdio.h>

#include <oru/hash.h>

namespace zonefile {

namespace {

// Interns names as numbered entries and keeps their type bits, TTLs and extra nodes in compact
// tables. Adding a name hashes its key, probes the slots, and, when no entry matches, appends the
// key bytes, a checkpoint for each group of sixteen, the name record and last the slot. Lookup
// takes the same probe without adding. Slots hold just entry numbers, so keys are read back
// through the checkpoints to confirm a match and to rehash when the slots grow. TTLs share a small
// value table and spill into nodes once it is full.
struct type_row {
	uint16_t type;
	uint32_t bit;
	const char *text;
};

/* The types messages name, with their bits (0: a node records them). */
constexpr type_row type_rows[] = {
    {1, TB_A, "A"},
    {2, TB_NS, "NS"},
    {5, TB_CNAME, "CNAME"},
    {6, TB_SOA, "SOA"},
    {12, TB_PTR, "PTR"},
    {13, 0, "HINFO"},
    {15, TB_MX, "MX"},
    {16, TB_TXT, "TXT"},
    {28, TB_AAAA, "AAAA"},
    {33, TB_SRV, "SRV"},
    {35, 0, "NAPTR"},
    {39, TB_DNAME, "DNAME"},
    {43, TB_DS, "DS"},
    {44, 0, "SSHFP"},
    {46, TB_RRSIG, "RRSIG"},
    {47, TB_NSEC, "NSEC"},
    {48, TB_DNSKEY, "DNSKEY"},
    {50, TB_NSEC3, "NSEC3"},
    {51, 0, "NSEC3PARAM"},
    {52, 0, "TLSA"},
    {64, 0, "SVCB"},
    {65, 0, "HTTPS"},
    {99, 0, "SPF"},
    {257, 0, "CAA"},
    {3, 0, "MD"},
    {4, 0, "MF"},
    {7, 0, "MB"},
    {8, 0, "MG"},
    {9, 0, "MR"},
    {10, 0, "NULL"},
    {11, 0, "WKS"},
    {14, 0, "MINFO"},
    {17, 0, "RP"},
    {18, 0, "AFSDB"},
    {19, 0, "X25"},
    {20, 0, "ISDN"},
    {21, 0, "RT"},
    {22, 0, "NSAP"},
    {23, 0, "NSAP-PTR"},
    {24, 0, "SIG"},
    {25, 0, "KEY"},
    {26, 0, "PX"},
    {27, 0, "GPOS"},
    {29, 0, "LOC"},
    {30, 0, "NXT"},
    {36, 0, "KX"},
    {37, 0, "CERT"},
    {38, 0, "A6"},
    {42, 0, "APL"},
    {45, 0, "IPSECKEY"},
    {49, 0, "DHCID"},
    {53, 0, "SMIMEA"},
    {55, 0, "HIP"},
    {59, 0, "CDS"},
    {60, 0, "CDNSKEY"},
    {61, 0, "OPENPGPKEY"},
    {62, 0, "CSYNC"},
    {63, 0, "ZONEMD"},
    {104, 0, "NID"},
    {105, 0, "L32"},
    {106, 0, "L64"},
    {107, 0, "LP"},
    {108, 0, "EUI48"},
    {109, 0, "EUI64"},
    {249, 0, "TKEY"},
    {250, 0, "TSIG"},
    {256, 0, "URI"},
    {32768, 0, "TA"},
    {32769, 0, "DLV"},
};

/* Bits of the types below 256, looked up on every record. */
struct bit_index {
	uint32_t bits[256];
};
constexpr bit_index bit_of_small = [] {
	// Starts zeroed, so a type without a row reads the same 0 as a row without a bit.
	bit_index index{};
	for (const type_row &row : type_rows)
		if (row.type < 256) index.bits[row.type] = row.bit;
	return index;
}();

} // namespace

// Types from 256 up skip the table, which agrees with their rows: all of them have bit 0. Giving
// such a row a bit would have no effect here.
uint32_t type_bit_of(uint16_t type) {
	if (type < 256) return bit_of_small.bits[type];
	return 0;
}

// The result is either static text or 'buf' itself, so 'buf' must live as long as the result is
// used. The longest fallback, "TYPE65535", needs 10 bytes with its terminator; a smaller buffer
// cuts it short.
const char *type_text(uint16_t type, char *buf, size_t size) {
	for (const type_row &row : type_rows)
		if (row.type == type) return row.text;
	snprintf(buf, size, "TYPE%u", static_cast<unsigned>(type));
	return buf;
}

index_map::~index_map() {
	if (slots_ != nullptr)
		oru_mem_put(mctx_, slots_, (static_cast<size_t>(mask_) + 1) * sizeof(pair));
}

// The probe ends at the key's slot or at a free one, whose value 0 is then the answer for a
// missing key. This relies on put leaving free slots and on no slot being emptied again.
uint32_t index_map::get(uint32_t key) const {
	if (slots_ == nullptr) return 0;
	size_t at = oru_probe((key * 0x9e3779b1u) >> 8, mask_, [&](size_t s) {
		return slots_[s].value == 0 || slots_[s].key == key;
	});
	return slots_[at].value;
}

// The value must not be 0, since that marks a free slot. An existing key has its value replaced.
bool index_map::put(uint32_t key, uint32_t value) {
	// Growing comes before the probe because it moves the pairs. With 64 slots the mask is 63: at
	// 31 keys, (31 + 1) * 2 is 64, so the next put doubles the table to 128, even if it just
	// replaces a value.
	if (slots_ == nullptr || (count_ + 1) * 2 > mask_) {
		size_t old = slots_ == nullptr ? 0 : static_cast<size_t>(mask_) + 1;
		size_t n = old == 0 ? 64 : old * 2;
		auto *table = static_cast<pair *>(oru_mem_get(mctx_, n * sizeof(pair)));
		// The old table is still in place here, so a failed put loses nothing.
		if (table == nullptr) return false;
		memset(static_cast<void *>(table), 0, n * sizeof(pair));
		uint32_t mask = static_cast<uint32_t>(n - 1);
		for (size_t i = 0; i < old; i++) {
			if (slots_[i].value == 0) continue;
			// The old keys are distinct, so a free slot is enough and no keys are compared. The
			// new mask is needed, as a pair's position depends on the table size.
			size_t at = oru_probe((slots_[i].key * 0x9e3779b1u) >> 8, mask,
			                      [&](size_t s) { return table[s].value == 0; });
			table[at] = slots_[i];
		}
		if (slots_ != nullptr) oru_mem_put(mctx_, slots_, old * sizeof(pair));
		slots_ = table;
		mask_ = mask;
	}
	size_t at = oru_probe((key * 0x9e3779b1u) >> 8, mask_, [&](size_t s) {
		return slots_[s].value == 0 || slots_[s].key == key;
	});
	if (slots_[at].value == 0) count_++;
	slots_[at] = pair{key, value};
	return true;
}

// Nothing is allocated yet: the slots, key blocks and TTL values come with their first use.
name_table::name_table(oru_mem *mctx)
    : nodes(mctx), targets(mctx), mctx_(mctx), names_(mctx), checkpoints_(mctx), ttl_index_(mctx),
      node_index_(mctx) {}

// Frees the raw arrays; the block arrays and index maps free their own. The sizes given back come
// from the current counts and slot width, so these must change together with their arrays.
name_table::~name_table() {
	if (slots_ != nullptr) oru_mem_put(mctx_, slots_, slot_bytes());
	for (uint32_t i = 0; i < key_block_count_; i++)
		oru_mem_put(mctx_, key_blocks_[i], KEY_BLOCK);
	if (key_blocks_ != nullptr)
		oru_mem_put(mctx_, key_blocks_, key_blocks_size_ * sizeof(uint8_t *));
	if (ttl_values_ != nullptr) oru_mem_put(mctx_, ttl_values_, ttl_size_ * 4);
}

uint32_t name_table::hash_of(const uint8_t *key, uint32_t length) {
	uint32_t h = oru_fnv32_bytes(ORU_FNV32_BASIS, key, length);
	/* FNV's low bits are weak and the slot comes from the high ones. */
	return (h ^ (h >> 15)) * 0x9e3779b1u;
}

namespace {

/* How a key is kept: a key of one label as its wire form (its label's
 * length byte, below 0x40, says how long it is); the apex's empty key as
 * KEY_APEX; any other as KEY_LONG, its length and its wire form. */
constexpr uint8_t KEY_APEX = 0x40;
constexpr uint8_t KEY_LONG = 0x41;

// The length test comes first so that an empty key is not read. A length byte of 3 and three
// letters make 4 bytes, and 3 + 1 == 4.
bool one_label(const uint8_t *key, uint32_t length) {
	return length > 0 && key[0] + 1u == length;
}

// Must agree with what store_key writes and kept_key reads. A key of two three-letter labels is 8
// bytes long and takes 10.
uint32_t kept_size(const uint8_t *key, uint32_t length) {
	return length == 0 ? 1 : one_label(key, length) ? length : 2 + length;
}

/* The key kept at 'at', and the bytes it takes. */
const uint8_t *kept_key(const uint8_t *at, uint32_t *lengthp, uint32_t *sizep) {
	// The first byte alone tells the three forms apart, so the keys can be walked without an index
	// of their own.
	uint8_t b = at[0];
	if (b < KEY_APEX) {
		*lengthp = *sizep = b + 1u;
		return at;
	}
	if (b == KEY_APEX) {
		*lengthp = 0;
		*sizep = 1;
		return at + 1;
	}
	*lengthp = at[1];
	*sizep = 2u + at[1];
	return at + 2;
}

} // namespace

// Entries count from 1 and must exist. Entry 19 has index 18: checkpoint 1 leads to entry 17, and
// two keys are skipped from there.
const uint8_t *name_table::key(uint32_t n, uint32_t *lengthp) const {
	uint32_t i = n - 1;
	uint32_t where = checkpoints_[i >> KEY_GROUP_SHIFT];
	uint32_t block = where >> KEY_BLOCK_SHIFT;
	const uint8_t *at = key_blocks_[block] + (where & (KEY_BLOCK - 1));
	uint32_t size = 0;
	for (uint32_t skip = i & ((1u << KEY_GROUP_SHIFT) - 1);;) {
		// No kept key starts with KEY_END, so it surely means that the walk goes on at the start
		// of the next block. It does not count as a skipped key.
		if (*at == KEY_END) {
			at = key_blocks_[++block];
			continue;
		}
		const uint8_t *k = kept_key(at, lengthp, &size);
		if (skip == 0) return k;
		at += size;
		skip--;
	}
}

// The tag turns away most other names before the costlier walk to the key. Equal tags prove
// nothing, so the bytes still decide.
bool name_table::same(uint32_t n, uint32_t hash, const uint8_t *key, uint32_t length) const {
	if ((*this)[n].tag != tag_of(hash)) return false;
	uint32_t have = 0;
	const uint8_t *k = this->key(n, &have);
	return have == length && memcmp(k, key, length) == 0;
}

uint32_t name_table::slot(size_t i) const {
	const uint8_t *b = slots_ + i * slot_width_;
	uint32_t v = b[0] | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16;
	return slot_width_ == 4 ? v | static_cast<uint32_t>(b[3]) << 24 : v;
}

// With three bytes the top byte of the entry is dropped, so the width chosen in grow_slots must
// fit every entry number the table can hold.
void name_table::set_slot(size_t i, uint32_t entry) {
	uint8_t *b = slots_ + i * slot_width_;
	b[0] = static_cast<uint8_t>(entry);
	b[1] = static_cast<uint8_t>(entry >> 8);
	b[2] = static_cast<uint8_t>(entry >> 16);
	if (slot_width_ == 4) b[3] = static_cast<uint8_t>(entry >> 24);
}

bool name_table::grow_slots(size_t slots) {
	// At 2^32 slots the product in home still fits 64 bits.
	if (slots > (1ull << 32)) return false;
	/* Three bytes a slot while the entries fit them (16M names). */
	unsigned width = slots / 5 * 4 < (1u << 24) ? 3 : 4;
	size_t bytes = slots * width;
	auto *table = static_cast<uint8_t *>(oru_mem_get(mctx_, bytes));
	if (table == nullptr) return false;
	memset(table, 0, bytes);
	size_t old = slot_count_;
	uint8_t *old_slots = slots_;
	unsigned old_width = slot_width_;
	// The new table goes in before the loop because home, slot and set_slot work on the members.
	// The old array is read through the saved pointer and width.
	slots_ = table;
	slot_count_ = slots;
	slot_width_ = width;
	for (size_t i = 0; i < old; i++) {
		const uint8_t *b = old_slots + i * old_width;
		uint32_t entry = b[0] | static_cast<uint32_t>(b[1]) << 8 |
		                 static_cast<uint32_t>(b[2]) << 16 |
		                 (old_width == 4 ? static_cast<uint32_t>(b[3]) << 24 : 0);
		if (entry == 0) continue;
		uint32_t length = 0;
		// A slot keeps no hash and the name just 8 bits of it, so the full hash is worked out
		// again from the stored key.
		const uint8_t *k = key(entry, &length);
		size_t at = oru_probe_from(home(hash_of(k, length)), slot_count_,
		                           [&](size_t s) { return slot(s) == 0; });
		set_slot(at, entry);
	}
	if (old_slots != nullptr) oru_mem_put(mctx_, old_slots, old * old_width);
	return true;
}

// A count of 1000 asks for 1314 slots, which hold 1051 names at four fifths. The number need not
// be a power of two, since home scales the hash to the slot count.
bool name_table::reserve(uint32_t count) {
	size_t slots = static_cast<size_t>(count) * 5 / 4 + 64;
	return slots <= slot_count_ || grow_slots(slots);
}

bool name_table::store_key(const uint8_t *key, uint32_t length, uint32_t *where) {
	uint32_t size = kept_size(key, length);
	/* A byte stays free at the end of a block for KEY_END. */
	if (key_block_count_ == 0 || key_used_ + size + 1 > KEY_BLOCK) {
		// A key's place is 32 bits, 16 of them the offset in its block, which leaves room for
		// 65536 blocks.
		if (key_block_count_ == (1u << (32 - KEY_BLOCK_SHIFT))) return false;
		if (key_block_count_ == key_blocks_size_) {
			uint32_t n = key_blocks_size_ == 0 ? 8 : key_blocks_size_ * 2;
			auto **dir =
			    static_cast<uint8_t **>(oru_mem_get(mctx_, n * sizeof(uint8_t *)));
			if (dir == nullptr) return false;
			if (key_blocks_ != nullptr) {
				memcpy(static_cast<void *>(dir), key_blocks_,
				       key_blocks_size_ * sizeof(uint8_t *));
				oru_mem_put(mctx_, key_blocks_,
				            key_blocks_size_ * sizeof(uint8_t *));
			}
			key_blocks_ = dir;
			key_blocks_size_ = n;
		}
		auto *block = static_cast<uint8_t *>(oru_mem_get(mctx_, KEY_BLOCK));
		if (block == nullptr) return false;
		// Written once the new block is there: after a failed allocation the old block must not
		// point readers to a next one.
		if (key_block_count_ > 0) key_blocks_[key_block_count_ - 1][key_used_] = KEY_END;
		key_blocks_[key_block_count_++] = block;
		key_used_ = 0;
	}
	uint8_t *at = key_blocks_[key_block_count_ - 1] + key_used_;
	if (length == 0) {
		at[0] = KEY_APEX;
	} else if (one_label(key, length)) {
		memcpy(at, key, length);
	} else {
		at[0] = KEY_LONG;
		// The length fits a byte because intern turns away keys over 254 bytes.
		at[1] = static_cast<uint8_t>(length);
		memcpy(at + 2, key, length);
	}
	*where = ((key_block_count_ - 1) << KEY_BLOCK_SHIFT) | key_used_;
	key_used_ += size;
	return true;
}

uint32_t name_table::find(const uint8_t *key, uint32_t length) const {
	if (slots_ == nullptr) return 0;
	uint32_t h = hash_of(key, length);
	size_t at = oru_probe_from(home(h), slot_count_, [&](size_t s) {
		uint32_t e = slot(s);
		return e == 0 || same(e, h, key, length);
	});
	return slot(at);
}

// The hash must be hash_of the same key, since growing recomputes it from the stored bytes and
// would otherwise place the entry elsewhere.
uint32_t name_table::intern(const uint8_t *key, uint32_t length, uint32_t h) {
	/* Below an origin of at least the root's byte. */
	if (length > 254) return 0;
	// Keeps at least a fifth of the slots free, so that probes end. With 1024 slots, 819 names fit
	// and the 820th doubles them. The probe must follow, as growing moves the entries.
	if (slots_ == nullptr || (static_cast<size_t>(names_.size()) + 1) * 5 > slot_count_ * 4) {
		if (!grow_slots(slot_count_ == 0 ? 1024 : slot_count_ * 2)) return 0;
	}
	size_t at = oru_probe_from(home(h), slot_count_, [&](size_t s) {
		uint32_t e = slot(s);
		return e == 0 || same(e, h, key, length);
	});
	uint32_t found = slot(at);
	if (found != 0) return found;
	uint32_t where = 0;
	if (!store_key(key, length, &where)) return 0;
	// The size is still the index of the name being added, so indexes 0, 16, 32 and so on get a
	// checkpoint.
	if ((names_.size() & ((1u << KEY_GROUP_SHIFT) - 1)) == 0) {
		uint32_t *checkpoint = checkpoints_.push();
		if (checkpoint == nullptr) return 0;
		*checkpoint = where;
	}
	zname *z = names_.push();
	if (z == nullptr) return 0;
	z->tag = static_cast<uint8_t>(tag_of(h));
	// The slot is filled last, when the key and the name it leads to can be read. The size after
	// the push is the new entry's number.
	set_slot(at, names_.size());
	return names_.size();
}

// The caller fills in the type and value. The pointer stays good while more nodes are added, as
// elements do not move.
type_node *name_table::add_node(uint32_t n) {
	type_node *node = nodes.push();
	if (node == nullptr) return nullptr;
	// Reads the old head before the index is changed to the new node; the other order would link
	// the node to itself.
	node->next = first_node(n);
	if (!node_index_.put(n, nodes.size())) return nullptr;
	(*this)[n].set(NF_NODES);
	return node;
}

// Meaningful after set_ttl: a new name's zeroed index already points at the first value of the
// table.
uint32_t name_table::ttl(uint32_t n) const {
	const zname &z = (*this)[n];
	if (z.ttl != TTL_IN_NODE) return ttl_values_[z.ttl];
	for (uint32_t i = first_node(n); i != 0; i = nodes[i - 1].next)
		if (nodes[i - 1].type == 0 && (nodes[i - 1].file_kind & NODE_ODD) == 0)
			return nodes[i - 1].value;
	return 0;
}

bool name_table::set_ttl(uint32_t n, uint32_t ttl) {
	/* Most names have the TTL of the name before. */
	uint32_t index =
	    ttl_count_ > 0 && ttl_values_[last_ttl_] == ttl ? last_ttl_ + 1 : ttl_index_.get(ttl);
	// Indexes 0 to 254 can be stored, and 255 is TTL_IN_NODE. The 256th different TTL finds the
	// table full and goes into a node.
	if (index == 0 && ttl_count_ < TTL_IN_NODE) {
		if (ttl_count_ == ttl_size_) {
			uint32_t size = ttl_size_ == 0 ? 16 : ttl_size_ * 2;
			// Doubling from 16 would reach 256; the cap stops at the 255 values an index can name.
			if (size > TTL_IN_NODE) size = TTL_IN_NODE;
			auto *values = static_cast<uint32_t *>(oru_mem_get(mctx_, size * 4));
			if (values == nullptr) return false;
			if (ttl_values_ != nullptr) {
				memcpy(values, ttl_values_, ttl_count_ * 4);
				oru_mem_put(mctx_, ttl_values_, ttl_size_ * 4);
			}
			ttl_values_ = values;
			ttl_size_ = size;
		}
		ttl_values_[ttl_count_++] = ttl;
		index = ttl_count_;
		if (!ttl_index_.put(ttl, index)) return false;
	}
	if (index != 0) {
		(*this)[n].ttl = static_cast<uint8_t>(index - 1);
		last_ttl_ = index - 1;
		return true;
	}
	// Type 0 marks the node as the name's own TTL, which is what ttl looks for. Nodes go in front,
	// so the latest one is found first.
	type_node *node = add_node(n);
	if (node == nullptr) return false;
	node->type = 0;
	node->value = ttl;
	(*this)[n].ttl = TTL_IN_NODE;
	return true;
}

} // namespace zonefile
