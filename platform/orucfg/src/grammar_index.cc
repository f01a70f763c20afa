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

uint32_t hash_lower(const char *s, size_t n) {
	uint32_t h = 2166136261u;
	for (size_t i = 0; i < n; i++) {
		unsigned char c = static_cast<unsigned char>(s[i]);
		if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
		h = (h ^ c) * 16777619u;
	}
	return h;
}

bool equal_lower(const char *word, size_t n, const char *name) {
	for (size_t i = 0; i < n; i++) {
		unsigned char c = static_cast<unsigned char>(word[i]);
		if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
		if (name[i] == '\0' || static_cast<unsigned char>(name[i]) != c) return false;
	}
	return name[n] == '\0';
}

/* Room for twice the rows of the largest block. */
constexpr size_t SLOTS_MAX = 1024;
constexpr size_t BLOCKS_MAX = 32;

struct block_index {
	uint16_t slots[SLOTS_MAX]; /* row + 1; 0 empty */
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
				const char *name = b->rows[r].name;
				size_t n = std::strlen(name);
				uint32_t i = hash_lower(name, n) & ix.mask;
				bool dup = false;
				while (ix.slots[i] != 0) {
					/* Rows of one name (for different places) are
					 * adjacent; the index keeps the first. */
					if (std::strcmp(b->rows[ix.slots[i] - 1].name, name) == 0) {
						dup = true;
						break;
					}
					i = (i + 1) & ix.mask;
				}
				if (!dup) ix.slots[i] = static_cast<uint16_t>(r + 1);
			}
		}
	}
};

const all_indexes &indexes() {
	static const all_indexes ix;
	return ix;
}

/* Any row of this name, whatever its place; -1 when none. */
int find_any(const cfg_block *block, const char *word, size_t n) {
	if (n == 0 || n > NAME_MAX) return -1;
	const block_index &ix = indexes().by_block[block->id];
	uint32_t i = hash_lower(word, n) & ix.mask;
	while (ix.slots[i] != 0) {
		int row = ix.slots[i] - 1;
		if (equal_lower(word, n, block->rows[static_cast<size_t>(row)].name)) return row;
		i = (i + 1) & ix.mask;
	}
	return -1;
}

} // namespace

int block_find(const cfg_block *block, const char *word, size_t length) {
	int row = find_any(block, word, length);
	if (row < 0 || block->where == 0) return row;
	const char *name = block->rows[static_cast<size_t>(row)].name;
	for (size_t r = static_cast<size_t>(row);
	     r < block->rows.size() && std::strcmp(block->rows[r].name, name) == 0; r++) {
		if ((block->rows[r].flags & block->where) != 0) return static_cast<int>(r);
	}
	return -1;
}

bool clause_belongs_elsewhere(const cfg_block *block, const char *word, size_t length, char *where,
                              size_t wheresize) {
	/* Collect the names of the places, in the order of all_blocks(). */
	const char *places[BLOCKS_MAX];
	size_t nplaces = 0;
	for (const cfg_block *b : all_blocks()) {
		if (b == block) continue;
		int row = find_any(b, word, length);
		if (row < 0) continue;
		if (b->where != 0) {
			/* A row of the shared table: is it allowed in b? */
			const char *name = b->rows[static_cast<size_t>(row)].name;
			bool allowed = false;
			for (size_t r = static_cast<size_t>(row);
			     r < b->rows.size() && std::strcmp(b->rows[r].name, name) == 0; r++)
				if ((b->rows[r].flags & b->where) != 0) allowed = true;
			if (!allowed) continue;
		}
		bool seen = false;
		for (size_t i = 0; i < nplaces; i++)
			if (std::strcmp(places[i], b->name) == 0) seen = true;
		if (!seen && nplaces < BLOCKS_MAX) places[nplaces++] = b->name;
	}
	if (nplaces == 0) return false;
	size_t used = 0;
	where[0] = '\0';
	for (size_t i = 0; i < nplaces && used < wheresize; i++) {
		const char *sep = i == 0 ? "" : i + 1 == nplaces ? " or " : ", ";
		int n =
		    std::strcmp(places[i], top_block.name) == 0
		        ? std::snprintf(where + used, wheresize - used, "%sthe top level", sep)
		        : std::snprintf(where + used, wheresize - used, "%s'%s'", sep, places[i]);
		if (n < 0) break;
		used += static_cast<size_t>(n);
	}
	return true;
}

} // namespace orucfg
