/*
 * One view pass: a view statement, or the global scope when there are no
 * views. Runs every per-scope check (zones, forwarding, keys, servers, trust
 * anchors, options, ACLs, DNS64) and folds their results into one.
 */
#include "check/internal.h"
#include "check/zone_internal.h"

namespace {

/* Every entry of every trusted-keys or managed-keys statement of the scope;
 * the view's own statements hide the top-level ones. */
oru_result verify_trust_anchors(const cfg_obj *config, const cfg_obj *voptions, const char *clause,
                                bool managed, oru_log *logctx) {
	const cfg_obj *statements = nullptr;
	if (voptions != nullptr) (void)cfg_map_get(voptions, clause, &statements);
	if (statements == nullptr) (void)cfg_map_get(config, clause, &statements);

	oru_result result = RESULT_SUCCESS;
	for (const cfg_listelt *s = cfg_list_first(statements); s != nullptr;
	     s = cfg_list_next(s)) {
		for (const cfg_listelt *e = cfg_list_first(cfg_listelt_value(s)); e != nullptr;
		     e = cfg_list_next(e)) {
			oru_result tresult =
			    verify_trust_anchor(cfg_listelt_value(e), managed, logctx);
			check_fold_latest(&result, tresult);
		}
	}
	return result;
}

/* Zones of the scope, each registered in a zone-name table of this loop. */
const cfg_obj *scope_zones(const cfg_obj *config, const cfg_obj *voptions) {
	const cfg_obj *zones = nullptr;
	(void)cfg_map_get(voptions != nullptr ? voptions : config, "zone", &zones);
	return zones;
}

/* Zones whose keys are made, and their slots fetched, ahead of the zone
 * checked: the table is far larger than the cache, so each key's slot is
 * one miss, and fetching it this far ahead hides most of it. */
constexpr unsigned int KEYS_AHEAD = 16;

struct ahead_key {
	zone_name_key key;
	bool plain;
};

oru_result verify_zones(const cfg_obj *zones, const cfg_obj *config, const cfg_obj *voptions,
                        dns_rdataclass vclass, zone_name_table *table, cfg_aclconfctx *actx,
                        oru_log *logctx, oru_mem *mctx) {

	zone_scope scope;
	zone_scope_init(&scope, voptions, config, mctx);
	oru_result result = RESULT_SUCCESS;
	ahead_key ring[KEYS_AHEAD];
	const cfg_listelt *ahead = cfg_list_first(zones);
	unsigned int made = 0;
	auto make_key = [&]() {
		ahead_key &k = ring[made++ % KEYS_AHEAD];
		k.plain = zone_plain_key(cfg_listelt_value(ahead), &k.key);
		if (k.plain) zone_names_prefetch(table, k.key.hash);
		ahead = cfg_list_next(ahead);
	};
	while (ahead != nullptr && made < KEYS_AHEAD)
		make_key();
	unsigned int done = 0;
	for (const cfg_listelt *elt = cfg_list_first(zones); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const ahead_key &k = ring[done++ % KEYS_AHEAD];
		check_fold_failure(&result, verify_zone_in_scope(cfg_listelt_value(elt), &scope,
		                                                 k.plain ? &k.key : nullptr, table,
		                                                 vclass, actx, logctx, mctx));
		if (ahead != nullptr) make_key();
	}
	zone_scope_release(&scope, mctx);
	return result;
}

/* Forwarding, dual-stack and (in a view) RRset ordering of the scope. */
oru_result verify_scope_resolution(const cfg_obj *voptions, const cfg_obj *options,
                                   oru_log *logctx) {
	const cfg_obj *scope = voptions != nullptr ? voptions : options;
	if (scope == nullptr) return RESULT_SUCCESS;

	oru_result result = RESULT_SUCCESS;
	check_fold_failure(&result, verify_forwarding(scope, nullptr, logctx));
	check_fold_failure(&result, verify_dual_stack_servers(scope, logctx));
	/* The global RRset ordering belongs to the top-level pass. */
	if (voptions != nullptr) check_fold_failure(&result, verify_rrset_order(voptions, logctx));
	return result;
}

} // namespace

oru_result verify_view(const cfg_obj *config, const cfg_obj *voptions, const char *viewname,
                       dns_rdataclass vclass, oru_log *logctx, oru_mem *mctx) {
	oru_result result = RESULT_SUCCESS;
	oru_result tresult;

	const cfg_obj *options = nullptr;
	(void)cfg_map_get(config, "options", &options);

	/* The zone-name table starts with room for every zone of the scope, so
	 * a large configuration never regrows it. */
	const cfg_obj *zones = scope_zones(config, voptions);
	check_owned<zone_name_table, zone_names_destroy> zonetab;
	if (zone_names_create(mctx, cfg_list_length(zones), zonetab.out()) != RESULT_SUCCESS)
		return RESULT_NOMEMORY;

	/* Nothing of the scope can be checked without ACL builds. */
	check_owned<cfg_aclconfctx, cfg_aclconfctx_detach> actx;
	tresult = cfg_aclconfctx_create(mctx, actx.out());
	if (tresult != RESULT_SUCCESS) return tresult;

	check_fold_failure(&result, verify_zones(zones, config, voptions, vclass, zonetab.get(),
	                                         actx.get(), logctx, mctx));
	zonetab.reset();

	check_fold_failure(&result, verify_scope_resolution(voptions, options, logctx));

	check_owned<oru_symtab, oru_symtab_destroy> keytab;
	if (check_create_name_table(mctx, KEY_TABLE_SIZE, keytab.out()) != RESULT_SUCCESS)
		return RESULT_NOMEMORY;

	/* Top-level keys, then the view's own, in one table: a view key that
	 * repeats a top-level name is a duplicate. */
	const cfg_obj *keylists[2] = {nullptr, nullptr};
	(void)cfg_map_get(config, "key", &keylists[0]);
	if (voptions != nullptr) (void)cfg_map_get(voptions, "key", &keylists[1]);
	for (unsigned int i = 0; i < (voptions != nullptr ? 2u : 1u); i++) {
		tresult = verify_key_list(keylists[i], keytab.get(), mctx, logctx);
		if (tresult == RESULT_EXISTS)
			result = RESULT_FAILURE;
		else if (tresult != RESULT_SUCCESS)
			return tresult;
	}

	check_fold_failure(&result,
	                   verify_server_statements(config, voptions, keytab.get(), logctx, mctx));
	keytab.reset();

	verify_dnssec_validation(voptions, options, logctx);

	/* From here on each check's own code is kept; a braced list runs its
	 * initializers in order, so the checks run (and log) in this order. */
	oru_result codes[] = {
	    verify_trust_anchors(config, voptions, "trusted-keys", false, logctx),
	    verify_trust_anchors(config, voptions, "managed-keys", true, logctx),
	    voptions != nullptr ? verify_options_block(voptions, logctx, mctx, SCOPE_VIEW)
	                        : verify_options_block(config, logctx, mctx, SCOPE_TOP),
	    verify_view_acls(actx.get(), voptions, config, logctx, mctx),
	    verify_recursion_acls(actx.get(), voptions, config, viewname, logctx, mctx),
	    verify_filter_aaaa(actx.get(), voptions, config, viewname, logctx, mctx),
	    verify_dns64(actx.get(), voptions, config, logctx, mctx),
	};
	for (oru_result code : codes)
		check_fold_latest(&result, code);
	return result;
}
