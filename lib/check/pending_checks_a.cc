// pending: checks-a. Temporary definitions so the library links while the
// real ones are written; each fails with RESULT_NOTIMPLEMENTED. The owner
// deletes this file when the real definitions land.
#include <tolm9/check.h>

#include "check/internal.h"

// Stands in for the checks with fixed answers: no body reads its arguments, writes a log message
// or keeps state. Functions that return a result report failure for every input, valid or not,
// while the two void functions do nothing and the file-name helper returns a constant.
extern "C" oru_result tolm9_check_morvaconf(const cfg_obj *, oru_log *, oru_mem *) {
	return RESULT_NOTIMPLEMENTED;
}
extern "C" oru_result tolm9_check_key(const cfg_obj *, oru_log *) { return RESULT_NOTIMPLEMENTED; }
// Never null, so the result can go straight to a %s in a message.
const char *check_file_or_unknown(const cfg_obj *) { return "<unknown file>"; }
oru_result check_parse_name(struct check_name *, const char *, unsigned int) {
	return RESULT_NOTIMPLEMENTED;
}
oru_result register_unique_name(const cfg_obj *, const char *, unsigned int, oru_symtab *,
				const char *, oru_log *, oru_mem *) {
	return RESULT_NOTIMPLEMENTED;
}
// Frees nothing, which matches register_unique_name above: it fails before copying a key.
void release_registered_name(char *, unsigned int, void *, void *) {}
// The table pointer is left unwritten, so a caller must not use it after this failure.
oru_result check_create_name_table(oru_mem *, unsigned int, oru_symtab **) {
	return RESULT_NOTIMPLEMENTED;
}
oru_result verify_logging(const cfg_obj *, oru_log *, oru_mem *) { return RESULT_NOTIMPLEMENTED; }
oru_result verify_controls(const cfg_obj *, const cfg_obj *, oru_log *, oru_mem *) {
	return RESULT_NOTIMPLEMENTED;
}
// verify_views turns this code into RESULT_FAILURE, as it does with any result other than success.
oru_result verify_view(const cfg_obj *, const cfg_obj *, const char *, dns_rdataclass, oru_log *,
		       oru_mem *) {
	return RESULT_NOTIMPLEMENTED;
}
oru_result verify_acl_option(const char *, cfg_aclconfctx *, const cfg_obj *, const cfg_obj *,
			     const cfg_obj *, oru_log *, oru_mem *) {
	return RESULT_NOTIMPLEMENTED;
}
// With no result to return, the caller gets no sign that nothing was checked.
void verify_dnssec_validation(const cfg_obj *, const cfg_obj *, oru_log *) {}
oru_result verify_view_acls(cfg_aclconfctx *, const cfg_obj *, const cfg_obj *, oru_log *,
			    oru_mem *) {
	return RESULT_NOTIMPLEMENTED;
}
oru_result verify_recursion_acls(cfg_aclconfctx *, const cfg_obj *, const cfg_obj *, const char *,
				 oru_log *, oru_mem *) {
	return RESULT_NOTIMPLEMENTED;
}
oru_result verify_filter_aaaa(cfg_aclconfctx *, const cfg_obj *, const cfg_obj *, const char *,
			      oru_log *, oru_mem *) {
	return RESULT_NOTIMPLEMENTED;
}
// Adds no names to the table, so a later lookup such as verify_server_key's finds none from here.
oru_result verify_key_list(const cfg_obj *, oru_symtab *, oru_mem *, oru_log *) {
	return RESULT_NOTIMPLEMENTED;
}
oru_result verify_trust_anchor(const cfg_obj *, bool, oru_log *) { return RESULT_NOTIMPLEMENTED; }
oru_result verify_server_statements(const cfg_obj *, const cfg_obj *, oru_symtab *, oru_log *) {
	return RESULT_NOTIMPLEMENTED;
}
