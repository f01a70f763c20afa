/*
 * Dynamic update and signing options of master and slave zones:
 * allow-update against update-policy, the names and record types of the
 * update-policy rules, where automatic signing can work, and the range of
 * the private record type that signing uses.
 */
#include <string.h>
#include <strings.h>

#include "check/zone_internal.h"

namespace {

/* Private record types: the only ones signing may use for its state. */
constexpr unsigned int SIG_SIGNING_TYPE_MIN = 0xff00;
constexpr unsigned int SIG_SIGNING_TYPE_MAX = 0xffff;

/* Any problem in the rules becomes one failure of the zone; the codes of the
 * single tests only tell whether something was wrong. */
oru_result verify_update_policy_rule(const cfg_obj *rule, oru_log *logctx) {
	oru_result rule_result = RESULT_SUCCESS;

	const cfg_obj *identity = cfg_tuple_get(rule, "identity");
	const char *identity_text = cfg_obj_asstring(identity);
	struct check_name name;
	oru_result r = check_parse_name(&name, identity_text, 0);
	if (r != RESULT_SUCCESS) {
		cfg_obj_log(identity, logctx, LEVEL_ERROR, "'%s' is not a valid name",
		            identity_text);
		rule_result = r;
	} else {
		const char *matchtype = cfg_obj_asstring(cfg_tuple_get(rule, "matchtype"));
		/* zonesub matches the zone itself and takes no name. */
		if (strcasecmp(matchtype, "zonesub") != 0) {
			const cfg_obj *name_obj = cfg_tuple_get(rule, "name");
			const char *name_text = cfg_obj_asstring(name_obj);
			r = check_parse_name(&name, name_text, 0);
			if (r != RESULT_SUCCESS) {
				cfg_obj_log(name_obj, logctx, LEVEL_ERROR,
				            "'%s' is not a valid name", name_text);
				rule_result = r;
			} else if (strcasecmp(matchtype, "wildcard") == 0 &&
			           !dns_name_iswildcard(&name.name)) {
				cfg_obj_log(identity, logctx, LEVEL_ERROR, "'%s' is not a wildcard",
				            name_text);
				rule_result = RESULT_FAILURE;
			}
		}
	}

	const cfg_obj *types = cfg_tuple_get(rule, "types");
	for (const cfg_listelt *elt = cfg_list_first(types); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const cfg_obj *type_obj = cfg_listelt_value(elt);
		const char *text = cfg_obj_asstring(type_obj);
		oru_textregion region = check_text_region(text);
		dns_rdatatype rdtype;
		r = dns_rdatatype_fromtext(&rdtype, &region);
		if (r != RESULT_SUCCESS) {
			cfg_obj_log(type_obj, logctx, LEVEL_ERROR, "'%s' is not a valid type",
			            text);
			rule_result = r;
		}
	}
	return rule_result;
}

} // namespace

oru_result verify_zone_updates(const cfg_obj *zoptions, const char *zname, unsigned int ztype,
                               oru_result result, oru_log *logctx) {
	const cfg_obj *allow_update = nullptr;
	const cfg_obj *update_policy = nullptr;
	(void)cfg_map_get(zoptions, "allow-update", &allow_update);
	(void)cfg_map_get(zoptions, "update-policy", &update_policy);

	if (allow_update != nullptr && update_policy != nullptr) {
		cfg_obj_log(update_policy, logctx, LEVEL_ERROR,
		            "zone '%s': 'allow-update' is ignored when 'update-policy' is present",
		            zname);
		result = RESULT_FAILURE;
	} else if (update_policy != nullptr &&
	           !(cfg_obj_isstring(update_policy) &&
	             strcmp(cfg_obj_asstring(update_policy), "local") == 0)) {
		oru_result rules_result = RESULT_SUCCESS;
		for (const cfg_listelt *elt = cfg_list_first(update_policy); elt != nullptr;
		     elt = cfg_list_next(elt)) {
			oru_result r = verify_update_policy_rule(cfg_listelt_value(elt), logctx);
			check_fold_latest(&rules_result, r);
		}
		check_fold_failure(&result, rules_result);
	}

	/* Only the zone's own settings count, whatever their value. */
	bool updates = allow_update != nullptr || update_policy != nullptr;
	const cfg_obj *inline_signing = nullptr;
	bool signing = cfg_map_get(zoptions, "inline-signing", &inline_signing) == RESULT_SUCCESS &&
	               cfg_obj_asboolean(inline_signing);

	const cfg_obj *auto_dnssec = nullptr;
	const char *word = "off";
	if (cfg_map_get(zoptions, "auto-dnssec", &auto_dnssec) == RESULT_SUCCESS)
		word = cfg_obj_asstring(auto_dnssec);
	/* Unless one of the zone's own settings may be missing: in an include
	 * not read, or lost to a parse error (an update-policy rule that did
	 * not parse). */
	if (strcasecmp(word, "off") != 0 && !updates && !signing && !cfg_map_incomplete(zoptions)) {
		cfg_obj_log(auto_dnssec, logctx, LEVEL_ERROR,
		            "'auto-dnssec %s;' requires%s inline-signing to be configured for the "
		            "zone",
		            word, ztype == ZTYPE_MASTER ? " dynamic DNS or" : "");
		result = RESULT_FAILURE;
	}
	if (strcasecmp(word, "create") == 0) {
		cfg_obj_log(auto_dnssec, logctx, LEVEL_ERROR,
		            "'auto-dnssec create;' is not yet implemented");
		result = RESULT_FAILURE;
	}

	const cfg_obj *signing_type = nullptr;
	if (cfg_map_get(zoptions, "sig-signing-type", &signing_type) == RESULT_SUCCESS) {
		unsigned int value = cfg_obj_asuint32(signing_type);
		if (value < SIG_SIGNING_TYPE_MIN || value > SIG_SIGNING_TYPE_MAX) {
			cfg_obj_log(signing_type, logctx, LEVEL_ERROR,
			            "sig-signing-type: %u out of range [%u..%u]", value,
			            SIG_SIGNING_TYPE_MIN, SIG_SIGNING_TYPE_MAX);
			result = RESULT_FAILURE;
		}
	}
	return result;
}
