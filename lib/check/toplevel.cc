/*
 * The whole-configuration check: the global blocks, the rule that zones live
 * in views once views exist, the view loop (classes, duplicates, builtin
 * views), the global cache-file, and the names of acl and kal statements.
 */
#include <stdint.h>
#include <string.h>
#include <strings.h>

#include <tolm9/check.h>

#include <dns/acl_builtin.h>
#include <oru/ascii.h>
#include <oru/hash.h>

#include "check/internal.h"
#include "list_element.h"

namespace {

struct builtin_view {
	const char *name;
	dns_rdataclass rdclass;
};

/* Views the server defines itself; a configuration may not redefine them. */
constexpr builtin_view builtin_views[] = {
    {"_default", dns_rdataclass_in},
    {"_tolm", dns_rdataclass_chaos},
};

bool is_builtin_view(const char *name, dns_rdataclass rdclass) {
	for (const builtin_view &view : builtin_views)
		if (view.rdclass == rdclass && strcasecmp(name, view.name) == 0) return true;
	return false;
}

/* Lists longer than this are indexed by name, so finding the statements of
 * one name stays linear however many statements there are; shorter lists are
 * scanned pairwise and allocate nothing. */
constexpr unsigned int UNIQUE_NAMES_SCAN_MAX = 64;
constexpr unsigned int NO_STATEMENT = ~0u;

/* For each statement of a list, the position of the next statement of the
 * same name (NO_STATEMENT when it is the last). */
struct same_name_links {
	unsigned int *next = nullptr;
	unsigned int count = 0;
};

void release_links(same_name_links *links, oru_mem *mctx) {
	if (links->next != nullptr)
		oru_mem_put(mctx, links->next, sizeof(*links->next) * links->count);
	*links = same_name_links{};
}

const char *statement_name(const cfg_obj *statement) {
	return cfg_obj_asstring(cfg_tuple_get(statement, "name"));
}

/* Walks the list from its end, so the table always holds the nearest later
 * statement of each name. The table is open addressing over slots of a
 * name's hash and its statement's position + 1 (8 bytes a slot, the table
 * at most four-fifths full): names compare without regard to case, as the
 * pairwise scan does. */
oru_result link_same_names(const cfg_obj *list, unsigned int count, oru_mem *mctx,
                           same_name_links *links) {
	struct slot {
		uint32_t hash;
		uint32_t position; /* + 1; 0: free */
	};
	const uint32_t slotcount = oru_slots_for(count);
	links->count = count;
	links->next = static_cast<unsigned int *>(oru_mem_get(mctx, sizeof(*links->next) * count));
	auto *slots = static_cast<slot *>(oru_mem_get(mctx, sizeof(slot) * slotcount));
	if (links->next == nullptr || slots == nullptr || count >= UINT32_MAX / 4) {
		if (slots != nullptr) oru_mem_put(mctx, slots, sizeof(slot) * slotcount);
		release_links(links, mctx);
		return RESULT_NOMEMORY;
	}
	memset(static_cast<void *>(slots), 0, sizeof(slot) * slotcount);
	unsigned int i = 0;
	/* The hashes first (kept in next for now), then the table is filled
	 * with the slot of a name well ahead in the walk fetched into the cache
	 * (a large table misses it once per name otherwise). */
	for (const cfg_listelt *elt = cfg_list_first(list); elt != nullptr && i < count;
	     elt = cfg_list_next(elt), i++) {
		links->next[i] = oru_fnv32_text_folded(statement_name(cfg_listelt_value(elt)));
	}
	constexpr unsigned int NAMES_AHEAD = 16;
	while (i-- > 0) {
		if (i >= NAMES_AHEAD)
			__builtin_prefetch(
			    &slots[oru_home(links->next[i - NAMES_AHEAD], slotcount)]);
		const uint32_t h = links->next[i];
		const char *name = statement_name(orucfg::list_element(list, i));
		slot &found =
		    slots[oru_probe_from(oru_home(h, slotcount), slotcount, [&](size_t s) {
			    return slots[s].position == 0 ||
			           (slots[s].hash == h &&
			            strcasecmp(statement_name(orucfg::list_element(
			                           list, slots[s].position - 1)),
			                       name) == 0);
		    })];
		links->next[i] = found.position != 0 ? found.position - 1 : NO_STATEMENT;
		found = slot{h, i + 1};
	}
	oru_mem_put(mctx, slots, sizeof(slot) * slotcount);
	return RESULT_SUCCESS;
}

/* Every later statement whose name equals an earlier one's is reported
 * against the earlier one, once per earlier definition. */
oru_result verify_unique_statement_names(const cfg_obj *list, const char *fmt, bool builtin_acls,
                                         oru_log *logctx, oru_mem *mctx) {
	oru_result result = RESULT_SUCCESS;
	const unsigned int count = cfg_list_length(list);
	same_name_links links;
	if (count > UNIQUE_NAMES_SCAN_MAX) {
		oru_result tresult = link_same_names(list, count, mctx, &links);
		if (tresult != RESULT_SUCCESS) return tresult;
	}
	unsigned int position = 0;
	for (const cfg_listelt *a = cfg_list_first(list); a != nullptr;
	     a = cfg_list_next(a), position++) {
		const cfg_obj *first = cfg_listelt_value(a);
		const char *name = statement_name(first);
		unsigned int line = cfg_obj_line(first);

		if (builtin_acls && dns_acl_builtin_find(name) != nullptr) {
			cfg_obj_log(first, logctx, LEVEL_ERROR,
			            "attempt to redefine builtin acl '%s'", name);
			result = RESULT_FAILURE;
		}

		auto report = [&](const cfg_obj *later, const char *later_name) {
			cfg_obj_log(later, logctx, LEVEL_ERROR, fmt, later_name,
			            check_file_or_unknown(first), line);
			result = RESULT_FAILURE;
		};
		if (links.next != nullptr) {
			for (unsigned int j = links.next[position]; j != NO_STATEMENT;
			     j = links.next[j])
				report(orucfg::list_element(list, j),
				       statement_name(orucfg::list_element(list, j)));
			continue;
		}
		for (const cfg_listelt *b = cfg_list_next(a); b != nullptr; b = cfg_list_next(b)) {
			const cfg_obj *later = cfg_listelt_value(b);
			const char *later_name = statement_name(later);
			if (strcasecmp(name, later_name) == 0) report(later, later_name);
		}
	}
	release_links(&links, mctx);
	return result;
}

/* Registers one view in the view-name table. RESULT_SUCCESS when the view is
 * new; otherwise the view is not to be checked. */
oru_result register_view(oru_symtab *symtab, const cfg_obj *view, const char *key,
                         dns_rdataclass vclass, oru_log *logctx) {
	oru_result result = oru_symtab_define(symtab, key, vclass, const_cast<cfg_obj *>(view), 0);
	if (result == RESULT_EXISTS) {
		void *symvalue = nullptr;
		CHECK_RUNTIME(oru_symtab_lookup(symtab, key, vclass, &symvalue) == 0);
		const cfg_obj *first = static_cast<const cfg_obj *>(symvalue);
		cfg_obj_log(view, logctx, LEVEL_ERROR,
		            "view '%s': already exists previous definition: %s:%u", key,
		            check_file_or_unknown(first), cfg_obj_line(first));
	}
	return result;
}

/* The view loop: class, duplicates, builtin names, one view pass each. */
oru_result verify_views(const cfg_obj *config, const cfg_obj *views, oru_log *logctx,
                        oru_mem *mctx) {
	oru_result result = RESULT_SUCCESS;
	oru_symtab *symtab = nullptr;

	oru_result tresult = oru_symtab_create(mctx, NAME_TABLE_SIZE, nullptr, nullptr, 1, &symtab);
	if (tresult != RESULT_SUCCESS) {
		/* Views are still checked, without duplicate detection. */
		symtab = nullptr;
		result = tresult;
	}

	for (const cfg_listelt *elt = cfg_list_first(views); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const cfg_obj *view = cfg_listelt_value(elt);
		const char *name = cfg_obj_asstring(cfg_tuple_get(view, "name"));
		const cfg_obj *voptions = cfg_tuple_get(view, "options");
		const cfg_obj *classobj = cfg_tuple_get(view, "class");
		dns_rdataclass vclass = dns_rdataclass_in;

		if (cfg_obj_isstring(classobj)) {
			const char *text = cfg_obj_asstring(classobj);
			oru_textregion region = check_text_region(text);
			if (dns_rdataclass_fromtext(&vclass, &region) != RESULT_SUCCESS) {
				cfg_obj_log(classobj, logctx, LEVEL_ERROR,
				            "view '%s': invalid class %s", name, text);
				result = RESULT_FAILURE;
				continue;
			}
		}

		if (symtab != nullptr) {
			if (register_view(symtab, view, name, vclass, logctx) != RESULT_SUCCESS) {
				result = RESULT_FAILURE;
				continue;
			}
			if (is_builtin_view(name, vclass)) {
				cfg_obj_log(view, logctx, LEVEL_ERROR,
				            "attempt to redefine builtin view '%s'", name);
				result = RESULT_EXISTS;
			}
		}

		if (verify_view(config, voptions, name, vclass, logctx, mctx) != RESULT_SUCCESS)
			result = RESULT_FAILURE;
	}

	if (symtab != nullptr) oru_symtab_destroy(&symtab);
	return result;
}

} // namespace

