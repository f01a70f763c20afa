/*
 * Help for people who mistyped: the closest allowed names (did you mean).
 */
#ifndef ORUCFG_SUGGEST_H
#define ORUCFG_SUGGEST_H 1

#include <cstddef>
#include <span>

#include "grammar.h"

namespace orucfg {

/* Suggestions are names at most this many edits away, at most this many of
 * them, best first. */
inline constexpr unsigned SUGGEST_DISTANCE = 2;
inline constexpr unsigned SUGGEST_COUNT = 3;

/* Edits (insert, delete, replace, swap of neighbours) between two words,
 * without regard to letter case; more than 'limit' gives limit + 1. */
unsigned edit_distance(const char *a, size_t alen, const char *b, size_t blen, unsigned limit);

/* Writes "'a', 'b' or 'c'" into out; false when nothing is close. */
bool suggest_clause(const cfg_block *block, const char *word, size_t len, char *out, size_t size);
/* True when a clause that clause_needed() names is close enough to 'word'
 * to be suggested for it: the word may be its typo. */
bool near_needed_clause(const cfg_block *block, const char *word, size_t len);
bool suggest_word(std::span<const char *const> words, const char *word, size_t len, char *out,
                  size_t size);
/* Writes the names as a suggestion lists them: "'a'", "'a' or 'b'",
 * "'a', 'b' or 'c'", cut to fit; false when there is none. */
bool write_names(std::span<const char *const> names, char *out, size_t size);

} // namespace orucfg

#endif
