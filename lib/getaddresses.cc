// Host name or numeric address to socket addresses with a given port:
// numeric IPv4, numeric IPv6 with an optional "%scope", else the system
// resolver, whose question follows the address families the system has.
#include <tolm9/getaddresses.h>

#include <atomic>
#include <cstring>
#include <netdb.h>

#include <oru/assertions.h>
#include <oru/net_internal.h>

#include "getaddresses_seam.h"

namespace {

// The source name fatal reports carry.
constexpr const char *SOURCE_NAME = "getaddresses";

// A host name is tried as a numeric IPv6 address only when its copy, with the
// terminating NUL, fits this buffer.
constexpr size_t NUMERIC_TEXT_SIZE = 128;

// What the resolver is asked for, by the families the system supports.
struct resolver_question {
	bool ipv4;
	bool ipv6;
	int family;
	int flags;
};
constexpr resolver_question resolver_questions[] = {
    {false, false, AF_INET, 0},
    {true, false, AF_INET, 0},
    {false, true, AF_INET6, 0},
    {true, true, AF_UNSPEC, AI_ADDRCONFIG},
};

std::atomic<tolm9_getaddrinfo_fn> resolver_lookup{nullptr};
std::atomic<tolm9_freeaddrinfo_fn> resolver_release{nullptr};

int system_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                       struct addrinfo **res) {
	return getaddrinfo(node, service, hints, res);
}
void system_freeaddrinfo(struct addrinfo *res) {
	freeaddrinfo(res);
}

void require(bool holds, int line, const char *condition) {
	if (!holds) oru_assertion_failed(SOURCE_NAME, line, oru_assertiontype_require, condition);
}

bool resolver_says_notfound(int error) {
	if (error == EAI_NONAME) return true;
#ifdef EAI_NODATA
	if (error == EAI_NODATA) return true;
#endif
	return false;
}

// Numeric IPv6, with a scope after the first "%". Returns false when the text
// is not one (the resolver is asked instead); otherwise *result says what
// became of it and addr is filled on success.
bool numeric_ipv6(const char *hostname, in_port_t port, bool have_ipv6, oru_sockaddr *addr,
                  oru_result *result) {
	if (strnlen(hostname, NUMERIC_TEXT_SIZE) >= NUMERIC_TEXT_SIZE) return false;
	char copy[NUMERIC_TEXT_SIZE];
	std::strcpy(copy, hostname);
	const char *scope = nullptr;
	if (char *percent = std::strchr(copy, '%'); percent != nullptr) {
		*percent = '\0';
		scope = percent + 1;
	}

	struct in6_addr in6;
	if (oru_net_pton(AF_INET6, copy, &in6) != 1) return false;
	if (!have_ipv6) {
		*result = RESULT_FAMILYUNAVAILABLE;
		return true;
	}
	uint32_t zone = 0;
	if (scope != nullptr) {
		*result = oru_netscope_pton(AF_INET6, scope, &in6, &zone);
		if (*result != RESULT_SUCCESS) return true;
	}
	oru_netaddr netaddr;
	oru_netaddr_fromin6(&netaddr, &in6);
	oru_netaddr_setzone(&netaddr, zone);
	oru_sockaddr_fromnetaddr(addr, &netaddr, port);
	*result = RESULT_SUCCESS;
	return true;
}

// Stores the IPv4 and IPv6 addresses of the resolver's answer, in its order,
// up to addrsize; other families are skipped. Returns the number stored.
int store_answer(const struct addrinfo *list, in_port_t port, oru_sockaddr *addrs, int addrsize) {
	int count = 0;
	for (const struct addrinfo *ai = list; ai != nullptr && count < addrsize;
	     ai = ai->ai_next) {
		if (ai->ai_addr == nullptr) continue;
		if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(struct sockaddr_in)) {
			struct sockaddr_in sin;
			std::memcpy(&sin, ai->ai_addr, sizeof(sin));
			oru_sockaddr_fromin(&addrs[count++], &sin.sin_addr, port);
		} else if (ai->ai_family == AF_INET6 &&
		           ai->ai_addrlen >= sizeof(struct sockaddr_in6)) {
			struct sockaddr_in6 sin6;
			std::memcpy(&sin6, ai->ai_addr, sizeof(sin6));
			oru_sockaddr_fromin6(&addrs[count++], &sin6.sin6_addr, port);
		}
	}
	return count;
}

oru_result ask_resolver(const char *hostname, in_port_t port, bool have_ipv4, bool have_ipv6,
                        oru_sockaddr *addrs, int addrsize, int *addrcount) {
	tolm9_getaddrinfo_fn lookup = resolver_lookup.load();
	tolm9_freeaddrinfo_fn release = resolver_release.load();
	if (lookup == nullptr) lookup = system_getaddrinfo;
	if (release == nullptr) release = system_freeaddrinfo;

	struct addrinfo hints;
	std::memset(&hints, 0, sizeof(hints));
	for (const resolver_question &q : resolver_questions) {
		if (q.ipv4 == have_ipv4 && q.ipv6 == have_ipv6) {
			hints.ai_family = q.family;
			hints.ai_flags = q.flags;
		}
	}
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_protocol = 0;

	struct addrinfo *list = nullptr;
	int error = lookup(hostname, nullptr, &hints, &list);
	// Some resolvers refuse AI_ADDRCONFIG; ask once more without it.
	if (error == EAI_BADFLAGS && (hints.ai_flags & AI_ADDRCONFIG) != 0) {
		hints.ai_flags &= ~AI_ADDRCONFIG;
		list = nullptr;
		error = lookup(hostname, nullptr, &hints, &list);
	}
	if (error != 0) return resolver_says_notfound(error) ? RESULT_NOTFOUND : RESULT_FAILURE;
	if (list == nullptr) {
		*addrcount = 0;
		return RESULT_NOTFOUND;
	}

	int count = store_answer(list, port, addrs, addrsize);
	release(list);
	*addrcount = count;
	return count > 0 ? RESULT_SUCCESS : RESULT_NOTFOUND;
}

} // namespace

extern "C" void tolm9_getaddresses_setresolver(tolm9_getaddrinfo_fn gai,
                                               tolm9_freeaddrinfo_fn fai) {
	resolver_lookup.store(gai);
	resolver_release.store(fai);
}

extern "C" oru_result tolm9_getaddresses(const char *hostname, in_port_t port, oru_sockaddr *addrs,
                                         int addrsize, int *addrcount) {
	require(hostname != nullptr, __LINE__, "hostname != ((void *)0)");
	require(addrs != nullptr, __LINE__, "addrs != ((void *)0)");
	require(addrcount != nullptr, __LINE__, "addrcount != ((void *)0)");
	require(addrsize > 0, __LINE__, "addrsize > 0");

	bool have_ipv4 = oru_net_probeipv4() == RESULT_SUCCESS;
	bool have_ipv6 = oru_net_probeipv6() == RESULT_SUCCESS;

	struct in_addr in4;
	if (oru_net_pton(AF_INET, hostname, &in4) == 1) {
		if (have_ipv4)
			oru_sockaddr_fromin(&addrs[0], &in4, port);
		else
			oru_sockaddr_v6fromin(&addrs[0], &in4, port);
		*addrcount = 1;
		return RESULT_SUCCESS;
	}

	oru_result result = RESULT_SUCCESS;
	if (numeric_ipv6(hostname, port, have_ipv6, &addrs[0], &result)) {
		if (result == RESULT_SUCCESS) *addrcount = 1;
		return result;
	}

	return ask_resolver(hostname, port, have_ipv4, have_ipv6, addrs, addrsize, addrcount);
}
