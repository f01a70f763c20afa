/*
 * Resolver options found at several levels of the configuration: a
 * `forward` setting needs a `forwarders` list, the root zone may not declare
 * forwarders that the view or the global options already declare, and the
 * `dual-stack-servers` list needs valid ports and host names.
 */
#include "check/internal.h"

namespace {

constexpr unsigned int PORT_MAX = 65535;

/* A port field left out is not a number and is not examined. */
bool port_out_of_range(const cfg_obj *port, oru_log *logctx) {
	if (!cfg_obj_isuint32(port) || cfg_obj_asuint32(port) <= PORT_MAX) return false;
	cfg_obj_log(port, logctx, LEVEL_ERROR, "port '%u' out of range", cfg_obj_asuint32(port));
	return true;
}

} // namespace

oru_result verify_forwarding(const cfg_obj *options, const cfg_obj *global_forwarders,
                             oru_log *logctx) {
	const cfg_obj *forward = nullptr;
	const cfg_obj *forwarders = nullptr;
	(void)cfg_map_get(options, "forward", &forward);
	(void)cfg_map_get(options, "forwarders", &forwarders);

	if (global_forwarders != nullptr && forwarders != nullptr) {
		cfg_obj_log(forwarders, logctx, LEVEL_ERROR,
		            "forwarders declared in root zone and in general configuration: %s:%u",
		            check_file_or_unknown(global_forwarders),
		            cfg_obj_line(global_forwarders));
		return RESULT_FAILURE;
	}
	if (forward != nullptr && forwarders == nullptr) {
		/* The list may be in an include of the block that was not read. */
		if (!cfg_map_unread(options))
			cfg_obj_log(forward, logctx, LEVEL_ERROR,
			            "no matching 'forwarders' statement");
		return RESULT_FAILURE;
	}
	return RESULT_SUCCESS;
}

oru_result verify_dual_stack_servers(const cfg_obj *options, oru_log *logctx) {
	const cfg_obj *servers = nullptr;
	if (cfg_map_get(options, "dual-stack-servers", &servers) != RESULT_SUCCESS)
		return RESULT_SUCCESS;

	oru_result result = RESULT_SUCCESS;
	if (port_out_of_range(cfg_tuple_get(servers, "port"), logctx)) result = RESULT_FAILURE;

	const cfg_obj *addresses = cfg_tuple_get(servers, "addresses");
	for (const cfg_listelt *elt = cfg_list_first(addresses); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const cfg_obj *entry = cfg_listelt_value(elt);
		if (cfg_obj_issockaddr(entry)) continue;

		const cfg_obj *name_obj = cfg_tuple_get(entry, "name");
		const char *text = cfg_obj_asstring(name_obj);
		struct check_name name;
		if (check_parse_name(&name, text, 0) != RESULT_SUCCESS) {
			cfg_obj_log(name_obj, logctx, LEVEL_ERROR, "bad name '%s'", text);
			result = RESULT_FAILURE;
		}
		if (port_out_of_range(cfg_tuple_get(entry, "port"), logctx))
			result = RESULT_FAILURE;
	}
	return result;
}
