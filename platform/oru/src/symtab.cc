/*
 * Symbol table: open addressing with linear probing, keyed by (text, type).
 * Entries live in one slot array from the table's memory context (no
 * allocation per entry); the array doubles before it is three-quarters full,
 * so lookups stay constant-time however many entries the table holds.
 * Each slot keeps its key's full hash, so a probe compares key texts only
 * when the hashes agree. Removal shifts the following entries back, so no
 * tombstones build up.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <oru/symtab.h>

namespace {

constexpr unsigned int min_slots = 16;

struct symtab_slot {
	const char *key; /* null: free slot */
	void *value;
	uint32_t hash;
	unsigned int type;
};

constexpr uint64_t byte_ones = 0x0101010101010101u;
constexpr uint64_t byte_highs = byte_ones * 0x80;
constexpr uint64_t mix_multiplier = 0x9e3779b97f4a7c15u;

unsigned char fold(unsigned char c) {
	return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

/* ASCII letters of eight bytes at once made lower case: a byte gets 0x20
 * when its low seven bits lie in 'A'..'Z' and its high bit is clear. */
uint64_t fold_word(uint64_t w) {
	uint64_t low7 = w & ~byte_highs;
	uint64_t from_a = low7 + byte_ones * (0x80 - 'A');
	uint64_t past_z = low7 + byte_ones * (0x80 - 'Z' - 1);
	uint64_t upper = from_a & ~past_z & ~w & byte_highs;
	return w | (upper >> 2);
}

uint64_t mix(uint64_t h, uint64_t w) {
	h = (h ^ w) * mix_multiplier;
	return h ^ (h >> 29);
}

/* A hash of the key (letters folded when case does not matter) and the
 * type, eight bytes a step; the final mixing leaves every bit well spread,
 * as linear probing on the low bits needs. */
uint32_t key_hash(const char *key, unsigned int type, bool case_sensitive) {
	size_t length = std::strlen(key);
	uint64_t h = mix(length, type);
	const char *p = key;
	for (; length >= 8; p += 8, length -= 8) {
		uint64_t w;
		std::memcpy(&w, p, 8);
		h = mix(h, case_sensitive ? w : fold_word(w));
	}
	uint64_t tail = 0;
	std::memcpy(&tail, p, length);
	h = mix(h, case_sensitive ? tail : fold_word(tail));
	h ^= h >> 33;
	h *= 0xff51afd7ed558ccdu;
	h ^= h >> 33;
	h *= 0xc4ceb9fe1a85ec53u;
	h ^= h >> 33;
	return static_cast<uint32_t>(h);
}

bool keys_equal(const char *a, const char *b, bool case_sensitive) {
	if (case_sensitive) return std::strcmp(a, b) == 0;
	const auto *p = reinterpret_cast<const unsigned char *>(a);
	const auto *q = reinterpret_cast<const unsigned char *>(b);
	for (;; p++, q++) {
		if (*p == *q) {
			if (*p == 0) return true;
		} else if (fold(*p) != fold(*q)) {
			return false;
		}
	}
}

/* Asks for the cache line just before a key, where an allocator keeps its
 * block header: a free action that releases the key reads and writes it. */
void prefetch_before(const char *key) {
	__builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(key) - 1), 1);
}

} // namespace

struct oru_symtab {
	oru_mem *mctx;
	symtab_slot *slots;
	unsigned int nslots; /* a power of two */
	unsigned int count;
	oru_symtabaction free_action;
	void *free_arg;
	bool case_sensitive;
};

namespace {

/* The slot holding (key, type), or the free slot where it would go. */
symtab_slot *find_slot(const oru_symtab *t, const char *key, unsigned int type, uint32_t hash) {
	unsigned int mask = t->nslots - 1;
	for (unsigned int i = hash & mask;; i = (i + 1) & mask) {
		symtab_slot *s = &t->slots[i];
		if (s->key == nullptr) return s;
		if (s->hash == hash && s->type == type &&
		    keys_equal(s->key, key, t->case_sensitive))
			return s;
	}
}

symtab_slot *new_slots(oru_mem *mctx, unsigned int n) {
	auto *s = static_cast<symtab_slot *>(oru_mem_get(mctx, sizeof(symtab_slot) * n));
	if (s != nullptr) std::memset(s, 0, sizeof(symtab_slot) * n);
	return s;
}

/* Doubles the slot array; on failure the table is left as it was. */
bool grow(oru_symtab *t) {
	if (t->nslots > UINT32_MAX / 2) return false;
	unsigned int n = t->nslots * 2;
	symtab_slot *slots = new_slots(t->mctx, n);
	if (slots == nullptr) return false;
	for (unsigned int i = 0; i < t->nslots; i++) {
		const symtab_slot &s = t->slots[i];
		if (s.key == nullptr) continue;
		unsigned int j = s.hash & (n - 1);
		while (slots[j].key != nullptr)
			j = (j + 1) & (n - 1);
		slots[j] = s;
	}
	oru_mem_put(t->mctx, t->slots, sizeof(symtab_slot) * t->nslots);
	t->slots = slots;
	t->nslots = n;
	return true;
}

/* Empties a slot, moving later entries of the same probe run back into it. */
void remove_slot(oru_symtab *t, symtab_slot *s) {
	unsigned int mask = t->nslots - 1;
	unsigned int hole = static_cast<unsigned int>(s - t->slots);
	for (unsigned int i = (hole + 1) & mask; t->slots[i].key != nullptr; i = (i + 1) & mask) {
		unsigned int home = t->slots[i].hash & mask;
		/* The entry may fill the hole unless its home lies after the hole
		 * (cyclically) and not after the entry itself. */
		bool stays = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
		if (stays) continue;
		t->slots[hole] = t->slots[i];
		hole = i;
	}
	t->slots[hole].key = nullptr;
	t->slots[hole].value = nullptr;
}

void drop(const oru_symtab *t, const symtab_slot &s) {
	if (t->free_action != nullptr)
		t->free_action(const_cast<char *>(s.key), s.type, s.value, t->free_arg);
}

} // namespace

