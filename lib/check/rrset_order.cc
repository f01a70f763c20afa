/*
 * The rules of `rrset-order`: the class, type and name each rule matches on,
 * the keyword `order`, and the ordering it asks for.
 */
#include <string.h>
#include <strings.h>

#include "check/internal.h"

namespace {

oru_textregion whole_text(const char *text) {
	return oru_textregion{text, static_cast<unsigned int>(strlen(text))};
}

/* Every test of a rule runs, so one rule can give several messages. */
oru_result verify_rrset_order_entry(const cfg_obj *entry, oru_log *logctx) {
	oru_result result = RESULT_SUCCESS;

	const cfg_obj *obj = cfg_tuple_get(entry, "class");
	if (cfg_obj_isstring(obj)) {
		const char *text = cfg_obj_asstring(obj);
		oru_textregion region = whole_text(text);
		dns_rdataclass rdclass;
		if (dns_rdataclass_fromtext(&rdclass, &region) != RESULT_SUCCESS) {
			cfg_obj_log(obj, logctx, LEVEL_ERROR, "rrset-order: invalid class '%s'",
			            text);
			result = RESULT_FAILURE;
		}
	}

	obj = cfg_tuple_get(entry, "type");
	if (cfg_obj_isstring(obj)) {
		const char *text = cfg_obj_asstring(obj);
		oru_textregion region = whole_text(text);
		dns_rdatatype rdtype;
		if (dns_rdatatype_fromtext(&rdtype, &region) != RESULT_SUCCESS) {
			cfg_obj_log(obj, logctx, LEVEL_ERROR, "rrset-order: invalid type '%s'",
			            text);
			result = RESULT_FAILURE;
		}
	}

	obj = cfg_tuple_get(entry, "name");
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
		if (r != RESULT_SUCCESS) result = r;
	}
	return result;
}
