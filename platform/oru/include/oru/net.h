/* Network addresses and socket addresses, as the configuration tree and the
 * address helper hand them out, and how to print them. The conversions, the
 * family probes and the other helpers of the layers are in oru/net_internal.h,
 * which is not installed. */
#ifndef ORU_NET_H
#define ORU_NET_H 1

#include <netinet/in.h>
#include <stdbool.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <oru/export.h>
#include <oru/result.h>

ORU_BEGIN_DECLS

/* Room for any IPv6 address in text with a %zone, and its NUL. */
#define ORU_NETADDR_FORMATSIZE 57

typedef struct oru_netaddr {
	unsigned int family; /* AF_INET, AF_INET6, AF_UNIX or 0 */
	union {
		struct in_addr in;
		struct in6_addr in6;
		char un[sizeof(((struct sockaddr_un *)0)->sun_path)];
	} type;
	uint32_t zone; /* IPv6 zone (scope id), 0: none */
} oru_netaddr;

typedef struct oru_sockaddr {
	union {
		struct sockaddr sa;
		struct sockaddr_in sin;
		struct sockaddr_in6 sin6;
		struct sockaddr_storage ss;
		struct sockaddr_un sunix;
	} type;
	unsigned int length;
} oru_sockaddr;

/* The address of a socket address, with its zone. */
ORU_EXPORT void oru_netaddr_fromsockaddr(oru_netaddr *na, const oru_sockaddr *sa);
/* Prints as inet_ntop does, "%ZONE" appended when the zone is not 0; always
 * NUL-terminated (truncated when size is too small). */
ORU_EXPORT void oru_netaddr_format(const oru_netaddr *na, char *buf, unsigned int size);
/* Host byte order; 0 for a local-socket address. */
ORU_EXPORT in_port_t oru_sockaddr_getport(const oru_sockaddr *sa);

ORU_END_DECLS

#endif
