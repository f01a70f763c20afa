/*
 * Finding a clause row by the word written: one hash index per block, built
 * once (thread-safe) from the constant tables, keyed by the lower-case name.
 */
#include <cstdio>
#include <cstring>

#include "grammar.h"

namespace orucfg {
namespace {

/* Clause names are short; a longer word cannot name a clause. */
constexpr size_t NAME_MAX = 64;

/* A cheap hash of a word without regard to letter case: its length and a
 * few of its bytes (folding 0x20 is enough: a collision only costs a
 * comparison). */
inline uint32_t hash_lower(const char *s, size_t n) {
	auto at = [&](size_t i) -> uint32_t { return static_cast<unsigned char>(s[i]) | 0x20u; };
	uint32_t h = at(0) | at(n / 2) << 8 | at(n - 1) << 16 | (n > 2 ? at(n - 2) : 0u) << 24;
	h ^= static_cast<uint32_t>(n) * 0x9E3779B1u;
	h ^= h >> 16;
	h *= 0x85EBCA6Bu;
	h ^= h >> 13;
	h *= 0xC2B2AE35u;
	return h ^ (h >> 16);
}

/* 'name' is as long as 'word' and made of a-z, 0-9 and '-' (checked when the
 * index is built), bytes that already have 0x20 set; the only other bytes
 * that fold onto them are A-Z and control characters, which a word never
 * holds. */
inline bool equal_lower(const char *word, size_t n, const char *name) {
	/* Eight bytes at a time, the last chunk overlapping; no load passes the
	 * end of either. */
	constexpr uint64_t fold8 = 0x2020202020202020ull;
	size_t i = 0;
	for (; i + 8 <= n; i += 8) {
		uint64_t a, b;
		std::memcpy(&a, word + i, 8);
		std::memcpy(&b, name + i, 8);
		if ((a | fold8) != b) return false;
	}
	if (i == n) return true;
	if (n >= 8) {
		uint64_t a, b;
		std::memcpy(&a, word + n - 8, 8);
		std::memcpy(&b, name + n - 8, 8);
		return (a | fold8) == b;
	}
	if (n >= 4) {
		uint32_t a, b, c, d;
		std::memcpy(&a, word, 4);
		std::memcpy(&b, name, 4);
		std::memcpy(&c, word + n - 4, 4);
		std::memcpy(&d, name + n - 4, 4);
		return (a | 0x20202020u) == b && (c | 0x20202020u) == d;
	}
	for (; i < n; i++)
		if ((word[i] | 0x20) != name[i]) return false;
	return true;
}

bool plain_name(const char *s) {
	for (; *s != '\0'; s++)
		if (!((*s >= 'a' && *s <= 'z') || (*s >= '0' && *s <= '9') || *s == '-'))
			return false;
	return true;
}

/* Room for twice the rows of the largest block. */
constexpr size_t SLOTS_MAX = 1024;
constexpr size_t BLOCKS_MAX = 32;

/* The rows a block allows (for the shared table, those of its place). */
struct block_index {
	uint16_t slots[SLOTS_MAX];  /* row + 1; 0 empty */
	uint32_t hashes[SLOTS_MAX]; /* hash_lower of the row's name */
	uint8_t lengths[SLOTS_MAX];
	uint32_t mask;
};

struct all_indexes {
	block_index by_block[BLOCKS_MAX];
	all_indexes() : by_block{} {
		for (const cfg_block *b : all_blocks()) {
			block_index &ix = by_block[b->id];
			size_t size = 16;
			while (size < b->rows.size() * 2)
				size *= 2;
			ix.mask = static_cast<uint32_t>(size - 1);
			for (size_t r = 0; r < b->rows.size(); r++) {
				if (b->where != 0 && (b->rows[r].flags & b->where) == 0) continue;
				const char *name = b->rows[r].name;
				if (!plain_name(name)) continue; /* cannot be written */
				size_t n = std::strlen(name);
				uint32_t h = hash_lower(name, n);
				uint32_t i = h & ix.mask;
				while (ix.slots[i] != 0)
					i = (i + 1) & ix.mask;
				ix.slots[i] = static_cast<uint16_t>(r + 1);
				ix.hashes[i] = h;
				ix.lengths[i] = static_cast<uint8_t>(n);
			}
		}
	}
};

const all_indexes &indexes() {
	static const all_indexes ix;
	return ix;
}

} // namespace

int block_find(const cfg_block *block, const char *word, size_t n) {
	if (n == 0 || n > NAME_MAX) return -1;
	const block_index &ix = indexes().by_block[block->id];
	uint32_t h = hash_lower(word, n);
	for (uint32_t i = h & ix.mask; ix.slots[i] != 0; i = (i + 1) & ix.mask) {
		if (ix.hashes[i] != h || ix.lengths[i] != n) continue;
		int row = ix.slots[i] - 1;
		const char *name = block->rows[static_cast<size_t>(row)].name;
		if (equal_lower(word, n, name)) return row;
	}
	return -1;
}

bool clause_defines_elsewhere(const cfg_block *block, const char *word, size_t length) {
	for (const cfg_block *b : all_blocks()) {
		if (b == block) continue;
		int row = block_find(b, word, length);
		if (row >= 0 && (b == &top_block ||
		                 b->rows[static_cast<size_t>(row)].type->kind == TK_NAMEDMAP))
			return true;
	}
	return false;
}

bool clause_belongs_elsewhere(const cfg_block *block, const char *word, size_t length, char *where,
                              size_t wheresize) {
	/* Collect the names of the places, in the order of all_blocks(). */
	const char *places[BLOCKS_MAX];
	size_t nplaces = 0;
	for (const cfg_block *b : all_blocks()) {
		if (b == block || block_find(b, word, length) < 0) continue;
		bool seen = false;
		for (size_t i = 0; i < nplaces; i++)
			if (std::strcmp(places[i], b->name) == 0) seen = true;
		if (!seen && nplaces < BLOCKS_MAX) places[nplaces++] = b->name;
	}
	if (nplaces == 0) return false;
	/* "at the top level", "in 'view'", "at the top level or in 'a' or 'b'" */
	bool top = false;
	size_t others = 0;
	for (size_t i = 0; i < nplaces; i++) {
		if (std::strcmp(places[i], top_block.name) == 0)
			top = true;
		else
			places[others++] = places[i];
	}
	size_t used = 0;
	auto add = [&](const char *fmt, const char *arg) {
		if (used >= wheresize) return;
		int n = std::snprintf(where + used, wheresize - used, fmt, arg);
		if (n > 0) used += static_cast<size_t>(n);
	};
	where[0] = '\0';
	if (top) add("%s", others > 0 ? "at the top level or " : "at the top level");
	for (size_t i = 0; i < others; i++) {
		const char *sep = i == 0 ? "in " : i + 1 == others ? " or " : ", ";
		add("%s", sep);
		add("'%s'", places[i]);
	}
	return true;
}

} // namespace orucfg
