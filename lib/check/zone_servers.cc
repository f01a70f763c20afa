/*
 * The servers a zone depends on. Slave and stub zones need a `masters` list
 * that reaches at least one address, directly or through the top-level
 * `masters` statements it names; static-stub zones need server addresses
 * without port or scope and server names outside the zone itself.
 */
#include <stdint.h>
#include <string.h>

#include <new>

#include <oru/ascii.h>
#include <oru/hash.h>
#include <oru/mem_array.h>

#include "check/zone_internal.h"
#include <oru/net_internal.h>

namespace {

/* Type of the names in the per-zone masters-name table. */
constexpr unsigned int MASTERS_NAME_TYPE = 1;
/* Starting size of the masters-name table. A zone names few lists, and the
 * table grows when it names more; a large table would cost more to clear
 * and scan than the rest of the zone check. */
constexpr unsigned int MASTERS_NAME_TABLE_SIZE = 8;
/* The pending stack's first size; it doubles when full, so a chain of any
 * length costs time in proportion to it. */
constexpr size_t PENDING_FIRST = 16;
/* Room for the first messages of a memo; most lists give none or one. */
constexpr size_t MEMO_EVENTS_FIRST = 4;

/*
 * Looking up a `masters` statement by name. With few statements a scan of
 * the list is cheapest; with many, the view pass builds an index by name
 * (first statement of a name wins, letter case ignored) once, so that every
 * zone of the view finds its lists in constant time.
 */
constexpr size_t MASTERS_INDEX_MIN = 8;

} // namespace

/* A message the expansion of a named list gives, kept to be given again. */
struct masters_event {
	const cfg_obj *object; /* the key or the list name it is about */
	unsigned int kind;     /* EVENT_KEY or EVENT_NOT_FOUND */
};

/*
 * The expansion of one named list in a view: what a zone whose `masters`
 * names only that list gets from it (its messages in order, the addresses
 * reached, its result). It is the same for every such zone, so it is walked
 * once and given again to the others.
 */
struct masters_memo {
	explicit masters_memo(oru_mem *mctx) : events(mctx, MEMO_EVENTS_FIRST) {}
	oru_mem_array<masters_event> events;
	unsigned int count = 0;
	oru_result result = RESULT_SUCCESS;
	bool failed = false; /* a step ran out of memory: not to be kept */
};

struct masters_slot {
	const char *name; /* null: free */
	const cfg_obj *statement;
	masters_memo *memo; /* made when a zone first needs it */
	uint32_t walk;      /* the last walk that met the list */
};

/* A cell of the index's hash table: the name's hash and the number of its
 * slot + 1 (0: free). The cells are all the table reads at random, so they
 * are small: the slots follow the statements' order. */
struct masters_cell {
	uint32_t hash;
	uint32_t slot;
};

/* One block from the memory context: this header, the cells, the slots. */
struct masters_index {
	size_t size;         /* bytes of the block, for its release */
	uint32_t mask;       /* cell count - 1, a power of two less one */
	uint32_t walk;       /* the number of the walk under way */
	uint32_t used;       /* slots made: one for each name */
	masters_cell *cells; /* just after the header */
	masters_slot *slots; /* just after the cells */
};
/* The slots follow 16 or more cells of 8 bytes: they are aligned as the
 * header is. */
static_assert(sizeof(masters_index) % alignof(masters_slot) == 0 &&
              16 * sizeof(masters_cell) % alignof(masters_slot) == 0);

