/*
 * The servers a zone depends on. Slave and stub zones need a `masters` list
 * that reaches at least one address, directly or through the top-level
 * `masters` statements it names; static-stub zones need server addresses
 * without port or scope and server names outside the zone itself.
 */
#include <stdint.h>
#include <string.h>

#include "check/zone_internal.h"
#include <oru/net_internal.h>

namespace {

/* Type of the names in the per-zone masters-name table. */
constexpr unsigned int MASTERS_NAME_TYPE = 1;
/* Starting size of the masters-name table. A zone names few lists, and the
 * table grows when it names more; a large table would cost more to clear
 * and scan than the rest of the zone check. */
constexpr unsigned int MASTERS_NAME_TABLE_SIZE = 8;
/* The pending stack grows by this many positions at a time. */
constexpr unsigned int PENDING_GROWTH = 16;

/*
 * Looking up a `masters` statement by name. With few statements a scan of
 * the list is cheapest; with many, the view pass builds an index by name
 * (first statement of a name wins, letter case ignored) once, so that every
 * zone of the view finds its lists in constant time.
 */
constexpr size_t MASTERS_INDEX_MIN = 8;

} // namespace

struct masters_slot {
	const char *name; /* null: free */
	const cfg_obj *statement;
};

/* One block from the memory context: this header, then the slots. */
struct masters_index {
	size_t size;         /* bytes of the block, for its release */
	uint32_t mask;       /* slot count - 1, a power of two less one */
	masters_slot *slots; /* just after the header */
};
static_assert(sizeof(masters_index) % alignof(masters_slot) == 0);

namespace {

unsigned char ascii_fold(unsigned char c) {
	return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

/* Names compare with ASCII letters folded, as in the masters-name table,
 * whatever the locale; the index hashes them the same way. */
bool names_equal(const char *a, const char *b) {
	for (; *a != 0 && ascii_fold(static_cast<unsigned char>(*a)) ==
	                      ascii_fold(static_cast<unsigned char>(*b));
	     a++, b++) {
	}
	return ascii_fold(static_cast<unsigned char>(*a)) ==
	       ascii_fold(static_cast<unsigned char>(*b));
}

/* FNV-1a over the name with ASCII letters folded, its low bits mixed
 * since the slot is taken from them. */
uint32_t name_hash(const char *name) {
	uint32_t h = 2166136261u;
	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != 0; p++) {
		h ^= ascii_fold(*p);
		h *= 16777619u;
	}
	h ^= h >> 16;
	h *= 0x85ebca6bu;
	h ^= h >> 13;
	return h;
}

const char *statement_name(const cfg_obj *statement) {
	return cfg_obj_asstring(cfg_tuple_get(statement, "name"));
}

struct masters_finder {
	const cfg_obj *list;        /* the top-level `masters` statements, or null */
	const masters_index *index; /* null: scan the list */
};

/* The first top-level `masters` statement called 'name', letter case
 * ignored; null when there is none. */
const cfg_obj *find_masters_statement(masters_finder *finder, const char *name) {
	if (finder->index != nullptr) {
		const masters_slot *slot = finder->index->slots;
		for (uint32_t i = name_hash(name) & finder->index->mask; slot[i].name != nullptr;
		     i = (i + 1) & finder->index->mask)
			if (names_equal(slot[i].name, name)) return slot[i].statement;
		return nullptr;
	}
	for (const cfg_listelt *elt = cfg_list_first(finder->list); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const cfg_obj *statement = cfg_listelt_value(elt);
		if (names_equal(statement_name(statement), name)) return statement;
	}
	return nullptr;
}

/* Positions still to be visited in the lists that led to the current one. */
struct pending_stack {
	const cfg_listelt **items;
	unsigned int count;
	unsigned int capacity;
};

bool pending_push(pending_stack *stack, const cfg_listelt *position, oru_mem *mctx) {
	if (stack->count == stack->capacity) {
		unsigned int capacity = stack->capacity + PENDING_GROWTH;
		const cfg_listelt **items = static_cast<const cfg_listelt **>(
		    oru_mem_get(mctx, capacity * sizeof(const cfg_listelt *)));
		if (items == nullptr) return false;
		if (stack->items != nullptr) {
			memcpy(items, stack->items, stack->count * sizeof(*items));
			oru_mem_put(mctx, stack->items, stack->capacity * sizeof(*items));
		}
		stack->items = items;
		stack->capacity = capacity;
	}
	stack->items[stack->count++] = position;
	return true;
}

/* Walks the zone's list depth first, expanding every named list once.
 * Returns the list result; *count receives the addresses reached.
 *
 * The masters-name table is made when the first list name is met: a list
 * of addresses only, the common case, needs none, and making and
 * destroying a table for every slave zone would cost as much as the rest of
 * the zone check. */
oru_result expand_masters(const cfg_obj *masters, masters_finder *finder, oru_log *logctx,
                          oru_mem *mctx, unsigned int *count) {
	oru_result tresult = RESULT_SUCCESS;
	oru_symtab *names = nullptr;
	pending_stack stack = {nullptr, 0, 0};

	const cfg_listelt *position = cfg_list_first(cfg_tuple_get(masters, "addresses"));
	for (;;) {
		while (position != nullptr) {
			const cfg_obj *entry = cfg_listelt_value(position);
			const cfg_obj *element = cfg_tuple_get(entry, "masterselement");
			if (cfg_obj_issockaddr(element)) {
				(*count)++;
				position = cfg_list_next(position);
				continue;
			}
			if (names == nullptr) {
				oru_result r = oru_symtab_create(mctx, MASTERS_NAME_TABLE_SIZE,
				                                 nullptr, nullptr, 0, &names);
				if (r != RESULT_SUCCESS) {
					/* Nothing more is expanded. */
					names = nullptr;
					tresult = r;
					goto done;
				}
			}

			const cfg_obj *key = cfg_tuple_get(entry, "key");
			if (cfg_obj_isstring(key)) { /* void when no key was written */
				cfg_obj_log(key, logctx, LEVEL_ERROR, "unexpected token '%s'",
				            cfg_obj_asstring(key));
				if (tresult == RESULT_SUCCESS) tresult = RESULT_FAILURE;
			}

			const char *name = cfg_obj_asstring(element);
			oru_result r = oru_symtab_define(names, name, MASTERS_NAME_TYPE,
			                                 const_cast<cfg_obj *>(element), 0);
			if (r != RESULT_SUCCESS) {
				/* RESULT_EXISTS: met before in this zone. Any other failure
				 * leaves the name unrecorded; expanding it anyway could go
				 * round a cycle for ever, so it is skipped. */
				if (r != RESULT_EXISTS && tresult == RESULT_SUCCESS) tresult = r;
				position = cfg_list_next(position);
				continue;
			}

			const cfg_obj *statement = find_masters_statement(finder, name);
			if (statement == nullptr) {
				cfg_obj_log(element, logctx, LEVEL_ERROR,
				            "unable to find masters list '%s'", name);
				if (tresult == RESULT_SUCCESS) tresult = RESULT_NOTFOUND;
				position = cfg_list_next(position);
				continue;
			}
			if (!pending_push(&stack, cfg_list_next(position), mctx)) {
				/* The rest of the list cannot be visited: the zone must not
				 * pass as if it had been checked. */
				if (tresult == RESULT_SUCCESS) tresult = RESULT_NOMEMORY;
				goto done;
			}
			position = cfg_list_first(cfg_tuple_get(statement, "addresses"));
		}
		if (stack.count == 0) break;
		position = stack.items[--stack.count];
	}
done:
	if (stack.items != nullptr)
		oru_mem_put(mctx, stack.items, stack.capacity * sizeof(*stack.items));
	if (names != nullptr) oru_symtab_destroy(&names);
	return tresult;
}

} // namespace

