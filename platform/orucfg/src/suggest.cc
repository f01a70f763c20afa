/* Did-you-mean suggestions. */
#include "suggest.h"

#include <cstdio>
#include <cstring>

#include <oru/ascii.h>

namespace orucfg {
namespace {

// Ranks candidate names by a bounded edit distance and prints the closest few as a quoted list.
// Candidates pass through suggestion_distance, which turns whatever is unusable into
// SUGGEST_DISTANCE + 1, so callers test one threshold; best_names then keeps a small sorted array
// that write_names formats. Case is folded only while measuring, so names are printed with the
// spelling they were offered in.
char fold(char c) {
	return static_cast<char>(oru_ascii_lower(static_cast<unsigned char>(c)));
}

/* Longest word that gets suggestions; longer ones are not typos of ours. */
constexpr size_t WORD_MAX = 64;

struct candidate {
	const char *name;
	unsigned distance;
};

/* The edits from 'word' to 'name', or SUGGEST_DISTANCE + 1 when the name
 * is too far to be offered for it. */
unsigned suggestion_distance(const char *word, size_t len, const char *name) {
	size_t nlen = std::strlen(name);
	if (len > WORD_MAX || nlen > WORD_MAX) return SUGGEST_DISTANCE + 1;
	unsigned d = edit_distance(word, len, name, nlen, SUGGEST_DISTANCE);
	/* A short word is near everything short: demand that some of it
	 * survives. */
	if (d > SUGGEST_DISTANCE || d >= len || d >= nlen) return SUGGEST_DISTANCE + 1;
	return d;
}

// Keeps pointers, not copies, so offered names must outlive it. The first n_ entries stay sorted
// by rising distance.
class best_names {
      public:
	void offer(const char *word, size_t len, const char *name) {
		unsigned d = suggestion_distance(word, len, name);
		if (d > SUGGEST_DISTANCE) return;
		// A name offered twice must not take two of the few places.
		for (size_t i = 0; i < n_; i++)
			if (std::strcmp(best_[i].name, name) == 0) return;
		/* Keep the closest, earlier names first on ties. */
		size_t at = n_;
		// With distances 1, 2, 2 held, a new 1 stops at position 1; the shift drops the last entry
		// and leaves 1, 1, 2.
		while (at > 0 && best_[at - 1].distance > d)
			at--;
		if (at >= SUGGEST_COUNT) return;
		size_t last = n_ < SUGGEST_COUNT ? n_ : SUGGEST_COUNT - 1;
		for (size_t i = last; i > at; i--)
			best_[i] = best_[i - 1];
		best_[at] = candidate{name, d};
		if (n_ < SUGGEST_COUNT) n_++;
	}
	bool write(char *out, size_t size) const {
		const char *names[SUGGEST_COUNT];
		for (size_t i = 0; i < n_; i++)
			names[i] = best_[i].name;
		return write_names(std::span<const char *const>(names, n_), out, size);
	}

      private:
	candidate best_[SUGGEST_COUNT]{};
	size_t n_ = 0;
};

} // namespace

unsigned edit_distance(const char *a, size_t alen, const char *b, size_t blen, unsigned limit) {
	if (alen > WORD_MAX || blen > WORD_MAX) return limit + 1;
	size_t diff = alen > blen ? alen - blen : blen - alen;
	// Each edit changes the length by at most one, so the difference is a lower bound on the
	// distance.
	if (diff > limit) return limit + 1;
	/* Optimal string alignment over three rows. */
	unsigned rows[3][WORD_MAX + 1];
	// prev2 holds nothing usable until the second round, which is why the swap case below requires
	// i > 1.
	unsigned *prev2 = rows[0], *prev = rows[1], *cur = rows[2];
	for (size_t j = 0; j <= blen; j++)
		prev[j] = static_cast<unsigned>(j);
	for (size_t i = 1; i <= alen; i++) {
		cur[0] = static_cast<unsigned>(i);
		unsigned row_min = cur[0];
		for (size_t j = 1; j <= blen; j++) {
			unsigned cost = fold(a[i - 1]) == fold(b[j - 1]) ? 0 : 1;
			unsigned v = prev[j] + 1;
			if (cur[j - 1] + 1 < v) v = cur[j - 1] + 1;
			if (prev[j - 1] + cost < v) v = prev[j - 1] + cost;
			// A swap of neighbours costs one edit from two rows back: "zoen" is 1 away from
			// "zone", not 2.
			if (i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) &&
			    fold(a[i - 2]) == fold(b[j - 1]) && prev2[j - 2] + 1 < v)
				v = prev2[j - 2] + 1;
			cur[j] = v;
			if (v < row_min) row_min = v;
		}
		// Later cells build on this row, or on the previous one plus one, so none can come back
		// within the limit.
		if (row_min > limit) return limit + 1;
		unsigned *t = prev2;
		prev2 = prev;
		prev = cur;
		cur = t;
	}
	// The rotation has already moved the last finished row into prev.
	return prev[blen] > limit ? limit + 1 : prev[blen];
}

bool write_names(std::span<const char *const> names, char *out, size_t size) {
	if (names.empty() || size == 0) return false;
	size_t used = 0;
	out[0] = '\0';
	// snprintf returns the length it wanted, so used can pass size once the text is cut; this test
	// ends the loop before size - used could wrap.
	for (size_t i = 0; i < names.size() && used < size; i++) {
		const char *sep = i == 0 ? "" : i + 1 == names.size() ? " or " : ", ";
		int k = std::snprintf(out + used, size - used, "%s'%s'", sep, names[i]);
		if (k < 0) break;
		used += static_cast<size_t>(k);
	}
	return true;
}

bool suggest_clause(const cfg_block *block, const char *word, size_t len, char *out, size_t size) {
	best_names best;
	block_each_name(block, [&](const char *name) { best.offer(word, len, name); });
	return best.write(out, size);
}

bool near_needed_clause(const cfg_block *block, const char *word, size_t len) {
	for (const cfg_clause &row : block->rows) {
		// A where of 0 applies no filter; otherwise rows sharing no flag with it are skipped.
		if (block->where != 0 && (row.flags & block->where) == 0) continue;
		if (clause_needed(block, row) &&
		    suggestion_distance(word, len, row.name) <= SUGGEST_DISTANCE)
			return true;
	}
	return false;
}

bool suggest_word(std::span<const char *const> words, const char *word, size_t len, char *out,
                  size_t size) {
	best_names best;
	for (const char *w : words)
		best.offer(word, len, w);
	return best.write(out, size);
}

} // namespace orucfg
