/*
 * Symbol table: chained hash table keyed by (text, type). Nodes and the
 * bucket array come from the table's memory context; the bucket array
 * doubles whenever the entries outnumber the buckets, so lookups stay
 * constant-time however many entries the table holds.
 */
#include <cstdint>
#include <cstring>
#include <new>

#include <oru/symtab.h>

namespace {

constexpr unsigned int min_buckets = 16;

struct symtab_node {
	symtab_node *next;
	const char *key;
	unsigned int type;
	uint32_t hash;
	void *value;
};

unsigned char fold(unsigned char c) {
	return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

/* FNV-1a over the key (folded when case does not matter) and the type. */
uint32_t key_hash(const char *key, unsigned int type, bool case_sensitive) {
	uint32_t h = 2166136261u;
	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key); *p != 0; p++) {
		h ^= case_sensitive ? *p : fold(*p);
		h *= 16777619u;
	}
	h ^= type;
	h *= 16777619u;
	return h ^ (h >> 15);
}

bool keys_equal(const char *a, const char *b, bool case_sensitive) {
	if (case_sensitive) return std::strcmp(a, b) == 0;
	const auto *p = reinterpret_cast<const unsigned char *>(a);
	const auto *q = reinterpret_cast<const unsigned char *>(b);
	for (; *p != 0 && fold(*p) == fold(*q); p++, q++) {
	}
	return fold(*p) == fold(*q);
}

} // namespace

struct oru_symtab {
	oru_mem *mctx;
	symtab_node **buckets;
	unsigned int nbuckets; /* a power of two */
	unsigned int count;
	oru_symtabaction free_action;
	void *free_arg;
	bool case_sensitive;
};

namespace {

symtab_node **find_slot(oru_symtab *t, const char *key, unsigned int type, uint32_t hash) {
	symtab_node **slot = &t->buckets[hash & (t->nbuckets - 1)];
	for (; *slot != nullptr; slot = &(*slot)->next) {
		symtab_node *n = *slot;
		if (n->hash == hash && n->type == type &&
		    keys_equal(n->key, key, t->case_sensitive))
			break;
	}
	return slot;
}

symtab_node **new_buckets(oru_mem *mctx, unsigned int n) {
	auto **b = static_cast<symtab_node **>(oru_mem_get(mctx, sizeof(symtab_node *) * n));
	if (b != nullptr) std::memset(b, 0, sizeof(symtab_node *) * n);
	return b;
}

/* Doubles the bucket array; on failure the table is left as it was. */
bool grow(oru_symtab *t) {
	if (t->nbuckets > UINT32_MAX / 2) return false;
	unsigned int n = t->nbuckets * 2;
	symtab_node **b = new_buckets(t->mctx, n);
	if (b == nullptr) return false;
	for (unsigned int i = 0; i < t->nbuckets; i++) {
		symtab_node *node = t->buckets[i];
		while (node != nullptr) {
			symtab_node *next = node->next;
			symtab_node **dest = &b[node->hash & (n - 1)];
			node->next = *dest;
			*dest = node;
			node = next;
		}
	}
	oru_mem_put(t->mctx, t->buckets, sizeof(symtab_node *) * t->nbuckets);
	t->buckets = b;
	t->nbuckets = n;
	return true;
}

void drop(oru_symtab *t, symtab_node *n) {
	if (t->free_action != nullptr)
		t->free_action(const_cast<char *>(n->key), n->type, n->value, t->free_arg);
}

} // namespace

extern "C" oru_result oru_symtab_create(oru_mem *mctx, unsigned int size,
                                        oru_symtabaction free_action, void *free_arg,
                                        int case_sensitive, oru_symtab **symtabp) {
	unsigned int n = min_buckets;
	while (n < size && n <= UINT32_MAX / 2)
		n *= 2;
	auto *t = static_cast<oru_symtab *>(oru_mem_get(mctx, sizeof(oru_symtab)));
	if (t == nullptr) return RESULT_NOMEMORY;
	t->buckets = new_buckets(mctx, n);
	if (t->buckets == nullptr) {
		oru_mem_put(mctx, t, sizeof(oru_symtab));
		return RESULT_NOMEMORY;
	}
	t->mctx = mctx;
	t->nbuckets = n;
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
	for (unsigned int i = 0; i < t->nbuckets; i++) {
		symtab_node *node = t->buckets[i];
		while (node != nullptr) {
			symtab_node *next = node->next;
			drop(t, node);
			oru_mem_put(t->mctx, node, sizeof(symtab_node));
			node = next;
		}
	}
	oru_mem_put(t->mctx, t->buckets, sizeof(symtab_node *) * t->nbuckets);
	oru_mem_put(t->mctx, t, sizeof(oru_symtab));
}

extern "C" oru_result oru_symtab_lookup(oru_symtab *symtab, const char *key, unsigned int type,
                                        void **valuep) {
	uint32_t hash = key_hash(key, type, symtab->case_sensitive);
	symtab_node *n = *find_slot(symtab, key, type, hash);
	if (n == nullptr) return RESULT_NOTFOUND;
	if (valuep != nullptr) *valuep = n->value;
	return RESULT_SUCCESS;
}

extern "C" oru_result oru_symtab_define(oru_symtab *symtab, const char *key, unsigned int type,
                                        void *value, int policy) {
	uint32_t hash = key_hash(key, type, symtab->case_sensitive);
	symtab_node **slot = find_slot(symtab, key, type, hash);
	if (*slot != nullptr) {
		if (policy == 0) return RESULT_EXISTS;
		symtab_node *n = *slot;
		drop(symtab, n);
		n->key = key;
		n->value = value;
		return RESULT_SUCCESS;
	}
	if (symtab->count >= symtab->nbuckets) {
		if (!grow(symtab)) return RESULT_NOMEMORY;
		slot = find_slot(symtab, key, type, hash);
	}
	auto *n = static_cast<symtab_node *>(oru_mem_get(symtab->mctx, sizeof(symtab_node)));
	if (n == nullptr) return RESULT_NOMEMORY;
	n->next = nullptr;
	n->key = key;
	n->type = type;
	n->hash = hash;
	n->value = value;
	*slot = n;
	symtab->count++;
	return RESULT_SUCCESS;
}

extern "C" oru_result oru_symtab_undefine(oru_symtab *symtab, const char *key, unsigned int type) {
	uint32_t hash = key_hash(key, type, symtab->case_sensitive);
	symtab_node **slot = find_slot(symtab, key, type, hash);
	symtab_node *n = *slot;
	if (n == nullptr) return RESULT_NOTFOUND;
	*slot = n->next;
	symtab->count--;
	drop(symtab, n);
	oru_mem_put(symtab->mctx, n, sizeof(symtab_node));
	return RESULT_SUCCESS;
}

extern "C" unsigned int oru_symtab_count(const oru_symtab *symtab) {
	return symtab->count;
}
