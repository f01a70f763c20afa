// tolm9_getaddresses: numeric forms, the resolver's question per family
// probe, every resolver answer (through a scripted stand-in), the limit of
// addrsize, the real resolver for "localhost", and the preconditions.
#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <oru/net.h>
#include <oru/net_internal.h>
#include <tolm9/getaddresses.h>

#include "getaddresses_seam.h"

namespace {

// One entry of a scripted answer: a family and an address text (ignored
// for families other than IPv4 and IPv6).
struct Entry {
	int family;
	const char *address;
};

// One scripted resolver reply: an error code, or 0 and the entries (none
// gives a null list).
struct Reply {
	int error;
	std::vector<Entry> entries;
};

// What the resolver was asked.
struct Question {
	std::string node;
	int family;
	int flags;
	// Member-wise equality lets a whole list of questions be compared in one expectation, and the
	// output operator below makes a mismatch readable.
	bool operator==(const Question &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Question &q) {
	return os << "{" << q.node << " family=" << q.family << " flags=" << q.flags << "}";
}

// A node of a scripted list: the addrinfo first, so the pointer handed out
// is the pointer to delete.
struct Node {
	struct addrinfo ai;
	struct sockaddr_storage storage;
};

// The script and the record of its use. Replies are handed out in order through next, so a second
// question gets the second reply. The node count goes up when an answer is built and down when it
// is freed, and must be back at zero after the call under test.
struct ScriptedResolver {
	std::vector<Reply> replies;
	size_t next = 0;
	std::vector<Question> questions;
	int nodes_outstanding = 0;
	int bad_calls = 0; // a service name, or another socket type or protocol
};
// The resolver is replaced through plain function pointers that carry no context, so the two
// functions find their state here. The fixture sets the pointer before a test and clears it
// afterwards.
ScriptedResolver *scripted = nullptr;

// Builds the answer in the order of the entries, because the tests check that this order is kept.
// An empty script leaves head null, which gives a successful reply without any address.
struct addrinfo *make_list(const std::vector<Entry> &entries) {
	struct addrinfo *head = nullptr;
	struct addrinfo **tail = &head;
	for (const Entry &e : entries) {
		// The braces zero the whole node, so ai_next is null until another entry is linked, and
		// the unused fields have known values.
		Node *node = new Node{};
		node->ai.ai_family = e.family;
		node->ai.ai_socktype = SOCK_STREAM;
		node->ai.ai_addr = reinterpret_cast<struct sockaddr *>(&node->storage);
		if (e.family == AF_INET) {
			auto *sin = reinterpret_cast<struct sockaddr_in *>(&node->storage);
			sin->sin_family = AF_INET;
			sin->sin_port = htons(999); // never carried over
			EXPECT_EQ(inet_pton(AF_INET, e.address, &sin->sin_addr), 1) << e.address;
			node->ai.ai_addrlen = sizeof(*sin);
		} else if (e.family == AF_INET6) {
			auto *sin6 = reinterpret_cast<struct sockaddr_in6 *>(&node->storage);
			sin6->sin6_family = AF_INET6;
			// The callers ask for port 53, so 999 in a result would show that the resolver's port
			// was copied instead of the one requested.
			sin6->sin6_port = htons(999);
			sin6->sin6_scope_id = 7; // never carried over
			EXPECT_EQ(inet_pton(AF_INET6, e.address, &sin6->sin6_addr), 1) << e.address;
			node->ai.ai_addrlen = sizeof(*sin6);
		} else {
			// A family other than IPv4 and IPv6 gets no address, just its family and a plausible
			// length. The code under test has to skip it by family.
			node->storage.ss_family = static_cast<sa_family_t>(e.family);
			node->ai.ai_addrlen = sizeof(struct sockaddr_un);
		}
		scripted->nodes_outstanding++;
		*tail = &node->ai;
		// tail holds the place where the next node's address goes: first head, then the ai_next of
		// the node just added. No special case is needed for the first entry.
		tail = &node->ai.ai_next;
	}
	return head;
}

// Stands in for getaddrinfo: it records the question, checks the hints and plays the next reply.
int scripted_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                         struct addrinfo **res) {
	// Recording comes first, so questions that end in an error, or that the script did not
	// foresee, are also compared with the expected list.
	scripted->questions.push_back(Question{node, hints->ai_family, hints->ai_flags});
	// The tests expect TCP-style questions without a service name, with the remaining hint fields
	// zero as getaddrinfo demands. A deviation is only counted here and is reported by the test
	// body.
	if (service != nullptr || hints->ai_socktype != SOCK_STREAM || hints->ai_protocol != 0 ||
	    hints->ai_addr != nullptr || hints->ai_canonname != nullptr ||
	    hints->ai_next != nullptr)
		scripted->bad_calls++;
	// A question beyond the script gets an error instead of a read past the replies. Rows that
	// forbid a further question supply a spare successful reply, so that an unwanted retry would
	// change the result as well.
	if (scripted->next >= scripted->replies.size()) return EAI_FAIL;
	const Reply &reply = scripted->replies[scripted->next++];
	// On an error *res is left alone, so a caller that frees or walks the list after a failure
	// gets no help from this function.
	if (reply.error != 0) return reply.error;
	*res = make_list(reply.entries);
	return 0;
}

void scripted_freeaddrinfo(struct addrinfo *res) {
	while (res != nullptr) {
		// The link is read before the node is deleted, as it lies inside that node.
		struct addrinfo *next = res->ai_next;
		delete reinterpret_cast<Node *>(res);
		scripted->nodes_outstanding--;
		res = next;
	}
}

// "v4 ADDRESS#PORT" or "v6 ADDRESS%ZONE#PORT", read straight from the socket
// address.
std::string describe(const oru_sockaddr &sa) {
	// INET6_ADDRSTRLEN has room for the longest IPv6 text with its NUL, and so for any IPv4 text
	// too.
	char text[INET6_ADDRSTRLEN];
	if (sa.type.sa.sa_family == AF_INET) {
		inet_ntop(AF_INET, &sa.type.sin.sin_addr, text, sizeof(text));
		return std::string("v4 ") + text + "#" +
		       std::to_string(ntohs(sa.type.sin.sin_port));
	}
	if (sa.type.sa.sa_family == AF_INET6) {
		inet_ntop(AF_INET6, &sa.type.sin6.sin6_addr, text, sizeof(text));
		return std::string("v6 ") + text + "%" +
		       std::to_string(sa.type.sin6.sin6_scope_id) + "#" +
		       std::to_string(ntohs(sa.type.sin6.sin6_port));
	}
	return "family " + std::to_string(sa.type.sa.sa_family);
}

// A value that no call could store as a count. If it is still there afterwards, the function did
// not write *addrcount.
constexpr int kUntouched = -77;
constexpr int kAddrSize = 4;

// The prefix fe80::1% has 8 characters, so 119 more make 127 and 120 make 128. The two lengths lie
// on either side of the limit for the numeric attempt: the shorter is refused for its scope
// without a question, the longer is passed to the resolver as a name.
const std::string kLong127 = "fe80::1%" + std::string(119, 'x'); // 127 characters
const std::string kLong128 = "fe80::1%" + std::string(120, 'x'); // 128 characters

struct Case {
	const char *name;
	// 1 makes the system appear to have the family and 0 makes it appear to lack it.
	int ipv4, ipv6; // the probes' answers
	std::string hostname;
	int addrsize;
	std::vector<Reply> replies;
	oru_result result;
	int count; // kUntouched: *addrcount not written
	std::vector<std::string> addresses;
	std::vector<Question> questions;
};

// Expected only in the first question when both probes answer 1, together with AF_UNSPEC. With a
// single family, or neither, the question names a family and has no flags.
const int kAddrConfig = AI_ADDRCONFIG;

// The table is built on the first call. Its rows keep two kinds of failure apart: after a resolver
// error or a refused numeric address the count stays untouched, while an answer without a usable
// address stores 0 and also gives RESULT_NOTFOUND. A missing IPv6 is reported before a bad scope.
// For EAI_BADFLAGS one retry without AI_ADDRCONFIG is expected, and none if the flag was not set
// in the first place.
const std::vector<Case> &cases() {
	static const std::vector<Case> table = {
	    // Numeric IPv4: IPv4 form when the system has IPv4, else IPv4-mapped.
	    {"ipv4_numeric",
	     1,
	     1,
	     "127.0.0.1",
	     kAddrSize,
	     {},
	     RESULT_SUCCESS,
	     1,
	     {"v4 127.0.0.1#53"},
	     {}},
	    {"ipv4_numeric_without_ipv4",
	     0,
	     1,
	     "192.0.2.7",
	     kAddrSize,
	     {},
	     RESULT_SUCCESS,
	     1,
	     {"v6 ::ffff:192.0.2.7%0#53"},
	     {}},
	    {"ipv4_numeric_without_either",
	     0,
	     0,
	     "192.0.2.7",
	     kAddrSize,
	     {},
	     RESULT_SUCCESS,
	     1,
	     {"v6 ::ffff:192.0.2.7%0#53"},
	     {}},
	    {"ipv4_numeric_addrsize_one",
	     1,
	     0,
	     "10.1.2.3",
	     1,
	     {},
	     RESULT_SUCCESS,
	     1,
	     {"v4 10.1.2.3#53"},
	     {}},
	    // An IPv4 address with a "%" suffix is no numeric form.
	    {"ipv4_with_scope_goes_to_resolver",
	     1,
	     1,
	     "127.0.0.1%1",
	     kAddrSize,
	     {{EAI_NONAME, {}}},
	     RESULT_NOTFOUND,
	     kUntouched,
	     {},
	     {{"127.0.0.1%1", AF_UNSPEC, kAddrConfig}}},

	    // Numeric IPv6.
	    {"ipv6_numeric", 1, 1, "::1", kAddrSize, {}, RESULT_SUCCESS, 1, {"v6 ::1%0#53"}, {}},
	    {"ipv6_numeric_only_ipv6",
	     0,
	     1,
	     "2001:db8::5",
	     kAddrSize,
	     {},
	     RESULT_SUCCESS,
	     1,
	     {"v6 2001:db8::5%0#53"},
	     {}},
	    {"ipv6_numeric_scope",
	     1,
	     1,
	     "fe80::1%2",
	     kAddrSize,
	     {},
	     RESULT_SUCCESS,
	     1,
	     {"v6 fe80::1%2#53"},
	     {}},
	    {"ipv6_unavailable",
	     1,
	     0,
	     "::1",
	     kAddrSize,
	     {},
	     RESULT_FAMILYUNAVAILABLE,
	     kUntouched,
	     {},
	     {}},
	    {"ipv6_unavailable_before_scope",
	     1,
	     0,
	     "fe80::1%no-such-interface",
	     kAddrSize,
	     {},
	     RESULT_FAMILYUNAVAILABLE,
	     kUntouched,
	     {},
	     {}},
	    {"ipv6_bad_scope",
	     1,
	     1,
	     "fe80::1%no-such-interface",
	     kAddrSize,
	     {},
	     RESULT_BADSCOPE,
	     kUntouched,
	     {},
	     {}},
	    {"ipv6_empty_scope",
	     1,
	     1,
	     "fe80::1%",
	     kAddrSize,
	     {},
	     RESULT_BADSCOPE,
	     kUntouched,
	     {},
	     {}},
	    {"ipv6_127_characters_tried_numeric",
	     1,
	     1,
	     kLong127,
	     kAddrSize,
	     {},
	     RESULT_BADSCOPE,
	     kUntouched,
	     {},
	     {}},
	    {"ipv6_128_characters_go_to_resolver",
	     1,
	     1,
	     kLong128,
	     kAddrSize,
	     {{EAI_NONAME, {}}},
	     RESULT_NOTFOUND,
	     kUntouched,
	     {},
	     {{kLong128, AF_UNSPEC, kAddrConfig}}},

	    // The question follows the probes.
	    {"question_both",
	     1,
	     1,
	     "ns.example",
	     kAddrSize,
	     {{0, {{AF_INET, "192.0.2.1"}}}},
	     RESULT_SUCCESS,
	     1,
	     {"v4 192.0.2.1#53"},
	     {{"ns.example", AF_UNSPEC, kAddrConfig}}},
	    {"question_ipv4_only",
	     1,
	     0,
	     "ns.example",
	     kAddrSize,
	     {{0, {{AF_INET, "192.0.2.1"}}}},
	     RESULT_SUCCESS,
	     1,
	     {"v4 192.0.2.1#53"},
	     {{"ns.example", AF_INET, 0}}},
	    {"question_ipv6_only",
	     0,
	     1,
	     "ns.example",
	     kAddrSize,
	     {{0, {{AF_INET6, "2001:db8::1"}}}},
	     RESULT_SUCCESS,
	     1,
	     {"v6 2001:db8::1%0#53"},
	     {{"ns.example", AF_INET6, 0}}},
	    {"question_neither",
	     0,
	     0,
	     "ns.example",
	     kAddrSize,
	     {{0, {{AF_INET, "192.0.2.1"}}}},
	     RESULT_SUCCESS,
	     1,
	     {"v4 192.0.2.1#53"},
	     {{"ns.example", AF_INET, 0}}},

	    // Resolver errors.
	    {"badflags_retried_without_addrconfig",
	     1,
	     1,
	     "ns.example",
	     kAddrSize,
	     {{EAI_BADFLAGS, {}}, {0, {{AF_INET6, "2001:db8::2"}}}},
	     RESULT_SUCCESS,
	     1,
	     {"v6 2001:db8::2%0#53"},
	     {{"ns.example", AF_UNSPEC, kAddrConfig}, {"ns.example", AF_UNSPEC, 0}}},
	    {"badflags_retried_once",
	     1,
	     1,
	     "ns.example",
	     kAddrSize,
	     {{EAI_BADFLAGS, {}}, {EAI_BADFLAGS, {}}, {0, {{AF_INET, "192.0.2.1"}}}},
	     RESULT_FAILURE,
	     kUntouched,
	     {},
	     {{"ns.example", AF_UNSPEC, kAddrConfig}, {"ns.example", AF_UNSPEC, 0}}},
	    {"badflags_without_addrconfig_not_retried",
	     1,
	     0,
	     "ns.example",
	     kAddrSize,
	     {{EAI_BADFLAGS, {}}, {0, {{AF_INET, "192.0.2.1"}}}},
	     RESULT_FAILURE,
	     kUntouched,
	     {},
	     {{"ns.example", AF_INET, 0}}},
	    {"badflags_retry_then_noname",
	     1,
	     1,
	     "ns.example",
	     kAddrSize,
	     {{EAI_BADFLAGS, {}}, {EAI_NONAME, {}}},
	     RESULT_NOTFOUND,
	     kUntouched,
	     {},
	     {{"ns.example", AF_UNSPEC, kAddrConfig}, {"ns.example", AF_UNSPEC, 0}}},
	    {"noname",
	     1,
	     1,
	     "unknown.example",
	     kAddrSize,
	     {{EAI_NONAME, {}}},
	     RESULT_NOTFOUND,
	     kUntouched,
	     {},
	     {{"unknown.example", AF_UNSPEC, kAddrConfig}}},
	    {"nodata",
	     1,
	     1,
	     "empty.example",
	     kAddrSize,
	     {{EAI_NODATA, {}}},
	     RESULT_NOTFOUND,
	     kUntouched,
	     {},
	     {{"empty.example", AF_UNSPEC, kAddrConfig}}},
	    {"again_is_failure",
	     1,
	     1,
	     "ns.example",
	     kAddrSize,
	     {{EAI_AGAIN, {}}},
	     RESULT_FAILURE,
	     kUntouched,
	     {},
	     {{"ns.example", AF_UNSPEC, kAddrConfig}}},
	    {"fail_is_failure",
	     1,
	     1,
	     "ns.example",
	     kAddrSize,
	     {{EAI_FAIL, {}}},
	     RESULT_FAILURE,
	     kUntouched,
	     {},
	     {{"ns.example", AF_UNSPEC, kAddrConfig}}},

	    // Answers.
	    {"empty_answer",
	     1,
	     1,
	     "ns.example",
	     kAddrSize,
	     {{0, {}}},
	     RESULT_NOTFOUND,
	     0,
	     {},
	     {{"ns.example", AF_UNSPEC, kAddrConfig}}},
	    {"only_other_families",
	     1,
	     1,
	     "ns.example",
	     kAddrSize,
	     {{0, {{AF_UNIX, ""}}}},
	     RESULT_NOTFOUND,
	     0,
	     {},
	     {{"ns.example", AF_UNSPEC, kAddrConfig}}},
	    {"order_kept_other_family_skipped",
	     1,
	     1,
	     "ns.example",
	     kAddrSize,
	     {{0,
	       {{AF_INET6, "2001:db8::9"},
	        {AF_UNIX, ""},
	        {AF_INET, "192.0.2.9"},
	        {AF_INET, "192.0.2.8"}}}},
	     RESULT_SUCCESS,
	     3,
	     {"v6 2001:db8::9%0#53", "v4 192.0.2.9#53", "v4 192.0.2.8#53"},
	     {{"ns.example", AF_UNSPEC, kAddrConfig}}},
	    {"more_answers_than_addrsize",
	     1,
	     1,
	     "ns.example",
	     2,
	     {{0,
	       {{AF_INET, "192.0.2.1"},
	        {AF_UNIX, ""},
	        {AF_INET6, "2001:db8::1"},
	        {AF_INET, "192.0.2.3"}}}},
	     RESULT_SUCCESS,
	     2,
	     {"v4 192.0.2.1#53", "v6 2001:db8::1%0#53"},
	     {{"ns.example", AF_UNSPEC, kAddrConfig}}},
	};
	return table;
}

class GetAddresses : public ::testing::TestWithParam<Case> {
      protected:
	void SetUp() override {
		// The state is in place before the functions that use it are installed, and TearDown
		// removes them in the opposite order. The pointer is thus valid for as long as the
		// scripted functions can be called.
		scripted = &resolver_;
		tolm9_getaddresses_setresolver(scripted_getaddrinfo, scripted_freeaddrinfo);
	}
	void TearDown() override {
		tolm9_getaddresses_setresolver(nullptr, nullptr);
		// -1 gives the probes back to the system. The forced answers are process-wide, so without
		// this they would carry over into later tests such as the one for localhost.
		oru_net_setprobes(-1, -1);
		scripted = nullptr;
	}
	ScriptedResolver resolver_;
};

TEST_P(GetAddresses, Case) {
	const Case &c = GetParam();
	oru_net_setprobes(c.ipv4, c.ipv6);
	resolver_.replies = c.replies;

	// One entry more than the largest addrsize used in the table, filled with a fixed pattern, so
	// a write past the caller's limit lands in memory that can be compared.
	oru_sockaddr addrs[kAddrSize + 1];
	std::memset(addrs, 0xa5, sizeof(addrs));
	oru_sockaddr pristine;
	std::memset(&pristine, 0xa5, sizeof(pristine));
	int count = kUntouched;

	oru_result result = tolm9_getaddresses(c.hostname.c_str(), 53, addrs, c.addrsize, &count);

	EXPECT_EQ(result, c.result) << oru_result_totext(result);
	EXPECT_EQ(count, c.count);
	std::vector<std::string> got;
	// The second bound keeps the loop inside the array even if a wrong count comes back. An
	// untouched count is negative, so nothing is read and the expected list must be empty.
	for (int i = 0; i < count && i <= kAddrSize; i++)
		got.push_back(describe(addrs[i]));
	EXPECT_EQ(got, c.addresses);
	// Entries from here on must still hold the pattern. With addrsize 2 and three usable answers,
	// entries 0 and 1 are filled and 2, 3 and 4 are compared. After a failure the start is 0, so
	// no entry may have been changed.
	int stored = count > 0 ? count : 0;
	for (int i = stored; i <= kAddrSize; i++)
		EXPECT_EQ(std::memcmp(&addrs[i], &pristine, sizeof(pristine)), 0)
		    << "entry " << i << " was written";
	// For numeric rows the expected list is empty, which proves that the resolver was not asked at
	// all.
	EXPECT_EQ(resolver_.questions, c.questions);
	EXPECT_EQ(resolver_.bad_calls, 0) << "service name, socket type or protocol asked";
	EXPECT_EQ(resolver_.nodes_outstanding, 0) << "answer not released";
}

INSTANTIATE_TEST_SUITE_P(Table, GetAddresses, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
	                         // GoogleTest accepts only letters, digits and underscores here and
	                         // needs each name to be unique, so the name of a new row must keep to
	                         // that.
	                         return std::string(info.param.name);
                         });

