/*
 * The rules of `rrset-order`: the class, type and name each rule matches on,
 * the keyword `order`, and the ordering it asks for.
 */
#include <string.h>
#include <strings.h>

#include "check/internal.h"

namespace {

/* Class and type mnemonics are both 16-bit values read from text. */
using mnemonic_fromtext = oru_result (*)(uint16_t *, const oru_textregion *);

/* A rule's class or type, when written, must be a known mnemonic. */
oru_result verify_mnemonic(const cfg_obj *entry, const char *field, mnemonic_fromtext fromtext,
                           const char *fmt, oru_log *logctx) {
	const cfg_obj *obj = cfg_tuple_get(entry, field);
	if (!cfg_obj_isstring(obj)) return RESULT_SUCCESS;
	const char *text = cfg_obj_asstring(obj);
	oru_textregion region = check_text_region(text);
	uint16_t value;
	if (fromtext(&value, &region) == RESULT_SUCCESS) return RESULT_SUCCESS;
	cfg_obj_log(obj, logctx, LEVEL_ERROR, fmt, text);
	return RESULT_FAILURE;
}

/* Every test of a rule runs, so one rule can give several messages. */
oru_result verify_rrset_order_entry(const cfg_obj *entry, oru_log *logctx) {
	oru_result result = RESULT_SUCCESS;

	check_fold_failure(&result, verify_mnemonic(entry, "class", dns_rdataclass_fromtext,
	                                            "rrset-order: invalid class '%s'", logctx));
	check_fold_failure(&result, verify_mnemonic(entry, "type", dns_rdatatype_fromtext,
	                                            "rrset-order: invalid type '%s'", logctx));

	const cfg_obj *obj = cfg_tuple_get(entry, "name");
	if (cfg_obj_isstring(obj)) {
		const char *text = cfg_obj_asstring(obj);
		struct check_name name;
		if (check_parse_name(&name, text, 0) != RESULT_SUCCESS) {
			cfg_obj_log(obj, logctx, LEVEL_ERROR, "rrset-order: invalid name '%s'",
			            text);
			result = RESULT_FAILURE;
		}
	}

	obj = cfg_tuple_get(entry, "order");
	if (!cfg_obj_isstring(obj) || strcasecmp(cfg_obj_asstring(obj), "order") != 0) {
		cfg_obj_log(entry, logctx, LEVEL_ERROR, "rrset-order: keyword 'order' missing");
		result = RESULT_FAILURE;
	}

	obj = cfg_tuple_get(entry, "ordering");
	if (!cfg_obj_isstring(obj)) {
		cfg_obj_log(entry, logctx, LEVEL_ERROR, "rrset-order: missing ordering");
		return RESULT_FAILURE;
	}
	const char *ordering = cfg_obj_asstring(obj);
	if (strcasecmp(ordering, "fixed") == 0) {
		cfg_obj_log(obj, logctx, LEVEL_WARNING,
		            "rrset-order: order 'fixed' was disabled at compilation time");
		return result;
	}
	if (strcasecmp(ordering, "random") == 0 || strcasecmp(ordering, "cyclic") == 0)
		return result;
	cfg_obj_log(obj, logctx, LEVEL_ERROR, "rrset-order: invalid order '%s'", ordering);
	return RESULT_FAILURE;
}

} // namespace

oru_result verify_rrset_order(const cfg_obj *options, oru_log *logctx) {
	const cfg_obj *rules = nullptr;
	if (cfg_map_get(options, "rrset-order", &rules) != RESULT_SUCCESS) return RESULT_SUCCESS;

	oru_result result = RESULT_SUCCESS;
	for (const cfg_listelt *elt = cfg_list_first(rules); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		oru_result r = verify_rrset_order_entry(cfg_listelt_value(elt), logctx);
		check_fold_latest(&result, r);
	}
	return result;
}
