/*
 * The zone-name table: open addressing with linear probing over slots of
 * eight bytes (the hash with the key's type, and a reference), which is
 * nearly all of its memory: a key that is the tree's text is found again
 * through its zone, kept in an array in definition order, and only the few
 * other keys are copied, into bump-allocated chunks. Everything comes from
 * the caller's memory context and goes back at destroy; nothing is
 * allocated per key but when an array or a chunk is full.
 */
#include "check/zone_names.h"

#include "check/zone_internal.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <oru/ascii.h>
#include <oru/hash.h>

namespace {

constexpr uint64_t MIX_MULTIPLIER = 0x9e3779b97f4a7c15u;
constexpr size_t COPY_CHUNK = 16 * 1024;

/* The bytes [p, p + n) for n < 8, as the low bytes of a word. */
inline uint64_t tail_word(const char *p, uint32_t n) {
	uint64_t w = 0;
	memcpy(&w, p, n);
	return w;
}

/* A slot: the key's hash with its two low bits replaced by the key's type,
 * and a reference: 0 for a free slot, else an entry number + 1, with
 * COPY_REF set when it numbers a copied key instead of a zone. */
struct slot {
	uint32_t hash_type;
	uint32_t ref;
};

constexpr uint32_t TYPE_BITS = 0x3u;
constexpr uint32_t COPY_REF = 0x80000000u;
constexpr uint32_t REF_MAX = COPY_REF - 2;

/* A key that is not the tree's text. */
struct copied_key {
	const char *text;
	const cfg_obj *zone;
	uint32_t length;
};

struct copy_chunk {
	copy_chunk *next;
	size_t size;
};

bool same_text(const char *a, const char *b, uint32_t length) {
	uint32_t i = 0;
	for (; i + 8 <= length; i += 8) {
		uint64_t x, y;
		memcpy(&x, a + i, 8);
		memcpy(&y, b + i, 8);
		if (x != y && oru_ascii_lower8(x) != oru_ascii_lower8(y)) return false;
	}
	if (i == length) return true;
	return oru_ascii_lower8(tail_word(a + i, length - i)) ==
	       oru_ascii_lower8(tail_word(b + i, length - i));
}

template <typename T> T *get_array(oru_mem *mctx, uint32_t n) {
	return static_cast<T *>(oru_mem_get(mctx, sizeof(T) * n));
}

} // namespace

struct zone_name_table {
	oru_mem *mctx;
	slot *slots;
	uint32_t nslots;
	uint32_t used; /* slots in use */
	/* The zone of each key that is the tree's text, in definition order. */
	const cfg_obj **zones;
	uint32_t nzones;
	uint32_t zones_capacity;
	/* The keys that are copies, and the chunks their text is in. */
	copied_key *copies;
	uint32_t ncopies;
	uint32_t copies_capacity;
	copy_chunk *chunks;
	char *cur;
	char *end;
};

namespace {

slot *new_slots(oru_mem *mctx, uint32_t n) {
	slot *s = get_array<slot>(mctx, n);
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
		if (s.ref == 0) continue;
		slots[oru_probe_from(oru_home(s.hash_type, n), n,
		                     [&](size_t j) { return slots[j].ref == 0; })] = s;
	}
	oru_mem_put(t->mctx, t->slots, sizeof(slot) * t->nslots);
	t->slots = slots;
	t->nslots = n;
	return true;
}

/* Makes room for one more element of an array; false when out of memory. */
template <typename T>
bool reserve_one(oru_mem *mctx, T **array, uint32_t count, uint32_t *capacity) {
	if (count < *capacity) return true;
	if (*capacity > REF_MAX / 2) return false;
	uint32_t n = *capacity < 16 ? 16 : *capacity * 2;
	T *bigger = get_array<T>(mctx, n);
	if (bigger == nullptr) return false;
	if (count != 0) memcpy(bigger, *array, sizeof(T) * count);
	if (*array != nullptr) oru_mem_put(mctx, *array, sizeof(T) * *capacity);
	*array = bigger;
	*capacity = n;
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

/* Whether the key a slot refers to is 'key'; sets *zone to its zone. */
bool slot_has_key(const zone_name_table *t, const slot &s, const zone_name_key &key,
                  const cfg_obj **zone) {
	if ((s.ref & COPY_REF) != 0) {
		const copied_key &c = t->copies[(s.ref & ~COPY_REF) - 1];
		*zone = c.zone;
		return c.length == key.length && same_text(c.text, key.text, key.length);
	}
	/* A zone keyed by its own text: the key is its plain name. */
	*zone = t->zones[s.ref - 1];
	zone_name_key mine;
	return zone_plain_key(*zone, &mine) && mine.length == key.length &&
	       same_text(mine.text, key.text, key.length);
}

} // namespace