extern "C" oru_result oru_symtab_create(oru_mem *mctx, unsigned int size,
                                        oru_symtabaction free_action, void *free_arg,
                                        int case_sensitive, oru_symtab **symtabp) {
	/* Room for 'size' entries below the growth threshold. */
	unsigned int n = min_slots;
	while (n / 4 * 3 < size && n <= UINT32_MAX / 2)
		n *= 2;
	auto *t = static_cast<oru_symtab *>(oru_mem_get(mctx, sizeof(oru_symtab)));
	if (t == nullptr) return RESULT_NOMEMORY;
	t->slots = new_slots(mctx, n);
	if (t->slots == nullptr) {
		oru_mem_put(mctx, t, sizeof(oru_symtab));
		return RESULT_NOMEMORY;
	}
	t->mctx = mctx;
	t->nslots = n;
	t->count = 0;
	t->free_action = free_action;
	t->free_arg = free_arg;
	t->case_sensitive = case_sensitive != 0;
	*symtabp = t;
	return RESULT_SUCCESS;
}

extern "C" void oru_symtab_destroy(oru_symtab **symtabp) {
	if (symtabp == nullptr || *symtabp == nullptr) return;
	oru_symtab *t = *symtabp;
	*symtabp = nullptr;
	if (t->free_action != nullptr) {
		/* Keys are visited in hash order, so each one's memory is a cache
		 * miss of its own: start fetching a few slots ahead. */
		constexpr unsigned int ahead = 8;
		for (unsigned int i = 0; i < t->nslots; i++) {
			if (i + ahead < t->nslots && t->slots[i + ahead].key != nullptr)
				prefetch_before(t->slots[i + ahead].key);
			if (t->slots[i].key != nullptr) drop(t, t->slots[i]);
		}
	}
	oru_mem_put(t->mctx, t->slots, sizeof(symtab_slot) * t->nslots);
	oru_mem_put(t->mctx, t, sizeof(oru_symtab));
}

extern "C" oru_result oru_symtab_lookup(oru_symtab *symtab, const char *key, unsigned int type,
                                        void **valuep) {
	uint32_t hash = key_hash(key, type, symtab->case_sensitive);
	const symtab_slot *s = find_slot(symtab, key, type, hash);
	if (s->key == nullptr) return RESULT_NOTFOUND;
	if (valuep != nullptr) *valuep = s->value;
	return RESULT_SUCCESS;
}

extern "C" oru_result oru_symtab_define(oru_symtab *symtab, const char *key, unsigned int type,
                                        void *value, int policy) {
	uint32_t hash = key_hash(key, type, symtab->case_sensitive);
	symtab_slot *s = find_slot(symtab, key, type, hash);
	if (s->key != nullptr) {
		if (policy == 0) return RESULT_EXISTS;
		symtab_slot old = *s;
		s->key = key;
		s->value = value;
		drop(symtab, old);
		return RESULT_SUCCESS;
	}
	/* Keep the array at most three-quarters full so probe runs stay short. */
	if (symtab->count + 1 > symtab->nslots / 4 * 3) {
		if (!grow(symtab)) return RESULT_NOMEMORY;
		s = find_slot(symtab, key, type, hash);
	}
	s->key = key;
	s->value = value;
	s->hash = hash;
	s->type = type;
	symtab->count++;
	return RESULT_SUCCESS;
}

extern "C" oru_result oru_symtab_undefine(oru_symtab *symtab, const char *key, unsigned int type) {
	uint32_t hash = key_hash(key, type, symtab->case_sensitive);
	symtab_slot *s = find_slot(symtab, key, type, hash);
	if (s->key == nullptr) return RESULT_NOTFOUND;
	symtab_slot old = *s;
	remove_slot(symtab, s);
	symtab->count--;
	drop(symtab, old);
	return RESULT_SUCCESS;
}

extern "C" unsigned int oru_symtab_count(const oru_symtab *symtab) {
	return symtab->count;
}
