/*
 * The controls statement: the client lists of inet channels build, unix
 * socket paths fit and their permissions let someone but not everyone in,
 * and every key a channel lists is a top-level key statement.
 */
#include <strings.h>

#include <oru/net.h>
#include <oru/net_internal.h>

#include "check/internal.h"

namespace {

/* A read bit and a write bit; a pair is granted only with both set. */
constexpr uint32_t PERM_OTHERS_RW = 0006;
constexpr uint32_t PERM_GROUP_RW = 0060;
constexpr uint32_t PERM_OWNER_RW = 0600;

bool granted(uint32_t perm, uint32_t pair) {
	return (perm & pair) == pair;
}

bool is_defined_key(const char *name, const cfg_obj *keylist) {
	for (const cfg_listelt *elt = cfg_list_first(keylist); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const char *keyname = cfg_obj_asstring(cfg_map_getname(cfg_listelt_value(elt)));
		if (strcasecmp(name, keyname) == 0) return true;
	}
	return false;
}

/* RESULT_NOTFOUND when the channel lists a key no top-level statement defines. */
oru_result verify_control_keys(const cfg_obj *control, const cfg_obj *config,
                               const cfg_obj *keylist, oru_log *logctx) {
	const cfg_obj *keys = cfg_tuple_get(control, "keys");
	if (cfg_obj_isvoid(keys)) return RESULT_SUCCESS;

	oru_result result = RESULT_SUCCESS;
	for (const cfg_listelt *elt = cfg_list_first(keys); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const cfg_obj *key = cfg_listelt_value(elt);
		const char *name = cfg_obj_asstring(key);
		if (!is_defined_key(name, keylist)) {
			if (!check_definitions_unread(config, nullptr))
				cfg_obj_log(key, logctx, LEVEL_ERROR, "unknown key '%s'", name);
			result = RESULT_NOTFOUND;
		}
	}
	return result;
}

oru_result verify_inet_control(const cfg_obj *control, const cfg_obj *config,
                               const cfg_obj *keylist, cfg_aclconfctx *actx, oru_log *logctx,
                               oru_mem *mctx) {
	dns_acl *acl = nullptr;
	oru_result aclresult = cfg_acl_fromconfig(cfg_tuple_get(control, "allow"), config, logctx,
	                                          actx, mctx, 0, &acl);
	if (acl != nullptr) dns_acl_detach(&acl);
	/* An undefined key outranks a list that failed to build. */
	oru_result keyresult = verify_control_keys(control, config, keylist, logctx);
	return keyresult != RESULT_SUCCESS ? keyresult : aclresult;
}

oru_result verify_unix_control(const cfg_obj *control, const cfg_obj *config,
                               const cfg_obj *keylist, oru_log *logctx) {
	oru_result result = RESULT_SUCCESS;
	const char *path = cfg_obj_asstring(cfg_tuple_get(control, "path"));
	oru_sockaddr scratch;
	if (oru_sockaddr_frompath(&scratch, path) == RESULT_NOSPACE) {
		cfg_obj_log(control, logctx, LEVEL_ERROR, "unix control '%s': path too long", path);
		result = RESULT_NOSPACE;
	}

	/* Permissions only warn. */
	uint32_t perm = cfg_obj_asuint32(cfg_tuple_get(control, "perm"));
	if (granted(perm, PERM_OTHERS_RW))
		cfg_obj_log(control, logctx, LEVEL_WARNING,
		            "unix control '%s' allows access to everyone", path);
	else if (!granted(perm, PERM_GROUP_RW) && !granted(perm, PERM_OWNER_RW))
		cfg_obj_log(control, logctx, LEVEL_WARNING,
		            "unix control '%s' allows access to nobody", path);

	oru_result keyresult = verify_control_keys(control, config, keylist, logctx);
	return keyresult != RESULT_SUCCESS ? keyresult : result;
}

} // namespace

oru_result verify_controls(const cfg_obj *config, const cfg_obj *controls, oru_log *logctx,
                           oru_mem *mctx) {
	const cfg_obj *keylist = nullptr;
	(void)cfg_map_get(config, "key", &keylist);

	cfg_aclconfctx *actx = nullptr;
	oru_result result = cfg_aclconfctx_create(mctx, &actx);
	/* Without a context no allow list can be built: the check cannot pass. */
	if (result != RESULT_SUCCESS) return result;

	for (const cfg_listelt *elt = cfg_list_first(controls); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const cfg_obj *map = cfg_listelt_value(elt);
		const cfg_obj *unixes = nullptr;
		const cfg_obj *inets = nullptr;
		(void)cfg_map_get(map, "unix", &unixes);
		(void)cfg_map_get(map, "inet", &inets);

		for (const cfg_listelt *c = cfg_list_first(inets); c != nullptr;
		     c = cfg_list_next(c)) {
			oru_result tresult = verify_inet_control(cfg_listelt_value(c), config,
			                                         keylist, actx, logctx, mctx);
			check_fold_latest(&result, tresult);
		}
		for (const cfg_listelt *c = cfg_list_first(unixes); c != nullptr;
		     c = cfg_list_next(c)) {
			oru_result tresult =
			    verify_unix_control(cfg_listelt_value(c), config, keylist, logctx);
			check_fold_latest(&result, tresult);
		}
	}

	cfg_aclconfctx_detach(&actx);
	return result;
}
