/*
 * The words of later versions of the language: clauses and statements this
 * version lacks, and the settings that later versions allow among a clause's
 * keywords (after response-policy's list, a transport of listen-on). The
 * parser names the version it reads when it meets one, instead of calling
 * the word unknown or a missing ';'.
 */
#ifndef ORUCFG_LATER_VERSIONS_H
#define ORUCFG_LATER_VERSIONS_H 1

#include <cstddef>
#include <cstdint>
#include <span>

namespace orucfg {

/* The version of the language the parser reads, as messages name it. */
inline constexpr const char *LANGUAGE_VERSION = "9.9";

enum later_place : uint8_t {
	LATER_CLAUSE = 0x01,  /* a clause or statement of a block */
	LATER_SETTING = 0x02, /* a setting after the value of the clause 'within' */
	LATER_NEEDED = 0x04,  /* what it stands for is noticed when it is gone */
};

struct later_word {
	const char *word;
	uint8_t places;     /* later_place */
	const char *within; /* LATER_SETTING: the clause it follows */
};

/* The whole table, for the tests that hold it against the grammar. */
std::span<const later_word> later_words();

/* A clause or statement of a later version (compared without regard to
 * letter case). */
bool is_later_clause(const char *word, size_t len);
/* A later word whose loss the checks of this version notice: the later
 * name of a statement others refer to, or a clause that stands for a zone's
 * type. */
bool is_later_needed(const char *word, size_t len);
/* A setting that later versions allow inside or after the value of
 * 'clause'. */
bool is_later_setting(const char *clause, const char *word, size_t len);

} // namespace orucfg

#endif
