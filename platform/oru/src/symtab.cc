/*
 * Symbol table: open addressing with linear probing, keyed by (text, type).
 * One block from the table's memory context (no allocation per entry) holds
 * a probe index of small slots (a hash and an entry number) and, after it,
 * the entries themselves in the order they were defined. A probe walks the
 * index, which is a third of the size of whole entries, and reads an entry
 * only when the hashes agree; destroy walks the entries in order, so keys
 * copied one after the other are released one after the other. The block
 * doubles before the index is three-quarters full, so lookups stay
 * constant-time however many entries the table holds. Removal shifts the
 * following index slots back (no tombstones) and moves the last entry into
 * the freed place.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <oru/ascii.h>
#include <oru/hash.h>
#include <oru/symtab.h>

namespace {

constexpr unsigned int MIN_SLOTS = 16;

/* A probe slot: the entry's hash, and its number plus one (0: free). */
struct symtab_slot {
	uint32_t hash;
	uint32_t entry;
};

struct symtab_entry {
	const char *key;
	void *value;
	uint32_t hash;
	unsigned int type;
};

constexpr uint64_t MIX_MULTIPLIER = 0x9e3779b97f4a7c15u;

uint64_t mix(uint64_t h, uint64_t w) {
	h = (h ^ w) * MIX_MULTIPLIER;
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
		h = mix(h, case_sensitive ? w : oru_ascii_lower8(w));
	}
	uint64_t tail = 0;
	std::memcpy(&tail, p, length);
	h = mix(h, case_sensitive ? tail : oru_ascii_lower8(tail));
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
		} else if (oru_ascii_lower(*p) != oru_ascii_lower(*q)) {
			return false;
		}
	}
}

} // namespace

struct oru_symtab {
	oru_mem *mctx;
	symtab_slot *slots;    /* the block: the index, then the entries */
	symtab_entry *entries; /* room for max_count(nslots) */
	unsigned int nslots;   /* a power of two */
	unsigned int count;
	oru_symtabaction free_action;
	void *free_arg;
	bool case_sensitive;
};

namespace {

/* Entries a block of n slots holds: the index stays at most three-quarters
 * full so probe runs stay short. */
constexpr unsigned int max_count(unsigned int n) {
	return n / 4 * 3;
}

constexpr size_t block_bytes(unsigned int n) {
	return sizeof(symtab_slot) * n + sizeof(symtab_entry) * max_count(n);
}

/* Where (key, type) is: the index position holding it (entry set), or the
 * free position where it would go (entry null). */
struct found {
	unsigned int position;
	symtab_entry *entry;
};

found find(const oru_symtab *t, const char *key, unsigned int type, uint32_t hash) {
	symtab_entry *e = nullptr;
	size_t i = oru_probe(hash, t->nslots - 1, [&](size_t at) {
		const symtab_slot &s = t->slots[at];
		if (s.entry == 0) return true;
		if (s.hash != hash) return false;
		symtab_entry *candidate = &t->entries[s.entry - 1];
		if (candidate->type != type || !keys_equal(candidate->key, key, t->case_sensitive))
			return false;
		e = candidate;
		return true;
	});
	return {static_cast<unsigned int>(i), e};
}

/* A block of n slots with the index cleared (the entries need not be). */
symtab_slot *new_block(oru_mem *mctx, unsigned int n) {
	auto *s = static_cast<symtab_slot *>(oru_mem_get(mctx, block_bytes(n)));
	if (s != nullptr) std::memset(s, 0, sizeof(symtab_slot) * n);
	return s;
}

symtab_entry *entries_of(symtab_slot *block, unsigned int n) {
	return reinterpret_cast<symtab_entry *>(block + n);
}

/* Doubles the block; on failure the table is left as it was. Walking the old
 * index in order keeps the writes to the new one close to sequential. */
bool grow(oru_symtab *t) {
	if (t->nslots > UINT32_MAX / 4) return false;
	unsigned int n = t->nslots * 2;
	symtab_slot *slots = new_block(t->mctx, n);
	if (slots == nullptr) return false;
	for (unsigned int i = 0; i < t->nslots; i++) {
		const symtab_slot &s = t->slots[i];
		if (s.entry == 0) continue;
		slots[oru_probe(s.hash, n - 1, [&](size_t j) { return slots[j].entry == 0; })] = s;
	}
	symtab_entry *entries = entries_of(slots, n);
	if (t->count != 0) std::memcpy(entries, t->entries, sizeof(symtab_entry) * t->count);
	oru_mem_put(t->mctx, t->slots, block_bytes(t->nslots));
	t->slots = slots;
	t->entries = entries;
	t->nslots = n;
	return true;
}

/* Empties an index position, moving later slots of the same probe run back
 * into it. */
void remove_slot(oru_symtab *t, unsigned int hole) {
	unsigned int mask = t->nslots - 1;
	for (unsigned int i = (hole + 1) & mask; t->slots[i].entry != 0; i = (i + 1) & mask) {
		unsigned int home = t->slots[i].hash & mask;
		/* The slot may fill the hole unless its home lies after the hole
		 * (cyclically) and not after the slot itself. */
		bool stays = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
		if (stays) continue;
		t->slots[hole] = t->slots[i];
		hole = i;
	}
	t->slots[hole].entry = 0;
}

/* Fills the place of a removed entry with the last one, so the entries stay
 * dense; the last entry's index slot is found by its hash. */
void close_gap(oru_symtab *t, symtab_entry *gap) {
	uint32_t last = t->count - 1;
	if (gap != &t->entries[last]) {
		const symtab_entry &moved = t->entries[last];
		size_t i = oru_probe(moved.hash, t->nslots - 1,
		                     [&](size_t at) { return t->slots[at].entry == last + 1; });
		t->slots[i].entry = static_cast<uint32_t>(gap - t->entries) + 1;
		*gap = moved;
	}
	t->count--;
}

/* Adds a new (key, type) where find said it would go. */
oru_result insert(oru_symtab *t, found f, const char *key, unsigned int type, void *value,
                  uint32_t hash) {
	if (t->count + 1 > max_count(t->nslots)) {
		if (!grow(t)) return RESULT_NOMEMORY;
		f = find(t, key, type, hash);
	}
	t->entries[t->count] = {key, value, hash, type};
	t->slots[f.position] = {hash, t->count + 1};
	t->count++;
	return RESULT_SUCCESS;
}

void drop(const oru_symtab *t, const symtab_entry &e) {
	if (t->free_action != nullptr)
		t->free_action(const_cast<char *>(e.key), e.type, e.value, t->free_arg);
}

} // namespace