namespace {

/* Names compare with ASCII letters folded, as in the masters-name table,
 * whatever the locale; the index hashes them the same way. */
bool names_equal(const char *a, const char *b) {
	return oru_ascii_same(a, b);
}

/* FNV-1a over the name with ASCII letters folded, its low bits mixed
 * since the slot is taken from them. */
uint32_t name_hash(const char *name) {
	uint32_t h = oru_fnv32_text_folded(name);
	h ^= h >> 16;
	h *= 0x85ebca6bu;
	h ^= h >> 13;
	return h;
}

/* A new walk of the lists: none of them met in it yet. */
void begin_walk(masters_index *index) {
	if (++index->walk != 0) return;
	for (uint32_t i = 0; i < index->used; i++)
		index->slots[i].walk = 0;
	index->walk = 1;
}

const char *statement_name(const cfg_obj *statement) {
	return cfg_obj_asstring(cfg_tuple_get(statement, "name"));
}

struct masters_finder {
	const cfg_obj *list;  /* the top-level `masters` statements, or null */
	masters_index *index; /* null: scan the list */
};

/* The index's slot of the first statement called 'name', or null. */
masters_slot *find_masters_slot(const masters_index *index, const char *name) {
	uint32_t hash = name_hash(name);
	const masters_cell *cells = index->cells;
	const masters_cell &found = cells[oru_probe(hash, index->mask, [&](size_t i) {
		return cells[i].slot == 0 ||
		       (cells[i].hash == hash &&
		        names_equal(index->slots[cells[i].slot - 1].name, name));
	})];
	return found.slot != 0 ? &index->slots[found.slot - 1] : nullptr;
}

/* The first top-level `masters` statement called 'name', letter case
 * ignored; null when there is none. */
const cfg_obj *find_masters_statement(masters_finder *finder, const char *name) {
	if (finder->index != nullptr) {
		const masters_slot *slot = find_masters_slot(finder->index, name);
		return slot != nullptr ? slot->statement : nullptr;
	}
	for (const cfg_listelt *elt = cfg_list_first(finder->list); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const cfg_obj *statement = cfg_listelt_value(elt);
		if (names_equal(statement_name(statement), name)) return statement;
	}
	return nullptr;
}

constexpr unsigned int EVENT_KEY = 0;
constexpr unsigned int EVENT_NOT_FOUND = 1;

/* 'names_unread': a list not found may be in an include that was not read,
 * so it is not reported. */
void log_event(const masters_event &event, bool names_unread, oru_log *logctx) {
	const char *text = cfg_obj_asstring(event.object);
	if (event.kind == EVENT_NOT_FOUND && names_unread) return;
	if (event.kind == EVENT_KEY)
		cfg_obj_log(event.object, logctx, LEVEL_ERROR, "unexpected token '%s'", text);
	else
		cfg_obj_log(event.object, logctx, LEVEL_ERROR, "unable to find masters list '%s'",
		            text);
}

/* Where the messages of an expansion go: to the log, or into a memo. */
struct event_sink {
	oru_log *logctx;
	masters_memo *memo; /* null: log them */
	oru_mem *mctx;
	bool names_unread; /* see log_event */
};

void emit(event_sink *sink, unsigned int kind, const cfg_obj *object) {
	masters_event event = {object, kind};
	masters_memo *memo = sink->memo;
	if (memo == nullptr) {
		log_event(event, sink->names_unread, sink->logctx);
		return;
	}
	if (!memo->failed && !memo->events.push(event)) memo->failed = true;
}

/* Walks a list from 'position' depth first, expanding every named list not
 * in 'names' once. Returns the list result; *count receives the addresses
 * reached.
 *
 * The masters-name table is made when the first list name is met (unless
 * the caller gives one): a list of addresses only, the common case, needs
 * none, and making and destroying a table for every slave zone would cost
 * as much as the rest of the zone check. The caller destroys 'names'. */
oru_result walk_masters(const cfg_listelt *position, oru_symtab **namesp, masters_finder *finder,
                        event_sink *sink, oru_mem *mctx, unsigned int *count) {
	oru_result tresult = RESULT_SUCCESS;
	oru_symtab *&names = *namesp;
	/* Positions still to be visited in the lists that led to the current one. */
	oru_mem_array<const cfg_listelt *> stack(mctx, PENDING_FIRST);

	for (;;) {
		while (position != nullptr) {
			const cfg_obj *entry = cfg_listelt_value(position);
			const cfg_obj *element = cfg_tuple_get(entry, "masterselement");
			if (cfg_obj_issockaddr(element)) {
				(*count)++;
				position = cfg_list_next(position);
				continue;
			}
			masters_index *index = finder->index;
			if (names == nullptr && index == nullptr) {
				oru_result r = oru_symtab_create(mctx, MASTERS_NAME_TABLE_SIZE,
				                                 nullptr, nullptr, 0, &names);
				if (r != RESULT_SUCCESS) {
					/* Nothing more is expanded. */
					names = nullptr;
					return r;
				}
			}

			const cfg_obj *key = cfg_tuple_get(entry, "key");
			if (cfg_obj_isstring(key)) { /* void when no key was written */
				emit(sink, EVENT_KEY, key);
				check_fold_first(&tresult, RESULT_FAILURE);
			}

			const char *name = cfg_obj_asstring(element);
			/* A list of the index is met once in a walk: its slot carries
			 * the walk's number. Other names go in the masters-name table. */
			masters_slot *slot =
			    index != nullptr ? find_masters_slot(index, name) : nullptr;
			if (slot != nullptr && slot->walk == index->walk) {
				position = cfg_list_next(position);
				continue;
			}
			if (slot == nullptr && names == nullptr) {
				oru_result r = oru_symtab_create(mctx, MASTERS_NAME_TABLE_SIZE,
				                                 nullptr, nullptr, 0, &names);
				if (r != RESULT_SUCCESS) {
					names = nullptr;
					return r;
				}
			}
			oru_result r = slot != nullptr
			                   ? RESULT_SUCCESS
			                   : oru_symtab_define(names, name, MASTERS_NAME_TYPE,
			                                       const_cast<cfg_obj *>(element), 0);
			if (r != RESULT_SUCCESS) {
				/* RESULT_EXISTS: met before in this zone. Any other failure
				 * leaves the name unrecorded; expanding it anyway could go
				 * round a cycle for ever, so it is skipped. */
				if (r != RESULT_EXISTS) check_fold_first(&tresult, r);
				position = cfg_list_next(position);
				continue;
			}

			const cfg_obj *statement = nullptr;
			if (slot != nullptr) {
				slot->walk = index->walk;
				statement = slot->statement;
			} else if (index == nullptr) {
				statement = find_masters_statement(finder, name);
			}
			if (statement == nullptr) {
				emit(sink, EVENT_NOT_FOUND, element);
				check_fold_first(&tresult, RESULT_NOTFOUND);
				position = cfg_list_next(position);
				continue;
			}
			if (!stack.push(cfg_list_next(position))) {
				/* The rest of the list cannot be visited: the zone must not
				 * pass as if it had been checked. */
				check_fold_first(&tresult, RESULT_NOMEMORY);
				return tresult;
			}
			position = cfg_list_first(cfg_tuple_get(statement, "addresses"));
		}
		if (stack.empty()) break;
		position = stack.pop();
	}
	return tresult;
}

oru_result expand_masters(const cfg_obj *masters, masters_finder *finder, bool names_unread,
                          oru_log *logctx, oru_mem *mctx, unsigned int *count) {
	check_owned<oru_symtab, oru_symtab_destroy> names;
	event_sink sink = {logctx, nullptr, mctx, names_unread};
	if (finder->index != nullptr) begin_walk(finder->index);
	return walk_masters(cfg_list_first(cfg_tuple_get(masters, "addresses")), names.out(),
	                    finder, &sink, mctx, count);
}

void memo_destroy(masters_memo **memop, oru_mem *mctx) {
	masters_memo *memo = *memop;
	if (memo == nullptr) return;
	memo->~masters_memo();
	oru_mem_put(mctx, memo, sizeof(*memo));
	*memop = nullptr;
}

/* Expands the statement of 'slot' as a zone whose list names only
 * 'element' would: with that name met, the messages kept. Null when no
 * memory is left for the memo itself. */
masters_memo *memo_build(masters_slot *slot, masters_index *index, oru_mem *mctx) {
	void *room = oru_mem_get(mctx, sizeof(masters_memo));
	if (room == nullptr) return nullptr;
	auto *memo = new (room) masters_memo(mctx);
	check_owned<oru_symtab, oru_symtab_destroy> names;
	/* The list itself is met first. */
	begin_walk(index);
	slot->walk = index->walk;
	{
		masters_finder finder = {nullptr, index};
		event_sink sink = {nullptr, memo, mctx, false};
		memo->result =
		    walk_masters(cfg_list_first(cfg_tuple_get(slot->statement, "addresses")),
		                 names.out(), &finder, &sink, mctx, &memo->count);
		/* Any failure but those of the configuration may not happen again. */
		if (memo->result != RESULT_SUCCESS && memo->result != RESULT_FAILURE &&
		    memo->result != RESULT_NOTFOUND)
			memo->failed = true;
	}
	names.reset();
	if (memo->failed) check_fold_first(&memo->result, RESULT_NOMEMORY);
	return memo;
}

/* The one list name of a zone's list (written once or more), or null when
 * it names none or several. */
const char *only_list_name(const cfg_obj *masters) {
	const char *only = nullptr;
	for (const cfg_listelt *elt = cfg_list_first(cfg_tuple_get(masters, "addresses"));
	     elt != nullptr; elt = cfg_list_next(elt)) {
		const cfg_obj *element = cfg_tuple_get(cfg_listelt_value(elt), "masterselement");
		if (cfg_obj_issockaddr(element)) continue;
		const char *name = cfg_obj_asstring(element);
		if (only == nullptr)
			only = name;
		else if (!names_equal(only, name))
			return nullptr;
	}
	return only;
}

/* expand_masters for a zone whose list names one list: its expansion comes
 * from the view's memo of that list, made by the first zone that needs it;
 * the messages of the zone's own entries are the zone's. */
oru_result expand_masters_memo(const cfg_obj *masters, masters_index *index, bool names_unread,
                               oru_log *logctx, oru_mem *mctx, unsigned int *count) {
	oru_result tresult = RESULT_SUCCESS;
	bool met = false;
	for (const cfg_listelt *elt = cfg_list_first(cfg_tuple_get(masters, "addresses"));
	     elt != nullptr; elt = cfg_list_next(elt)) {
		const cfg_obj *entry = cfg_listelt_value(elt);
		const cfg_obj *element = cfg_tuple_get(entry, "masterselement");
		if (cfg_obj_issockaddr(element)) {
			(*count)++;
			continue;
		}
		const cfg_obj *key = cfg_tuple_get(entry, "key");
		if (cfg_obj_isstring(key)) {
			log_event(masters_event{key, EVENT_KEY}, names_unread, logctx);
			check_fold_first(&tresult, RESULT_FAILURE);
		}
		if (met) continue;
		met = true;
		masters_slot *slot = find_masters_slot(index, cfg_obj_asstring(element));
		if (slot == nullptr) {
			log_event(masters_event{element, EVENT_NOT_FOUND}, names_unread, logctx);
			check_fold_first(&tresult, RESULT_NOTFOUND);
			continue;
		}
		masters_memo *memo = slot->memo;
		if (memo == nullptr) memo = memo_build(slot, index, mctx);
		if (memo == nullptr) {
			check_fold_first(&tresult, RESULT_NOMEMORY);
			break;
		}
		for (const masters_event &event : memo->events)
			log_event(event, names_unread, logctx);
		*count += memo->count;
		check_fold_first(&tresult, memo->result);
		if (memo->failed) {
			/* The rest was not expanded: like the walk, stop here. */
			memo_destroy(&memo, mctx);
			break;
		}
		slot->memo = memo;
	}
	return tresult;
}

} // namespace

