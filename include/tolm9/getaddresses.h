/* Host name or numeric address to socket addresses. */
#ifndef TOLM9_GETADDRESSES_H
#define TOLM9_GETADDRESSES_H 1

#include <oru/export.h>
#include <oru/net.h>
#include <oru/result.h>

ORU_BEGIN_DECLS

/* Fills addrs[0..] with the addresses of 'hostname' (a numeric IPv4 address,
 * a numeric IPv6 address with an optional %scope, or a name for the system
 * resolver), each with 'port'; *addrcount receives the number stored. */
ORU_EXPORT oru_result tolm9_getaddresses(const char *hostname, in_port_t port, oru_sockaddr *addrs,
                                         int addrsize, int *addrcount);

ORU_END_DECLS

#endif
