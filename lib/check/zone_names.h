/*
 * The zone-name table of a view pass: which zone names the scope has seen,
 * so that the second zone of a name is reported against the first.
 *
 * Keys are the canonical names (lower case, no final dot). A name whose text
 * is already canonical but for letter case and a final dot is kept as a
 * pointer into the tree, which outlives the table; only the other names are
 * copied, into chunks the table owns. The table is sized once for the
 * scope's zones, and a key's hash is computed before it is needed, so that
 * the view pass can fetch the key's slot ahead of the zone that defines it.
 */
#ifndef TOLM9_CHECK_ZONE_NAMES_H
#define TOLM9_CHECK_ZONE_NAMES_H 1

#include <stdint.h>

#include "check/internal.h"

struct zone_name_table;

/* A key: 'length' bytes of 'text'; equal keys compare equal without regard
 * to letter case. */
struct zone_name_key {
	const char *text;
	uint32_t length;
	uint32_t hash;
};

/* The key of a canonical text (the tree's text of a plain name, or the
 * printed form of a parsed one). */
void zone_name_key_init(struct zone_name_key *key, const char *text, uint32_t length);

/* 'expected' zones fit without the table growing. */
oru_result zone_names_create(oru_mem *mctx, unsigned int expected, struct zone_name_table **tablep);
void zone_names_destroy(struct zone_name_table **tablep);

/* Brings the key's first slot into the cache; only a hint. */
void zone_names_prefetch(const struct zone_name_table *table, uint32_t hash);

/* Defines (key, type) for 'zone'. RESULT_SUCCESS; RESULT_EXISTS with *first
 * set to the zone that defined it first; RESULT_NOMEMORY. With 'copy' the
 * key's text is copied into the table, else the table keeps the pointer. */
oru_result zone_names_define(struct zone_name_table *table, const struct zone_name_key *key,
                             unsigned int type, bool copy, const cfg_obj *zone,
                             const cfg_obj **first);

#endif