oru_result verify_zone_masters(const cfg_obj *zoptions, const cfg_obj *config, const char *zname,
                               oru_result result, oru_log *logctx, oru_mem *mctx,
                               masters_index *index) {
	const cfg_obj *masters = nullptr;
	if (cfg_map_get(zoptions, "masters", &masters) != RESULT_SUCCESS) {
		/* Unless it may be in an include of the zone that was not read. */
		if (!cfg_map_unread(zoptions))
			cfg_obj_log(zoptions, logctx, LEVEL_ERROR,
			            "zone '%s': missing 'masters' entry", zname);
		return RESULT_FAILURE;
	}
	bool names_unread = check_definitions_unread(config, nullptr);

	unsigned int count = 0;
	oru_result tresult;
	if (index != nullptr && only_list_name(masters) != nullptr) {
		tresult = expand_masters_memo(masters, index, names_unread, logctx, mctx, &count);
	} else {
		masters_finder finder = {nullptr, index};
		if (index == nullptr &&
		    cfg_map_get(config, "masters", &finder.list) != RESULT_SUCCESS)
			finder.list = nullptr;
		tresult = expand_masters(masters, &finder, names_unread, logctx, mctx, &count);
	}

	if (tresult != RESULT_SUCCESS) {
		check_fold_first(&result, tresult);
	} else if (count == 0) {
		cfg_obj_log(zoptions, logctx, LEVEL_ERROR, "zone '%s': empty 'masters' entry",
		            zname);
		result = RESULT_FAILURE;
	}
	return result;
}

