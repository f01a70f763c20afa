/*
 * The words of later versions of the language: clauses and statements this
 * version lacks, and the settings that later versions allow after a clause's
 * value (response-policy). The parser names the version it reads when it
 * meets one, instead of calling the word unknown or a missing ';'.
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
	LATER_DEFINES = 0x04, /* a statement whose name clauses of this version refer to */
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
/* A later statement that defines what this version's clauses may refer
 * to (a later name of one of its statements). */
bool is_later_definition(const char *word, size_t len);
/* A setting that later versions allow inside or after the value of
 * 'clause'. */
bool is_later_setting(const char *clause, const char *word, size_t len);

} // namespace orucfg

#endif