// A numeric IPv4 address also carries the port it is given, in both forms.
TEST(GetAddressesPort, EveryFormCarriesThePort) {
	oru_sockaddr addr;
	int count = 0;
	// There is no fixture here, so the probes are set and reset by hand. The host names are all
	// numeric and the real resolver is not needed.
	oru_net_setprobes(1, 1);
	ASSERT_EQ(tolm9_getaddresses("192.0.2.1", 65535, &addr, 1, &count), RESULT_SUCCESS);
	EXPECT_EQ(describe(addr), "v4 192.0.2.1#65535");
	// The ports 65535 and 0 are the two ends of the 16-bit range. This address also has a numeric
	// scope, which must be kept beside the port.
	ASSERT_EQ(tolm9_getaddresses("fe80::2%3", 0, &addr, 1, &count), RESULT_SUCCESS);
	EXPECT_EQ(describe(addr), "v6 fe80::2%3#0");
	// Without IPv4 the same address comes back in its mapped IPv6 form, built separately from the
	// plain one, so its port is checked too.
	oru_net_setprobes(0, 1);
	ASSERT_EQ(tolm9_getaddresses("192.0.2.1", 8053, &addr, 1, &count), RESULT_SUCCESS);
	EXPECT_EQ(describe(addr), "v6 ::ffff:192.0.2.1%0#8053");
	oru_net_setprobes(-1, -1);
}