oru_result tolm9_check_morvaconf(const cfg_obj *config, oru_log *logctx, oru_mem *mctx) {
	CHECK_REQUIRE(config != nullptr, "config != ((void *)0)");
	CHECK_REQUIRE(mctx != nullptr, "mctx != ((void *)0)");
	oru_result result = RESULT_SUCCESS;
	const cfg_obj *options = nullptr;
	const cfg_obj *obj = nullptr;

	(void)cfg_map_get(config, "options", &options);
	if (options != nullptr)
		check_fold_failure(&result,
		                   verify_options_block(options, logctx, mctx, SCOPE_OPTIONS));

	obj = nullptr;
	if (cfg_map_get(config, "logging", &obj) == RESULT_SUCCESS)
		check_fold_failure(&result, verify_logging(obj, logctx, mctx));

	obj = nullptr;
	if (cfg_map_get(config, "controls", &obj) == RESULT_SUCCESS)
		check_fold_failure(&result, verify_controls(config, obj, logctx, mctx));

	if (options != nullptr) check_fold_failure(&result, verify_rrset_order(options, logctx));

	const cfg_obj *views = nullptr;
	(void)cfg_map_get(config, "view", &views);
	bool have_views = cfg_list_first(views) != nullptr;

	if (have_views) {
		if (options != nullptr)
			check_fold_failure(&result, verify_dual_stack_servers(options, logctx));
		const cfg_obj *zones = nullptr;
		(void)cfg_map_get(config, "zone", &zones);
		if (cfg_list_first(zones) != nullptr) {
			cfg_obj_log(zones, logctx, LEVEL_ERROR,
			            "when using 'view' statements, all zones must be in views");
			result = RESULT_FAILURE;
		}
	} else {
		check_fold_failure(&result, verify_view(config, nullptr, nullptr, dns_rdataclass_in,
		                                        logctx, mctx));
	}

	check_fold_latest(&result, verify_views(config, views, logctx, mctx));

	obj = nullptr;
	if (have_views && options != nullptr &&
	    cfg_map_get(options, "cache-file", &obj) == RESULT_SUCCESS) {
		cfg_obj_log(obj, logctx, LEVEL_ERROR,
		            "'cache-file' cannot be a global option if views are present");
		result = RESULT_FAILURE;
	}

	obj = nullptr;
	(void)cfg_map_get(config, "acl", &obj);
	check_fold_failure(&result,
	                   verify_unique_statement_names(
	                       obj, "attempt to redefine acl '%s' previous definition: %s:%u", true,
	                       logctx, mctx));

	obj = nullptr;
	if (cfg_map_get(config, "kal", &obj) == RESULT_SUCCESS)
		check_fold_failure(
		    &result, verify_unique_statement_names(
		                 obj, "attempt to redefine kal '%s' previous definition: %s:%u",
		                 false, logctx, mctx));

	return result;
}
