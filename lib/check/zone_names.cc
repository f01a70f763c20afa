/*
 * The zone-name table: open addressing with linear probing over small slots
 * (a hash and an entry number), entries in definition order in an array of
 * their own, and the few keys that are not the tree's text in bump-allocated
 * chunks. Everything comes from the caller's memory context and goes back at
 * destroy; nothing is allocated per key unless the key must be copied and
 * the current chunk is full.
 */
#include "check/zone_names.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace {

constexpr uint64_t byte_ones = 0x0101010101010101u;
constexpr uint64_t byte_highs = byte_ones * 0x80;
constexpr uint64_t mix_multiplier = 0x9e3779b97f4a7c15u;
constexpr size_t COPY_CHUNK = 16 * 1024;

/* ASCII letters of eight bytes at once made lower case. */
inline uint64_t fold_word(uint64_t w) {
	uint64_t low7 = w & ~byte_highs;
	uint64_t from_a = low7 + byte_ones * (0x80 - 'A');
	uint64_t past_z = low7 + byte_ones * (0x80 - 'Z' - 1);
	uint64_t upper = from_a & ~past_z & ~w & byte_highs;
	return w | (upper >> 2);
}

/* The bytes [p, p + n) for n < 8, as the low bytes of a word. */
inline uint64_t tail_word(const char *p, uint32_t n) {
	uint64_t w = 0;
	memcpy(&w, p, n);
	return w;
}

struct slot {
	uint32_t hash;
	uint32_t entry; /* entry number + 1; 0: free */
};

struct entry {
	const char *text;
	const cfg_obj *zone;
	uint32_t length;
	uint32_t type;
};

struct copy_chunk {
	copy_chunk *next;
	size_t size;
};

bool same_key(const entry &e, const zone_name_key &k) {
	if (e.length != k.length) return false;
	uint32_t i = 0;
	for (; i + 8 <= k.length; i += 8) {
		uint64_t a, b;
		memcpy(&a, e.text + i, 8);
		memcpy(&b, k.text + i, 8);
		if (a != b && fold_word(a) != fold_word(b)) return false;
	}
	if (i == k.length) return true;
	return fold_word(tail_word(e.text + i, k.length - i)) ==
	       fold_word(tail_word(k.text + i, k.length - i));
}

/* Slots for 'count' entries: the index stays at most three-quarters full. */
uint32_t slots_for(uint32_t count) {
	uint32_t n = 16;
	while (n / 4 * 3 < count && n <= UINT32_MAX / 4)
		n *= 2;
	return n;
}

} // namespace

struct zone_name_table {
	oru_mem *mctx;
	slot *slots;
	entry *entries;
	uint32_t nslots;   /* a power of two */
	uint32_t capacity; /* entries the array holds */
	uint32_t count;
	copy_chunk *chunks;
	char *cur;
	char *end;
};

namespace {

slot *new_slots(oru_mem *mctx, uint32_t n) {
	auto *s = static_cast<slot *>(oru_mem_get(mctx, sizeof(slot) * n));
	if (s != nullptr) memset(s, 0, sizeof(slot) * n);
	return s;
}

/* Doubles the index; on failure the table is unchanged. */
bool grow_slots(zone_name_table *t) {
	if (t->nslots > UINT32_MAX / 4) return false;
	uint32_t n = t->nslots * 2;
	slot *slots = new_slots(t->mctx, n);
	if (slots == nullptr) return false;
	for (uint32_t i = 0; i < t->nslots; i++) {
		const slot &s = t->slots[i];
		if (s.entry == 0) continue;
		uint32_t j = s.hash & (n - 1);
		while (slots[j].entry != 0)
			j = (j + 1) & (n - 1);
		slots[j] = s;
	}
	oru_mem_put(t->mctx, t->slots, sizeof(slot) * t->nslots);
	t->slots = slots;
	t->nslots = n;
	return true;
}

/* Doubles the entries; on failure the table is unchanged. */
bool grow_entries(zone_name_table *t) {
	if (t->capacity > UINT32_MAX / 4) return false;
	uint32_t capacity = t->capacity * 2;
	auto *entries = static_cast<entry *>(oru_mem_get(t->mctx, sizeof(entry) * capacity));
	if (entries == nullptr) return false;
	if (t->count != 0) memcpy(entries, t->entries, sizeof(entry) * t->count);
	oru_mem_put(t->mctx, t->entries, sizeof(entry) * t->capacity);
	t->entries = entries;
	t->capacity = capacity;
	return true;
}

/* A copy of the key's text in the table's chunks; null when out of memory. */
const char *copy_text(zone_name_table *t, const char *text, uint32_t length) {
	if (static_cast<size_t>(t->end - t->cur) < length) {
		size_t size = sizeof(copy_chunk) + (length > COPY_CHUNK ? length : COPY_CHUNK);
		auto *c = static_cast<copy_chunk *>(oru_mem_get(t->mctx, size));
		if (c == nullptr) return nullptr;
		c->next = t->chunks;
		c->size = size;
		t->chunks = c;
		t->cur = reinterpret_cast<char *>(c + 1);
		t->end = reinterpret_cast<char *>(c) + size;
	}
	char *copy = t->cur;
	memcpy(copy, text, length);
	t->cur += length;
	return copy;
}

} // namespace