// The system's own resolver, with the system's own probes.
TEST(GetAddressesSystem, Localhost) {
	oru_sockaddr addrs[8];
	int count = kUntouched;
	ASSERT_EQ(tolm9_getaddresses("localhost", 5353, addrs, 8, &count), RESULT_SUCCESS);
	// These are assertions that end the test, because the count bounds the reads from the eight
	// entries below.
	ASSERT_GE(count, 1);
	ASSERT_LE(count, 8);
	for (int i = 0; i < count; i++) {
		std::string text = describe(addrs[i]);
		bool loopback = text.rfind("v4 127.", 0) == 0 || text == "v6 ::1%0#5353";
		EXPECT_TRUE(loopback) << text;
		// The IPv4 branch above looks only at the start of the text, so the port needs a check of
		// its own.
		EXPECT_NE(text.find("#5353"), std::string::npos) << text;
	}
}

// Preconditions, tested in their order: the first broken one is reported.
struct Precondition {
	const char *name;
	// True passes a valid pointer for that argument and false passes null.
	bool hostname, addrs, addrcount;
	int addrsize;
	// The condition as the report prints it, escaped for use in a regular expression. NULL appears
	// in its expanded form, ((void *)0).
	const char *report;
};
// Each pointer has two rows: one where it alone is wrong, and one where the later arguments are
// wrong as well. The second kind fixes the order, since a check moved forward would name another
// condition. The size comes last and is tested with 0 and -1, the values next to the limit and
// below it.
const Precondition kPreconditions[] = {
    {"null_hostname", false, true, true, 1, "hostname != \\(\\(void \\*\\)0\\)"},
    {"null_hostname_first", false, false, false, 0, "hostname != \\(\\(void \\*\\)0\\)"},
    {"null_addrs", true, false, true, 1, "addrs != \\(\\(void \\*\\)0\\)"},
    {"null_addrs_before_count", true, false, false, 0, "addrs != \\(\\(void \\*\\)0\\)"},
    {"null_addrcount", true, true, false, 1, "addrcount != \\(\\(void \\*\\)0\\)"},
    {"null_addrcount_before_size", true, true, false, 0, "addrcount != \\(\\(void \\*\\)0\\)"},
    {"zero_addrsize", true, true, true, 0, "addrsize > 0"},
    {"negative_addrsize", true, true, true, -1, "addrsize > 0"},
};

TEST(GetAddressesDeathTest, Preconditions) {
	// In this style the child process starts the test program anew and runs up to the statement
	// expected to die, instead of going on from a bare fork. That matters if other threads exist.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	for (const Precondition &p : kPreconditions) {
		SCOPED_TRACE(p.name);
		oru_sockaddr addr;
		int count = 0;
		// The line number in the report is matched as any digits, so edits to the source under
		// test do not break the expectation.
		std::string expected =
		    std::string("getaddresses:[0-9]+: REQUIRE\\(") + p.report + "\\) failed";
		// The host name is numeric, so if a precondition were not enforced the call would not wait
		// for a resolver before the missing death is reported.
		EXPECT_DEATH(tolm9_getaddresses(p.hostname ? "127.0.0.1" : nullptr, 53,
		                                p.addrs ? &addr : nullptr, p.addrsize,
		                                p.addrcount ? &count : nullptr),
		             expected);
	}
}

} // namespace
