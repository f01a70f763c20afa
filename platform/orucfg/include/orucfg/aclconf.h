/* Building dns_acl objects from address-match lists of the configuration. */
#ifndef ORUCFG_ACLCONF_H
#define ORUCFG_ACLCONF_H 1

#include <dns/acl.h>
#include <orucfg/cfg.h>

ORU_BEGIN_DECLS

/* State shared by the ACL builds of one pass: each named acl statement is
 * built at most once per context and shared by reference. */
typedef struct cfg_aclconfctx cfg_aclconfctx;

oru_result cfg_aclconfctx_create(oru_mem *mctx, cfg_aclconfctx **actxp);
void cfg_aclconfctx_attach(cfg_aclconfctx *src, cfg_aclconfctx **dest);
void cfg_aclconfctx_detach(cfg_aclconfctx **actxp);

/* Builds an ACL from the address-match list 'caml', resolving references to
 * the acl statements of 'cctx' (the root map), logging each problem against
 * the element at fault. A returned ACL (*target set, also on failure when
 * one was made) is released with dns_acl_detach. nest_level is 0 for
 * callers. */
oru_result cfg_acl_fromconfig(const cfg_obj *caml, const cfg_obj *cctx, oru_log *lctx,
                              cfg_aclconfctx *actx, oru_mem *mctx, unsigned int nest_level,
                              dns_acl **target);

ORU_END_DECLS

#endif
