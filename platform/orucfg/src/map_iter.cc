/*
 * Walking the clauses of a map in order, for checks that look at every
 * clause a map holds instead of asking for each name they know: a zone map
 * holds two or three clauses, while the zone checks know of sixty names.
 */
#include "tree.h"

using namespace orucfg;

unsigned int cfg_map_count(const cfg_obj *map) {
	return is_kind(map, OBJ_MAP) ? as_map(map)->count() : 0;
}

const cfg_obj *cfg_map_clause(const cfg_obj *map, unsigned int i, const char **name) {
	if (!is_kind(map, OBJ_MAP)) return nullptr;
	const obj_map *m = as_map(map);
	if (i >= m->count()) return nullptr;
	if (name != nullptr) *name = m->block()->rows[m->rows()[i]].treename;
	return m->values()[i];
}
