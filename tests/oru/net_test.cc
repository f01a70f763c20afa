// Network and socket addresses, family probes, numeric conversion, scopes.
#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <string>

#include <gtest/gtest.h>

#include <oru/net.h>
#include <oru/net_internal.h>

namespace {

// Checks addresses as they pass between text, the plain network form, the socket form with a port,
// and back. The helpers netaddr() and format() turn text into an address and an address into text,
// so most tables can be written as readable strings. The later tests cover the limit on local
// socket paths, the override of the address family probes, and strict parsing of numeric addresses
// and scopes.
oru_netaddr netaddr(const char *text) {
	oru_netaddr na;
	// A text that neither parser accepts is reported but the address is still returned, so its
	// bytes must be defined.
	std::memset(&na, 0, sizeof(na));
	struct in6_addr a6;
	struct in_addr a4;
	if (inet_pton(AF_INET, text, &a4) == 1)
		oru_netaddr_fromin(&na, &a4);
	else if (inet_pton(AF_INET6, text, &a6) == 1)
		oru_netaddr_fromin6(&na, &a6);
	else
		ADD_FAILURE() << "test address " << text;
	return na;
}

// The buffer is filled with 'x' first, so the text ends correctly only if the call writes its own
// NUL. size must be from 1 to ORU_NETADDR_FORMATSIZE: with 0 nothing is written and the string
// would have no end.
std::string format(const oru_netaddr &na, unsigned int size = ORU_NETADDR_FORMATSIZE) {
	char buf[ORU_NETADDR_FORMATSIZE];
	std::memset(buf, 'x', sizeof(buf));
	oru_netaddr_format(&na, buf, size);
	return buf;
}

TEST(NetaddrTest, Format) {
	// Zone 0 means no zone and prints no "%" part. The last row is the longest: 39 characters of
	// address, the "%" and 10 digits make 50, and the NUL needs one more.
	const struct {
		const char *address;
		uint32_t zone;
		const char *text;
	} cases[] = {
	    {"192.0.2.1", 0, "192.0.2.1"},
	    {"2001:db8::1", 0, "2001:db8::1"},
	    {"fe80::1", 3, "fe80::1%3"},
	    {"::ffff:192.0.2.1", 0, "::ffff:192.0.2.1"},
	    {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 4294967295u,
	     "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%4294967295"},
	};
	for (const auto &c : cases) {
		oru_netaddr na = netaddr(c.address);
		oru_netaddr_setzone(&na, c.zone);
		EXPECT_EQ(c.zone, oru_netaddr_getzone(&na));
		EXPECT_EQ(c.text, format(na)) << c.address;
	}
}

TEST(NetaddrTest, FormatNeverOverflows) {
	oru_netaddr na = netaddr("2001:db8::1");
	char buf[8];
	std::memset(buf, 'x', sizeof(buf));
	// Size 5 leaves room for 4 characters and the NUL, so the text is cut to "2001" and buf[5] is
	// the first byte that must stay untouched.
	oru_netaddr_format(&na, buf, 5);
	EXPECT_STREQ("2001", buf);
	EXPECT_EQ('x', buf[5]);
	// With size 0 not even a NUL may be written, so the earlier text remains.
	oru_netaddr_format(&na, buf, 0);
	EXPECT_STREQ("2001", buf);
}

TEST(NetaddrTest, Equal) {
	oru_netaddr a = netaddr("fe80::1"), b = netaddr("fe80::1"), c = netaddr("192.0.2.1");
	EXPECT_TRUE(oru_netaddr_equal(&a, &b));
	// The address bytes still agree; the zone alone makes the two differ.
	oru_netaddr_setzone(&b, 2);
	EXPECT_FALSE(oru_netaddr_equal(&a, &b));
	EXPECT_FALSE(oru_netaddr_equal(&a, &c));
	oru_netaddr d = netaddr("192.0.2.2");
	EXPECT_FALSE(oru_netaddr_equal(&c, &d));
}

// An address fits a prefix when the bits after it are all zero. The group db8 ends in three zero
// bits, so 2001:db8:: fits 32 - 3 = 29; db9 ends in a one, which a prefix of 31 leaves outside. A
// length above 32 for IPv4 or 128 for IPv6 is a range error, whatever the bits.
TEST(NetaddrTest, PrefixOk) {
	const struct {
		const char *address;
		unsigned int prefixlen;
		oru_result result;
	} cases[] = {
	    {"10.0.0.0", 8, RESULT_SUCCESS},      {"10.1.0.0", 8, RESULT_FAILURE},
	    {"10.1.0.0", 16, RESULT_SUCCESS},     {"192.0.2.1", 32, RESULT_SUCCESS},
	    {"192.0.2.1", 31, RESULT_FAILURE},    {"0.0.0.0", 0, RESULT_SUCCESS},
	    {"0.0.0.1", 0, RESULT_FAILURE},       {"192.0.2.1", 33, RESULT_RANGE},
	    {"2001:db8::", 32, RESULT_SUCCESS},   {"2001:db8::1", 64, RESULT_FAILURE},
	    {"2001:db8::1", 128, RESULT_SUCCESS}, {"2001:db8::", 129, RESULT_RANGE},
	    {"2001:db9::", 31, RESULT_FAILURE},   {"2001:db8::", 29, RESULT_SUCCESS},
	};
	for (const auto &c : cases) {
		oru_netaddr na = netaddr(c.address);
		EXPECT_EQ(c.result, oru_netaddr_prefixok(&na, c.prefixlen))
		    << c.address << "/" << c.prefixlen;
	}
}

TEST(SockaddrTest, BuildAndPorts) {
	struct in_addr a4;
	struct in6_addr a6;
	ASSERT_EQ(1, inet_pton(AF_INET, "192.0.2.7", &a4));
	ASSERT_EQ(1, inet_pton(AF_INET6, "fe80::7", &a6));
	oru_sockaddr sa;
	oru_sockaddr_fromin(&sa, &a4, 53);
	EXPECT_EQ(53, oru_sockaddr_getport(&sa));
	// The structure holds the port in network byte order, while getport and setport work in host
	// order.
	EXPECT_EQ(htons(53), sa.type.sin.sin_port);
	EXPECT_EQ(sizeof(struct sockaddr_in), sa.length);
	EXPECT_EQ(static_cast<unsigned int>(PF_INET), oru_sockaddr_pf(&sa));
	oru_sockaddr_setport(&sa, 953);
	EXPECT_EQ(953, oru_sockaddr_getport(&sa));

	// Puts the IPv4 address into an IPv6 socket address in its mapped form, so the family becomes
	// PF_INET6.
	oru_sockaddr_v6fromin(&sa, &a4, 80);
	oru_netaddr na;
	oru_netaddr_fromsockaddr(&na, &sa);
	EXPECT_EQ("::ffff:192.0.2.7", format(na));
	EXPECT_EQ(80, oru_sockaddr_getport(&sa));
	EXPECT_EQ(static_cast<unsigned int>(PF_INET6), oru_sockaddr_pf(&sa));

	oru_netaddr zoned;
	oru_netaddr_fromin6(&zoned, &a6);
	oru_netaddr_setzone(&zoned, 5);
	oru_sockaddr_fromnetaddr(&sa, &zoned, 8053);
	// The zone travels in sin6_scope_id, which is what lets the round trip below give back an
	// equal address.
	EXPECT_EQ(5u, sa.type.sin6.sin6_scope_id);
	EXPECT_EQ(8053, oru_sockaddr_getport(&sa));
	oru_netaddr back;
	oru_netaddr_fromsockaddr(&back, &sa);
	EXPECT_TRUE(oru_netaddr_equal(&zoned, &back));
	EXPECT_EQ("fe80::7%5", format(back));

	oru_sockaddr_fromin6(&sa, &a6, 1);
	// sa still held scope 5 from before, so building it anew must also reset the scope.
	EXPECT_EQ(0u, sa.type.sin6.sin6_scope_id);
}

TEST(SockaddrTest, PathLimitIsTheSystems) {
	// sizeof does not evaluate its operand, so the null pointer is never followed.
	const size_t limit = sizeof(((struct sockaddr_un *)nullptr)->sun_path);
	// The path needs room for its NUL: limit - 1 characters fit, limit characters do not.
	const struct {
		size_t length;
		oru_result result;
	} cases[] = {
	    {1, RESULT_SUCCESS},
	    {limit - 1, RESULT_SUCCESS},
	    {limit, RESULT_NOSPACE},
	    {limit + 100, RESULT_NOSPACE},
	};
	for (const auto &c : cases) {
		// length counts the leading slash and must be at least 1, or the subtraction would wrap
		// around.
		std::string path = "/" + std::string(c.length - 1, 'p');
		oru_sockaddr sa;
		EXPECT_EQ(c.result, oru_sockaddr_frompath(&sa, path.c_str())) << c.length;
		if (c.result == RESULT_SUCCESS) {
			EXPECT_STREQ(path.c_str(), sa.type.sunix.sun_path);
			EXPECT_EQ(AF_UNIX, sa.type.sa.sa_family);
			EXPECT_EQ(0, oru_sockaddr_getport(&sa));
			EXPECT_EQ(static_cast<unsigned int>(PF_UNIX), oru_sockaddr_pf(&sa));
		}
	}
}

TEST(NetProbeTest, OverrideAndRealProbe) {
	// Takes IPv4 first, then IPv6: 0 makes the probe answer not found, 1 makes it succeed, and -1
	// returns to the real probe. The setting outlasts the call, so the test must end on -1.
	oru_net_setprobes(0, 1);
	EXPECT_EQ(RESULT_NOTFOUND, oru_net_probeipv4());
	EXPECT_EQ(RESULT_SUCCESS, oru_net_probeipv6());
	oru_net_setprobes(1, 0);
	EXPECT_EQ(RESULT_SUCCESS, oru_net_probeipv4());
	EXPECT_EQ(RESULT_NOTFOUND, oru_net_probeipv6());
	oru_net_setprobes(-1, -1);
	// Every Linux test host has IPv4; the IPv6 answer depends on the host,
	// but it is one of the two results and stays the same.
	EXPECT_EQ(RESULT_SUCCESS, oru_net_probeipv4());
	oru_result v6 = oru_net_probeipv6();
	EXPECT_TRUE(v6 == RESULT_SUCCESS || v6 == RESULT_NOTFOUND);
	EXPECT_EQ(v6, oru_net_probeipv6());
}

// Follows inet_pton's results: 1 for a valid address, 0 for text that is not one, -1 for an
// unsupported family. A scope or trailing blank makes the whole text invalid.
TEST(NetPtonTest, WholeTextOnly) {
	const struct {
		int family;
		const char *text;
		int result;
	} cases[] = {
	    {AF_INET, "192.0.2.1", 1},  {AF_INET, "192.0.2.1%eth0", 0},
	    {AF_INET, "192.0.2", 0},    {AF_INET, "192.0.2.1 ", 0},
	    {AF_INET, "::1", 0},        {AF_INET, "", 0},
	    {AF_INET, "256.0.0.1", 0},  {AF_INET6, "::1", 1},
	    {AF_INET6, "fe80::1%1", 0}, {AF_INET6, "2001:db8::", 1},
	    {AF_INET6, "192.0.2.1", 0}, {AF_INET6, "::ffff:1.2.3.4", 1},
	    {AF_UNIX, "::1", -1},
	};
	for (const auto &c : cases) {
		unsigned char out[16];
		EXPECT_EQ(c.result, oru_net_pton(c.family, c.text, out)) << c.text;
	}
	// Four bytes are enough for IPv4, and they come in network order: 10, 20, 30, 40 are 0a, 14,
	// 1e, 28 in hexadecimal.
	unsigned char out[4];
	ASSERT_EQ(1, oru_net_pton(AF_INET, "10.20.30.40", out));
	EXPECT_EQ(0, std::memcmp("\x0a\x14\x1e\x28", out, 4));
}

TEST(NetscopeTest, NumbersAndInterfaceNames) {
	struct in6_addr a6;
	ASSERT_EQ(1, inet_pton(AF_INET6, "fe80::1", &a6));
	// Gives 0 if there is no interface of that name, in which case the check at the end is
	// skipped.
	const unsigned int lo = if_nametoindex("lo");
	const struct {
		int family;
		const char *scope;
		oru_result result;
		uint32_t zone;
	} cases[] = {
	    {AF_INET6, "0", RESULT_SUCCESS, 0},
	    {AF_INET6, "3", RESULT_SUCCESS, 3},
	    {AF_INET6, "4294967295", RESULT_SUCCESS, 4294967295u},
	    {AF_INET6, "4294967296", RESULT_BADSCOPE, 0},
	    {AF_INET6, "", RESULT_BADSCOPE, 0},
	    {AF_INET6, "no-such-interface0", RESULT_BADSCOPE, 0},
	    {AF_INET6, "1x", RESULT_BADSCOPE, 0},
	    {AF_INET, "1", RESULT_BADSCOPE, 0},
	};
	for (const auto &c : cases) {
		// 77 is a marker that no case yields: after a refusal it must still be there. 4294967296
		// is 2^32, one more than the zone can hold, so it is refused rather than wrapped to 0.
		uint32_t zone = 77;
		EXPECT_EQ(c.result, oru_netscope_pton(c.family, c.scope, &a6, &zone)) << c.scope;
		EXPECT_EQ(c.result == RESULT_SUCCESS ? c.zone : 77, zone) << c.scope;
	}
	if (lo != 0) {
		uint32_t zone = 0;
		EXPECT_EQ(RESULT_SUCCESS, oru_netscope_pton(AF_INET6, "lo", &a6, &zone));
		EXPECT_EQ(lo, zone);
	}
}

} // namespace