masters_index *masters_index_create(const cfg_obj *config, oru_mem *mctx) {
	const cfg_obj *list = nullptr;
	if (cfg_map_get(config, "masters", &list) != RESULT_SUCCESS) return nullptr;
	size_t count = cfg_list_length(list);
	if (count < MASTERS_INDEX_MIN) return nullptr;

	size_t cells = 16;
	while (cells < count * 2) {
		if (cells > UINT32_MAX / 2) return nullptr;
		cells *= 2;
	}
	if (count > (SIZE_MAX - sizeof(masters_index) - cells * sizeof(masters_cell)) /
	                sizeof(masters_slot))
		return nullptr;
	size_t size =
	    sizeof(masters_index) + cells * sizeof(masters_cell) + count * sizeof(masters_slot);
	auto *index = static_cast<masters_index *>(oru_mem_get(mctx, size));
	if (index == nullptr) return nullptr; /* the zones scan the list instead */
	index->size = size;
	index->mask = static_cast<uint32_t>(cells - 1);
	index->walk = 0;
	index->used = 0;
	index->cells = reinterpret_cast<masters_cell *>(index + 1);
	index->slots = reinterpret_cast<masters_slot *>(index->cells + cells);
	for (size_t i = 0; i < cells; i++)
		index->cells[i] = masters_cell{0, 0};
	for (const cfg_listelt *elt = cfg_list_first(list); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const cfg_obj *statement = cfg_listelt_value(elt);
		const char *name = statement_name(statement);
		uint32_t hash = name_hash(name);
		size_t i = oru_probe(hash, index->mask, [&](size_t c) {
			const masters_cell &cell = index->cells[c];
			return cell.slot == 0 ||
			       (cell.hash == hash &&
			        names_equal(index->slots[cell.slot - 1].name, name));
		});
		if (index->cells[i].slot != 0) continue; /* the first of a name wins */
		index->slots[index->used] = masters_slot{name, statement, nullptr, 0};
		index->cells[i] = masters_cell{hash, ++index->used};
	}
	return index;
}