void zone_name_key_init(zone_name_key *key, const char *text, uint32_t length) {
	uint64_t h = (length + 1) * MIX_MULTIPLIER;
	uint32_t i = 0;
	for (; i + 8 <= length; i += 8) {
		uint64_t w;
		memcpy(&w, text + i, 8);
		h = (h ^ oru_ascii_lower8(w)) * MIX_MULTIPLIER;
		h ^= h >> 29;
	}
	if (i < length) {
		h = (h ^ oru_ascii_lower8(tail_word(text + i, length - i))) * MIX_MULTIPLIER;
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
	uint32_t n = oru_slots_for(expected);
	uint32_t capacity = expected > 16 ? expected : 16;
	auto *t = static_cast<zone_name_table *>(oru_mem_get(mctx, sizeof(zone_name_table)));
	if (t == nullptr) return RESULT_NOMEMORY;
	memset(t, 0, sizeof(*t));
	t->mctx = mctx;
	t->slots = new_slots(mctx, n);
	t->zones = t->slots == nullptr ? nullptr : get_array<const cfg_obj *>(mctx, capacity);
	if (t->zones == nullptr) {
		if (t->slots != nullptr) oru_mem_put(mctx, t->slots, sizeof(slot) * n);
		oru_mem_put(mctx, t, sizeof(zone_name_table));
		return RESULT_NOMEMORY;
	}
	t->nslots = n;
	t->zones_capacity = capacity;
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
	if (t->copies != nullptr)
		oru_mem_put(t->mctx, t->copies, sizeof(copied_key) * t->copies_capacity);
	oru_mem_put(t->mctx, t->zones, sizeof(const cfg_obj *) * t->zones_capacity);
	oru_mem_put(t->mctx, t->slots, sizeof(slot) * t->nslots);
	oru_mem_put(t->mctx, t, sizeof(zone_name_table));
}

void zone_names_prefetch(const zone_name_table *table, uint32_t hash) {
	__builtin_prefetch(&table->slots[oru_home(hash, table->nslots)]);
}

oru_result zone_names_define(zone_name_table *t, const zone_name_key *key, unsigned int type,
                             bool copy, const cfg_obj *zone, const cfg_obj **first) {
	uint32_t hash_type = (key->hash & ~TYPE_BITS) | (type & TYPE_BITS);
	bool exists = false;
	size_t i = oru_probe_from(oru_home(hash_type, t->nslots), t->nslots, [&](size_t s) {
		if (t->slots[s].ref == 0) return true;
		exists =
		    t->slots[s].hash_type == hash_type && slot_has_key(t, t->slots[s], *key, first);
		return exists;
	});
	if (exists) return RESULT_EXISTS;
	if (t->used + 1 > t->nslots / 5 * 4) {
		if (!grow_slots(t)) return RESULT_NOMEMORY;
		i = oru_probe_from(oru_home(hash_type, t->nslots), t->nslots,
		                   [&](size_t s) { return t->slots[s].ref == 0; });
	}
	uint32_t ref;
	if (copy) {
		if (!reserve_one(t->mctx, &t->copies, t->ncopies, &t->copies_capacity))
			return RESULT_NOMEMORY;
		const char *text = copy_text(t, key->text, key->length);
		if (text == nullptr) return RESULT_NOMEMORY;
		t->copies[t->ncopies++] = copied_key{text, zone, key->length};
		ref = t->ncopies | COPY_REF;
	} else {
		if (!reserve_one(t->mctx, &t->zones, t->nzones, &t->zones_capacity))
			return RESULT_NOMEMORY;
		t->zones[t->nzones++] = zone;
		ref = t->nzones;
	}
	t->slots[i] = slot{hash_type, ref};
	t->used++;
	return RESULT_SUCCESS;
}
