/*
 * The helpers of the layers and the checks over network and socket addresses:
 * construction, comparison, prefixes, family probes and numeric conversion.
 * Not installed and not exported: only the library's own code and its tests
 * use them.
 */
#ifndef ORU_NET_INTERNAL_H
#define ORU_NET_INTERNAL_H 1

#include <netinet/in.h>
#include <stdbool.h>
#include <stdint.h>

#include <oru/net.h>
#include <oru/result.h>

ORU_BEGIN_DECLS

void oru_netaddr_fromin(oru_netaddr *na, const struct in_addr *ina);
void oru_netaddr_fromin6(oru_netaddr *na, const struct in6_addr *ina6);
void oru_netaddr_setzone(oru_netaddr *na, uint32_t zone);
uint32_t oru_netaddr_getzone(const oru_netaddr *na);
/* Same family, address and zone. */
bool oru_netaddr_equal(const oru_netaddr *a, const oru_netaddr *b);
/* RESULT_SUCCESS, or RESULT_FAILURE when bits beyond prefixlen are set;
 * RESULT_RANGE when prefixlen is longer than the family's address. */
oru_result oru_netaddr_prefixok(const oru_netaddr *na, unsigned int prefixlen);

void oru_sockaddr_fromin(oru_sockaddr *sa, const struct in_addr *ina, in_port_t port);
void oru_sockaddr_fromin6(oru_sockaddr *sa, const struct in6_addr *ina6, in_port_t port);
/* An IPv6 socket address holding the IPv4 address in IPv4-mapped form. */
void oru_sockaddr_v6fromin(oru_sockaddr *sa, const struct in_addr *ina, in_port_t port);
/* Keeps the netaddr's zone. */
void oru_sockaddr_fromnetaddr(oru_sockaddr *sa, const oru_netaddr *na, in_port_t port);
/* RESULT_NOSPACE when the path (with its NUL) does not fit sun_path. */
oru_result oru_sockaddr_frompath(oru_sockaddr *sa, const char *path);
void oru_sockaddr_setport(oru_sockaddr *sa, in_port_t port);
unsigned int oru_sockaddr_pf(const oru_sockaddr *sa);

/* RESULT_SUCCESS when the family is usable on this system (a real probe,
 * done once and remembered); RESULT_NOTFOUND otherwise. */
oru_result oru_net_probeipv4(void);
oru_result oru_net_probeipv6(void);
/* Test hook: force the probes' answers; pass -1 to go back to probing. */
void oru_net_setprobes(int ipv4_usable, int ipv6_usable);

/* 1 when the whole text is a numeric address of 'family' (out filled with
 * the raw address bytes), 0 when it is not, -1 for an unknown family. */
int oru_net_pton(int family, const char *text, void *out);
/* Scope text (a number or an interface name) to a zone for the IPv6 address
 * 'addr'. RESULT_SUCCESS with *zone set, RESULT_BADSCOPE otherwise. */
oru_result oru_netscope_pton(int family, const char *scope, const void *addr, uint32_t *zone);

ORU_END_DECLS

#endif
