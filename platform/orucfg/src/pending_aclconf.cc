// pending: aclgai. Temporary definitions so the layer links; the owner
// deletes this file when the real ACL builder lands.
#include <orucfg/aclconf.h>

oru_result cfg_aclconfctx_create(oru_mem *, cfg_aclconfctx **) { return RESULT_NOTIMPLEMENTED; }
void cfg_aclconfctx_attach(cfg_aclconfctx *, cfg_aclconfctx **) {}
void cfg_aclconfctx_detach(cfg_aclconfctx **) {}
oru_result cfg_acl_fromconfig(const cfg_obj *, const cfg_obj *, oru_log *, cfg_aclconfctx *,
			      oru_mem *, unsigned int, dns_acl **) {
	return RESULT_NOTIMPLEMENTED;
}