void zone_name_key_init(zone_name_key *key, const char *text, uint32_t length) {
	uint64_t h = (length + 1) * mix_multiplier;
	uint32_t i = 0;
	for (; i + 8 <= length; i += 8) {
		uint64_t w;
		memcpy(&w, text + i, 8);
		h = (h ^ fold_word(w)) * mix_multiplier;
		h ^= h >> 29;
	}
	if (i < length) {
		h = (h ^ fold_word(tail_word(text + i, length - i))) * mix_multiplier;
		h ^= h >> 29;
	}
	h ^= h >> 33;
	h *= 0xff51afd7ed558ccdu;
	h ^= h >> 33;
	key->text = text;
	key->length = length;
	key->hash = static_cast<uint32_t>(h);
}

oru_result zone_names_create(oru_mem *mctx, unsigned int expected, zone_name_table **tablep) {
	uint32_t n = slots_for(expected);
	uint32_t capacity = expected > 16 ? expected : 16;
	auto *t = static_cast<zone_name_table *>(oru_mem_get(mctx, sizeof(zone_name_table)));
	if (t == nullptr) return RESULT_NOMEMORY;
	t->slots = new_slots(mctx, n);
	t->entries = t->slots == nullptr
	                 ? nullptr
	                 : static_cast<entry *>(oru_mem_get(mctx, sizeof(entry) * capacity));
	if (t->entries == nullptr) {
		if (t->slots != nullptr) oru_mem_put(mctx, t->slots, sizeof(slot) * n);
		oru_mem_put(mctx, t, sizeof(zone_name_table));
		return RESULT_NOMEMORY;
	}
	t->mctx = mctx;
	t->nslots = n;
	t->capacity = capacity;
	t->count = 0;
	t->chunks = nullptr;
	t->cur = t->end = nullptr;
	*tablep = t;
	return RESULT_SUCCESS;
}

void zone_names_destroy(zone_name_table **tablep) {
	if (tablep == nullptr || *tablep == nullptr) return;
	zone_name_table *t = *tablep;
	*tablep = nullptr;
	for (copy_chunk *c = t->chunks; c != nullptr;) {
		copy_chunk *next = c->next;
		oru_mem_put(t->mctx, c, c->size);
		c = next;
	}
	oru_mem_put(t->mctx, t->slots, sizeof(slot) * t->nslots);
	oru_mem_put(t->mctx, t->entries, sizeof(entry) * t->capacity);
	oru_mem_put(t->mctx, t, sizeof(zone_name_table));
}

void zone_names_prefetch(const zone_name_table *table, uint32_t hash) {
	__builtin_prefetch(&table->slots[hash & (table->nslots - 1)]);
}

oru_result zone_names_define(zone_name_table *t, const zone_name_key *key, unsigned int type,
                             bool copy, const cfg_obj *zone, const cfg_obj **first) {
	uint32_t mask = t->nslots - 1;
	uint32_t i = key->hash & mask;
	for (; t->slots[i].entry != 0; i = (i + 1) & mask) {
		if (t->slots[i].hash != key->hash) continue;
		const entry &e = t->entries[t->slots[i].entry - 1];
		if (e.type == type && same_key(e, *key)) {
			*first = e.zone;
			return RESULT_EXISTS;
		}
	}
	if (t->count == t->capacity && !grow_entries(t)) return RESULT_NOMEMORY;
	if (t->count + 1 > t->nslots / 4 * 3) {
		if (!grow_slots(t)) return RESULT_NOMEMORY;
		mask = t->nslots - 1;
		for (i = key->hash & mask; t->slots[i].entry != 0; i = (i + 1) & mask) {
		}
	}
	const char *text = copy ? copy_text(t, key->text, key->length) : key->text;
	if (text == nullptr) return RESULT_NOMEMORY;
	t->entries[t->count] = entry{text, zone, key->length, type};
	t->slots[i] = slot{key->hash, t->count + 1};
	t->count++;
	return RESULT_SUCCESS;
}

unsigned int zone_names_count(const zone_name_table *table) {
	return table->count;
}
