// pending: checks-b. Temporary definitions so the library links while the
// real ones are written; each fails with RESULT_NOTIMPLEMENTED. The owner
// deletes this file when the real definitions land.
#include "check/internal.h"

oru_result verify_options_block(const cfg_obj *, oru_log *, oru_mem *, enum check_scope) {
	return RESULT_NOTIMPLEMENTED;
}
oru_result verify_forwarding(const cfg_obj *, const cfg_obj *, oru_log *) {
	return RESULT_NOTIMPLEMENTED;
}
oru_result verify_dual_stack_servers(const cfg_obj *, oru_log *) { return RESULT_NOTIMPLEMENTED; }
oru_result verify_rrset_order(const cfg_obj *, oru_log *) { return RESULT_NOTIMPLEMENTED; }
oru_result verify_dns64(cfg_aclconfctx *, const cfg_obj *, const cfg_obj *, oru_log *, oru_mem *) {
	return RESULT_NOTIMPLEMENTED;
}
oru_result verify_zone(const cfg_obj *, const cfg_obj *, const cfg_obj *, oru_symtab *,
		       dns_rdataclass, cfg_aclconfctx *, oru_log *, oru_mem *) {
	return RESULT_NOTIMPLEMENTED;
}