void masters_index_destroy(masters_index **indexp, oru_mem *mctx) {
	if (*indexp == nullptr) return;
	for (uint32_t i = 0; i < (*indexp)->used; i++)
		memo_destroy(&(*indexp)->slots[i].memo, mctx);
	oru_mem_put(mctx, *indexp, (*indexp)->size);
	*indexp = nullptr;
}

oru_result verify_static_stub_servers(const cfg_obj *zconfig, const cfg_obj *zoptions,
                                      const char *zname, const dns_name *zone_name,
                                      oru_result result, oru_log *logctx) {
	const cfg_obj *addresses = nullptr;
	if (cfg_map_get(zoptions, "server-addresses", &addresses) == RESULT_SUCCESS) {
		for (const cfg_listelt *elt = cfg_list_first(addresses); elt != nullptr;
		     elt = cfg_list_next(elt)) {
			const cfg_obj *address = cfg_listelt_value(elt);
			oru_sockaddr sa;
			memset(&sa, 0, sizeof(sa));
			const oru_sockaddr *from = cfg_obj_assockaddr(address);
			if (from != nullptr) sa = *from;
			if (oru_sockaddr_getport(&sa) != 0) {
				cfg_obj_log(address, logctx, LEVEL_ERROR,
				            "port is not configurable for static stub "
				            "server-addresses");
				result = RESULT_FAILURE;
			}
			oru_netaddr na;
			oru_netaddr_fromsockaddr(&na, &sa);
			if (oru_netaddr_getzone(&na) != 0) {
				cfg_obj_log(address, logctx, LEVEL_ERROR,
				            "scoped address is not allowed for static stub "
				            "server-addresses");
				result = RESULT_FAILURE;
			}
		}
	}

	const cfg_obj *names = nullptr;
	if (zone_name == nullptr || cfg_map_get(zoptions, "server-names", &names) != RESULT_SUCCESS)
		return result;
	for (const cfg_listelt *elt = cfg_list_first(names); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const char *text = cfg_obj_asstring(cfg_listelt_value(elt));
		struct check_name server;
		if (check_parse_name(&server, text, 0) != RESULT_SUCCESS) {
			cfg_obj_log(zconfig, logctx, LEVEL_ERROR,
			            "server-name '%s' is not a valid name", text);
			result = RESULT_FAILURE;
		} else if (dns_name_issubdomain(&server.name, zone_name)) {
			cfg_obj_log(zconfig, logctx, LEVEL_ERROR,
			            "server-name '%s' must not be a subdomain of zone name '%s'",
			            text, zname);
			result = RESULT_FAILURE;
		}
	}
	return result;
}