oru_result verify_zone_masters(const cfg_obj *zoptions, const cfg_obj *config, const char *zname,
                               oru_result result, oru_log *logctx, oru_mem *mctx,
                               const masters_index *index) {
	const cfg_obj *masters = nullptr;
	if (cfg_map_get(zoptions, "masters", &masters) != RESULT_SUCCESS) {
		cfg_obj_log(zoptions, logctx, LEVEL_ERROR, "zone '%s': missing 'masters' entry",
		            zname);
		return RESULT_FAILURE;
	}

	unsigned int count = 0;
	masters_finder finder = {nullptr, index};
	if (index == nullptr && cfg_map_get(config, "masters", &finder.list) != RESULT_SUCCESS)
		finder.list = nullptr;
	oru_result tresult = expand_masters(masters, &finder, logctx, mctx, &count);

	if (tresult != RESULT_SUCCESS) {
		if (result == RESULT_SUCCESS) result = tresult;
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

	size_t slots = 16;
	while (slots < count * 2) {
		if (slots > (SIZE_MAX - sizeof(masters_index)) / (2 * sizeof(masters_slot)) ||
		    slots > UINT32_MAX / 2)
			return nullptr;
		slots *= 2;
	}
	size_t size = sizeof(masters_index) + slots * sizeof(masters_slot);
	auto *index = static_cast<masters_index *>(oru_mem_get(mctx, size));
	if (index == nullptr) return nullptr; /* the zones scan the list instead */
	index->size = size;
	index->mask = static_cast<uint32_t>(slots - 1);
	index->slots = reinterpret_cast<masters_slot *>(index + 1);
	for (size_t i = 0; i < slots; i++)
		index->slots[i] = masters_slot{nullptr, nullptr};
	for (const cfg_listelt *elt = cfg_list_first(list); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const cfg_obj *statement = cfg_listelt_value(elt);
		const char *name = statement_name(statement);
		uint32_t i = name_hash(name) & index->mask;
		while (index->slots[i].name != nullptr && !names_equal(index->slots[i].name, name))
			i = (i + 1) & index->mask;
		if (index->slots[i].name == nullptr)
			index->slots[i] = masters_slot{name, statement};
	}
	return index;
}

void masters_index_destroy(masters_index **indexp, oru_mem *mctx) {
	if (*indexp == nullptr) return;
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
