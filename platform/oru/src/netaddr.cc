/*
 * Network addresses: conversion, printing, comparison and prefix checks, and
 * numeric text to address (with IPv6 scopes).
 */
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <net/if.h>

#include <oru/net_internal.h>
#include <oru/parse.h>

namespace {

/* Address bits of a family (0 for families without a prefix notion). */
unsigned int address_bits(unsigned int family) {
	switch (family) {
	case AF_INET:
		return 32;
	case AF_INET6:
		return 128;
	default:
		// With 0 bits, oru_netaddr_prefixok accepts only prefix length 0 and never reads the
		// address.
		return 0;
	}
}

// Treats every family but AF_INET as IPv6, so callers must settle the family before reading the
// bytes.
const unsigned char *address_bytes(const oru_netaddr *na) {
	return na->family == AF_INET ? reinterpret_cast<const unsigned char *>(&na->type.in)
	                             : reinterpret_cast<const unsigned char *>(&na->type.in6);
}

// True for empty text as well; oru_netscope_pton rejects an empty scope before asking.
bool all_digits(const char *text) {
	for (; *text != 0; text++) {
		if (*text < '0' || *text > '9') return false;
	}
	return true;
}

} // namespace

extern "C" void oru_netaddr_fromin(oru_netaddr *na, const struct in_addr *ina) {
	// Clears the zone too, so no scope from earlier use of the structure survives.
	std::memset(na, 0, sizeof(*na));
	na->family = AF_INET;
	na->type.in = *ina;
}

extern "C" void oru_netaddr_fromin6(oru_netaddr *na, const struct in6_addr *ina6) {
	std::memset(na, 0, sizeof(*na));
	na->family = AF_INET6;
	na->type.in6 = *ina6;
}

extern "C" void oru_netaddr_fromsockaddr(oru_netaddr *na, const oru_sockaddr *sa) {
	std::memset(na, 0, sizeof(*na));
	switch (sa->type.sa.sa_family) {
	case AF_INET:
		na->family = AF_INET;
		na->type.in = sa->type.sin.sin_addr;
		break;
	case AF_INET6:
		na->family = AF_INET6;
		na->type.in6 = sa->type.sin6.sin6_addr;
		na->zone = sa->type.sin6.sin6_scope_id;
		break;
	case AF_UNIX:
		na->family = AF_UNIX;
		std::memcpy(na->type.un, sa->type.sunix.sun_path, sizeof(na->type.un));
		// A socket path may fill its field without a terminator, so the last byte is forced to
		// zero.
		na->type.un[sizeof(na->type.un) - 1] = 0;
		break;
	// Other families leave the address all zero, family included.
	default:
		break;
	}
}

extern "C" void oru_netaddr_setzone(oru_netaddr *na, uint32_t zone) {
	na->zone = zone;
}

extern "C" uint32_t oru_netaddr_getzone(const oru_netaddr *na) {
	return na->zone;
}

extern "C" void oru_netaddr_format(const oru_netaddr *na, char *buf, unsigned int size) {
	if (buf == nullptr || size == 0) return;
	char text[ORU_NETADDR_FORMATSIZE + 16];
	switch (na->family) {
	case AF_INET:
	case AF_INET6:
		if (inet_ntop(static_cast<int>(na->family), address_bytes(na), text,
		              sizeof(text)) == nullptr) {
			std::snprintf(buf, size, "<bad address>");
			return;
		}
		// Zone 0 stands for no zone. With zone 2, fe80::1 prints as "fe80::1%2".
		if (na->zone != 0)
			std::snprintf(buf, size, "%s%%%u", text, na->zone);
		else
			std::snprintf(buf, size, "%s", text);
		return;
	case AF_UNIX:
		std::snprintf(buf, size, "%.*s", static_cast<int>(sizeof(na->type.un)),
		              na->type.un);
		return;
	default:
		std::snprintf(buf, size, "<unknown address, family %u>", na->family);
		return;
	}
}

extern "C" bool oru_netaddr_equal(const oru_netaddr *a, const oru_netaddr *b) {
	if (a->family != b->family) return false;
	switch (a->family) {
	case AF_INET:
		return std::memcmp(&a->type.in, &b->type.in, sizeof(a->type.in)) == 0;
	case AF_INET6:
		// The same link-local address on two interfaces is two different addresses, so the zones
		// must match too.
		return a->zone == b->zone &&
		       std::memcmp(&a->type.in6, &b->type.in6, sizeof(a->type.in6)) == 0;
	case AF_UNIX:
		return std::strncmp(a->type.un, b->type.un, sizeof(a->type.un)) == 0;
	// For other families, equal family numbers are all that is compared.
	default:
		return true;
	}
}

extern "C" oru_result oru_netaddr_prefixok(const oru_netaddr *na, unsigned int prefixlen) {
	unsigned int bits = address_bits(na->family);
	if (prefixlen > bits) return RESULT_RANGE;
	const unsigned char *p = address_bytes(na);
	for (unsigned int i = prefixlen; i < bits; i++) {
		if ((p[i / 8] & (0x80u >> (i % 8))) != 0) return RESULT_FAILURE;
	}
	return RESULT_SUCCESS;
}

extern "C" int oru_net_pton(int family, const char *text, void *out) {
	if (family != AF_INET && family != AF_INET6) return -1;
	// Lets a caller pass null to check the text alone; an in6_addr has room for either family.
	struct in6_addr scratch;
	int r = inet_pton(family, text, out != nullptr ? out : &scratch);
	return r == 1 ? 1 : 0;
}

extern "C" oru_result oru_netscope_pton(int family, const char *scope, const void *,
                                        uint32_t *zone) {
	if (family != AF_INET6 || scope == nullptr || *scope == 0) return RESULT_BADSCOPE;
	// An all-digit scope is taken as a number and is not retried as an interface name if parsing
	// fails.
	if (all_digits(scope)) {
		uint32_t number = 0;
		if (oru_parse_uint32(&number, scope, 10) != RESULT_SUCCESS) return RESULT_BADSCOPE;
		*zone = number;
		return RESULT_SUCCESS;
	}
	unsigned int index = if_nametoindex(scope);
	// Interface indexes start at 1; 0 means that no interface has this name.
	if (index == 0) return RESULT_BADSCOPE;
	*zone = index;
	return RESULT_SUCCESS;
}
