/* Socket addresses: build from addresses or a local-socket path; ports in host order. */
#include <arpa/inet.h>
#include <cstring>

#include <oru/net_internal.h>

// Builds socket addresses for IPv4, IPv6 and local sockets, and reads or sets the port of one
// already built. The builders zero the whole structure first, so fields they do not set stay zero,
// then record the family and the length of the form used. The later functions pick the form by its
// family.
extern "C" void oru_sockaddr_fromin(oru_sockaddr *sa, const struct in_addr *ina, in_port_t port) {
	std::memset(sa, 0, sizeof(*sa));
	sa->type.sin.sin_family = AF_INET;
	sa->type.sin.sin_addr = *ina;
	sa->type.sin.sin_port = htons(port);
	sa->length = sizeof(sa->type.sin);
}

extern "C" void oru_sockaddr_fromin6(oru_sockaddr *sa, const struct in6_addr *ina6,
                                     in_port_t port) {
	std::memset(sa, 0, sizeof(*sa));
	sa->type.sin6.sin6_family = AF_INET6;
	sa->type.sin6.sin6_addr = *ina6;
	sa->type.sin6.sin6_port = htons(port);
	sa->length = sizeof(sa->type.sin6);
}

extern "C" void oru_sockaddr_v6fromin(oru_sockaddr *sa, const struct in_addr *ina, in_port_t port) {
	struct in6_addr mapped;
	std::memset(&mapped, 0, sizeof(mapped));
	mapped.s6_addr[10] = 0xff;
	mapped.s6_addr[11] = 0xff;
	std::memcpy(&mapped.s6_addr[12], ina, 4);
	oru_sockaddr_fromin6(sa, &mapped, port);
}

extern "C" void oru_sockaddr_fromnetaddr(oru_sockaddr *sa, const oru_netaddr *na, in_port_t port) {
	switch (na->family) {
	case AF_INET:
		oru_sockaddr_fromin(sa, &na->type.in, port);
		return;
	case AF_INET6:
		oru_sockaddr_fromin6(sa, &na->type.in6, port);
		// Set after the call, which zeroes the scope id.
		sa->type.sin6.sin6_scope_id = na->zone;
		return;
	case AF_UNIX:
		std::memset(sa, 0, sizeof(*sa));
		sa->type.sunix.sun_family = AF_UNIX;
		std::memcpy(sa->type.sunix.sun_path, na->type.un, sizeof(sa->type.sunix.sun_path));
		// The copy fills the whole array, so the last byte is overwritten to guarantee
		// termination.
		sa->type.sunix.sun_path[sizeof(sa->type.sunix.sun_path) - 1] = 0;
		sa->length = sizeof(sa->type.sunix);
		return;
	default:
		std::memset(sa, 0, sizeof(*sa));
		// Other families keep only their number; the length stays 0.
		sa->type.sa.sa_family = static_cast<sa_family_t>(na->family);
		return;
	}
}

extern "C" oru_result oru_sockaddr_frompath(oru_sockaddr *sa, const char *path) {
	size_t n = std::strlen(path) + 1;
	// n counts the final NUL, so a path of exactly the array's size is refused. Nothing has been
	// written to sa yet.
	if (n > sizeof(sa->type.sunix.sun_path)) return RESULT_NOSPACE;
	std::memset(sa, 0, sizeof(*sa));
	sa->type.sunix.sun_family = AF_UNIX;
	std::memcpy(sa->type.sunix.sun_path, path, n);
	sa->length = sizeof(sa->type.sunix);
	return RESULT_SUCCESS;
}

extern "C" in_port_t oru_sockaddr_getport(const oru_sockaddr *sa) {
	switch (sa->type.sa.sa_family) {
	case AF_INET:
		return ntohs(sa->type.sin.sin_port);
	case AF_INET6:
		return ntohs(sa->type.sin6.sin6_port);
	default:
		return 0;
	}
}

extern "C" void oru_sockaddr_setport(oru_sockaddr *sa, in_port_t port) {
	switch (sa->type.sa.sa_family) {
	case AF_INET:
		sa->type.sin.sin_port = htons(port);
		break;
	case AF_INET6:
		sa->type.sin6.sin6_port = htons(port);
		break;
	// Families without a port are left unchanged.
	default:
		break;
	}
}

extern "C" unsigned int oru_sockaddr_pf(const oru_sockaddr *sa) {
	switch (sa->type.sa.sa_family) {
	case AF_INET:
		return PF_INET;
	case AF_INET6:
		return PF_INET6;
	case AF_UNIX:
		return PF_UNIX;
	default:
		return PF_UNSPEC;
	}
}