extern "C" oru_result oru_symtab_create(oru_mem *mctx, unsigned int size,
                                        oru_symtabaction free_action, void *free_arg,
                                        int case_sensitive, oru_symtab **symtabp) {
	/* Room for 'size' entries below the growth threshold. */
	unsigned int n = MIN_SLOTS;
	while (max_count(n) < size && n <= UINT32_MAX / 4)
		n *= 2;
	auto *t = static_cast<oru_symtab *>(oru_mem_get(mctx, sizeof(oru_symtab)));
	if (t == nullptr) return RESULT_NOMEMORY;
	t->slots = new_block(mctx, n);
	if (t->slots == nullptr) {
		oru_mem_put(mctx, t, sizeof(oru_symtab));
		return RESULT_NOMEMORY;
	}
	t->mctx = mctx;
	t->entries = entries_of(t->slots, n);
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
	for (unsigned int i = 0; i < t->count; i++)
		drop(t, t->entries[i]);
	oru_mem_put(t->mctx, t->slots, block_bytes(t->nslots));
	oru_mem_put(t->mctx, t, sizeof(oru_symtab));
}

extern "C" oru_result oru_symtab_lookup(oru_symtab *symtab, const char *key, unsigned int type,
                                        void **valuep) {
	uint32_t hash = key_hash(key, type, symtab->case_sensitive);
	found f = find(symtab, key, type, hash);
	if (f.entry == nullptr) return RESULT_NOTFOUND;
	if (valuep != nullptr) *valuep = f.entry->value;
	return RESULT_SUCCESS;
}

extern "C" oru_result oru_symtab_define(oru_symtab *symtab, const char *key, unsigned int type,
                                        void *value, int policy) {
	uint32_t hash = key_hash(key, type, symtab->case_sensitive);
	found f = find(symtab, key, type, hash);
	if (f.entry != nullptr) {
		if (policy == 0) return RESULT_EXISTS;
		symtab_entry old = *f.entry;
		f.entry->key = key;
		f.entry->value = value;
		drop(symtab, old);
		return RESULT_SUCCESS;
	}
	return insert(symtab, f, key, type, value, hash);
}

extern "C" void oru_symtab_prefetch(const oru_symtab *symtab, const char *key, unsigned int type) {
	uint32_t hash = key_hash(key, type, symtab->case_sensitive);
	__builtin_prefetch(&symtab->slots[hash & (symtab->nslots - 1)]);
}

extern "C" oru_result oru_symtab_exchange(oru_symtab *symtab, const char *key, unsigned int type,
                                          void *value, void **oldp) {
	uint32_t hash = key_hash(key, type, symtab->case_sensitive);
	found f = find(symtab, key, type, hash);
	if (f.entry != nullptr) {
		symtab_entry old = *f.entry;
		f.entry->key = key;
		f.entry->value = value;
		if (oldp != nullptr) *oldp = old.value;
		drop(symtab, old);
		return RESULT_SUCCESS;
	}
	oru_result r = insert(symtab, f, key, type, value, hash);
	return r == RESULT_SUCCESS ? RESULT_NOTFOUND : r;
}

extern "C" oru_result oru_symtab_undefine(oru_symtab *symtab, const char *key, unsigned int type) {
	uint32_t hash = key_hash(key, type, symtab->case_sensitive);
	found f = find(symtab, key, type, hash);
	if (f.entry == nullptr) return RESULT_NOTFOUND;
	symtab_entry old = *f.entry;
	remove_slot(symtab, f.position);
	close_gap(symtab, f.entry);
	drop(symtab, old);
	return RESULT_SUCCESS;
}

extern "C" unsigned int oru_symtab_count(const oru_symtab *symtab) {
	return symtab->count;
}
