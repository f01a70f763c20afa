/*
 * Test seam of tolm9_getaddresses: lets a test put its own resolver in place
 * of the system's getaddrinfo/freeaddrinfo, so every answer the resolver can
 * give is exercised without a network. Internal: not exported from libtolm9.
 * The family probes are replaced through oru_net_setprobes (oru/net_internal.h).
 */
#ifndef TOLM9_GETADDRESSES_SEAM_H
#define TOLM9_GETADDRESSES_SEAM_H 1

#include <netdb.h>

#include <oru/export.h>

ORU_BEGIN_DECLS

typedef int (*tolm9_getaddrinfo_fn)(const char *node, const char *service,
                                    const struct addrinfo *hints, struct addrinfo **res);
typedef void (*tolm9_freeaddrinfo_fn)(struct addrinfo *res);

/* Makes later calls use 'gai' and 'fai'; a null pointer puts the system's
 * function back. Not meant to be called while lookups are running. */
void tolm9_getaddresses_setresolver(tolm9_getaddrinfo_fn gai, tolm9_freeaddrinfo_fn fai);

ORU_END_DECLS

#endif
