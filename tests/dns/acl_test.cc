// Address-match lists: "matches nothing", first-match evaluation, references.
#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dns/acl.h>
#include <oru/mem_internal.h>
#include <oru/net_internal.h>

namespace {

// Checks address-match lists from the outside: how they are classified, matched, reference-counted
// and grown. A case describes its elements with the static helpers of the fixture, appends them to
// a list and compares the library's answers with a table. Lists built through the fixture are kept
// by it and released at the end, while a test that creates a list directly must detach it itself.
// Both kinds draw on one memory context per test, whose outstanding count has to be back at zero
// before the context is destroyed.
oru_netaddr address(const char *text) {
	oru_netaddr na;
	std::memset(&na, 0, sizeof(na));
	struct in_addr a4;
	struct in6_addr a6;
	// inet_pton returns 1 only for text of the asked family, so "::1" fails here and goes on to
	// the IPv6 attempt. Text that is neither leaves the zeroed address.
	if (inet_pton(AF_INET, text, &a4) == 1)
		oru_netaddr_fromin(&na, &a4);
	else if (inet_pton(AF_INET6, text, &a6) == 1)
		oru_netaddr_fromin6(&na, &a6);
	return na;
}

class AclTest : public ::testing::Test {
      protected:
	void SetUp() override { ASSERT_EQ(RESULT_SUCCESS, oru_mem_create(&mctx)); }
	void TearDown() override {
		// By reference, because the detach clears the handle it is given. The lists must go before
		// the count is read, or they would be reported as leaks themselves.
		for (dns_acl *&acl : made)
			dns_acl_detach(&acl);
		EXPECT_EQ(0u, oru_mem_outstanding(mctx));
		oru_mem_destroy(&mctx);
	}

	static dns_aclelement element(dns_aclelementtype type, bool negative = false) {
		dns_aclelement e;
		// Fields that the chosen type does not use stay zero instead of holding stack garbage.
		std::memset(&e, 0, sizeof(e));
		e.type = type;
		e.negative = negative;
		return e;
	}
	static dns_aclelement prefix(const char *text, unsigned int len, bool negative = false) {
		dns_aclelement e = element(dns_aclelementtype_ipprefix, negative);
		oru_netaddr na = address(text);
		// The host bits of the text are kept as given; only prefixlen says how many leading bits
		// count.
		dns_acladdr_fromnetaddr(&e.address, &na);
		e.prefixlen = len;
		return e;
	}
	static dns_aclelement key(const char *name, bool negative = false) {
		dns_aclelement e = element(dns_aclelementtype_keyname, negative);
		// Only the pointer is stored, so the string must live at least until the element has been
		// appended. The tests pass literals.
		e.keyname = name;
		return e;
	}
	static dns_aclelement nested(dns_acl *acl, bool negative = false) {
		dns_aclelement e = element(dns_aclelementtype_nestedacl, negative);
		// Borrows the list without taking a reference. It is the append that takes one, so the
		// element may be dropped freely but the list must still be held when it is appended.
		e.nestedacl = acl;
		return e;
	}

	// A list kept until the end of the test.
	dns_acl *list(const std::vector<dns_aclelement> &elements) {
		// Created with a size of 0, so appends have to make their own room. Failures are reported
		// with EXPECT because a function returning a value cannot use ASSERT.
		dns_acl *acl = nullptr;
		EXPECT_EQ(RESULT_SUCCESS, dns_acl_create(mctx, 0, &acl));
		for (const auto &e : elements)
			EXPECT_EQ(RESULT_SUCCESS, dns_acl_appendelement(acl, &e));
		made.push_back(acl);
		return acl;
	}
	dns_acl *none() { return list({}); } // how "none" is built

	oru_mem *mctx = nullptr;
	std::vector<dns_acl *> made;
};

// A list is "none" when no address or key can get a positive match from it, and "any" when
// everything does. First match decides both: in { !10/8; !any; 10/8; } the last element is never
// reached, so the list is none, and { any; !any; } is any. A negated nested list that matches
// nothing adds nothing either, so { !none; } is none.
TEST_F(AclTest, IsNone) {
	const dns_aclelement any = element(dns_aclelementtype_any);
	const dns_aclelement not_any = element(dns_aclelementtype_any, true);
	const dns_aclelement net = prefix("10.0.0.0", 8);
	const dns_aclelement not_net = prefix("10.0.0.0", 8, true);
	const struct {
		const char *what;
		std::vector<dns_aclelement> elements;
		bool isnone;
		bool isany;
	} cases[] = {
	    {"{ }", {}, true, false},
	    {"{ none; }", {nested(none())}, true, false},
	    {"{ !any; }", {not_any}, true, false},
	    {"{ !none; }", {nested(none(), true)}, true, false},
	    {"{ !10/8; }", {not_net}, true, false},
	    {"{ !10/8; !any; 10/8; }", {not_net, not_any, net}, true, false},
	    {"{ none; none; }", {nested(none()), nested(none())}, true, false},
	    {"{ !{ any; }; 10/8; }", {nested(list({any}), true), net}, true, false},
	    {"{ { !any; }; }", {nested(list({not_any}))}, true, false},
	    {"{ any; }", {any}, false, true},
	    {"{ 10/8; }", {net}, false, false},
	    {"{ !10/8; any; }", {not_net, any}, false, false},
	    {"{ none; 10/8; }", {nested(none()), net}, false, false},
	    {"{ key k; }", {key("k")}, false, false},
	    {"{ localhost; }", {element(dns_aclelementtype_localhost)}, false, false},
	    {"{ localnets; }", {element(dns_aclelementtype_localnets)}, false, false},
	    {"{ { 10/8; }; }", {nested(list({net}))}, false, false},
	    {"{ !{ 10/8; }; any; }", {nested(list({net}), true), any}, false, false},
	    {"{ any; !any; }", {any, not_any}, false, true},
	};
	for (const auto &c : cases) {
		dns_acl *acl = list(c.elements);
		EXPECT_EQ(c.isnone, dns_acl_isnone(acl)) << c.what;
		EXPECT_EQ(c.isany, dns_acl_isany(acl)) << c.what;
		// Elements are counted as written: a nested list is one element, and unreachable ones
		// still count.
		EXPECT_EQ(c.elements.size(), dns_acl_elementcount(acl)) << c.what;
	}
}

TEST_F(AclTest, FirstMatch) {
	dns_acl *inner = list({prefix("192.0.2.0", 24, true), prefix("192.0.0.0", 16)});
	dns_acl *acl = list({
	    prefix("10.1.0.0", 16, true),                // 1
	    prefix("10.0.0.0", 8),                       // 2
	    key("tsig.example."),                        // 3
	    prefix("2001:db8::", 32),                    // 4
	    nested(inner),                               // 5
	    element(dns_aclelementtype_localhost, true), // 6
	});
	const struct {
		const char *addr;
		const char *key;
		int match;
	} cases[] = {
	    {"10.1.2.3", nullptr, -1},
	    {"10.2.3.4", nullptr, 2},
	    {"11.0.0.1", nullptr, 0},
	    {"11.0.0.1", "TSIG.example", 3},
	    {"11.0.0.1", "other", 0},
	    {"2001:db8:1::5", nullptr, 4},
	    {"2001:db9::5", nullptr, 0},
	    {"192.0.3.1", nullptr, 5},
	    // Denied inside the nested list: no match outside it.
	    {"192.0.2.1", nullptr, 0},
	    {"127.0.0.1", nullptr, -6},
	    {"::1", nullptr, -6},
	};
	for (const auto &c : cases) {
		oru_netaddr na = address(c.addr);
		// A value no case expects, so a call that leaves match unset when nothing applies fails
		// instead of passing as 0.
		int match = 99;
		dns_acl_match(acl, &na, c.key, &match);
		EXPECT_EQ(c.match, match) << c.addr << " " << (c.key ? c.key : "");
	}
	dns_acl *denies = list({nested(inner, true), element(dns_aclelementtype_any)});
	oru_netaddr na = address("192.0.3.1");
	int match = 0;
	dns_acl_match(denies, &na, nullptr, &match);
	EXPECT_EQ(-1, match);
	na = address("192.0.2.1"); // denied inside, so the negated element does not apply
	dns_acl_match(denies, &na, nullptr, &match);
	EXPECT_EQ(2, match);
}

TEST_F(AclTest, ReferencesKeepNestedListsAlive) {
	dns_acl *inner = nullptr;
	// Created directly, not through list(), because the fixture would hold a reference of its own
	// and hide whether the outer list keeps this one alive.
	ASSERT_EQ(RESULT_SUCCESS, dns_acl_create(mctx, 1, &inner));
	dns_aclelement any = element(dns_aclelementtype_any);
	ASSERT_EQ(RESULT_SUCCESS, dns_acl_appendelement(inner, &any));
	dns_acl *outer = nullptr;
	ASSERT_EQ(RESULT_SUCCESS, dns_acl_create(mctx, 1, &outer));
	dns_aclelement e = nested(inner);
	ASSERT_EQ(RESULT_SUCCESS, dns_acl_appendelement(outer, &e));
	dns_acl *second = nullptr;
	dns_acl_attach(outer, &second);
	EXPECT_EQ(outer, second);

	dns_acl_detach(&inner); // the outer list still holds it
	EXPECT_EQ(nullptr, inner);
	EXPECT_FALSE(dns_acl_isnone(outer));
	dns_acl_detach(&outer);
	EXPECT_EQ(nullptr, outer);
	EXPECT_FALSE(dns_acl_isnone(second));
	// The second handle alone now keeps the outer list, and through it the inner one, allocated.
	EXPECT_NE(0u, oru_mem_outstanding(mctx));
	dns_acl_detach(&second);
	// Dropping the last reference to the outer list must also release its reference to the inner
	// one, which frees both.
	EXPECT_EQ(0u, oru_mem_outstanding(mctx));
	dns_acl_detach(&second); // a null handle is left alone
}

// A list reached along many paths, with no memory left to remember what was
// decided: the answer is "it may match" at once, not a walk of every path.
TEST_F(AclTest, ListReachedManyWaysWithoutMemory) {
	constexpr int levels = 40;
	std::vector<dns_acl *> chain(levels + 1);
	chain[levels] = none();
	for (int i = levels - 1; i >= 0; i--) {
		std::string denied = "192.0.2." + std::to_string(i);
		chain[i] = list(
		    {prefix(denied.c_str(), 32, true), nested(chain[i + 1]), nested(chain[i + 1])});
	}
	EXPECT_TRUE(dns_acl_isnone(chain[0]));
	oru_mem_failafter(mctx, 1, 1);
	EXPECT_FALSE(dns_acl_isnone(chain[0]));
	oru_mem_failafter(mctx, 0, 0);
}

TEST_F(AclTest, GrowsAndFailsCleanly) {
	dns_acl *acl = list({});
	dns_aclelement e = prefix("10.0.0.0", 8);
	for (int i = 0; i < 1000; i++)
		ASSERT_EQ(RESULT_SUCCESS, dns_acl_appendelement(acl, &e));
	EXPECT_EQ(1000u, dns_acl_elementcount(acl));
	EXPECT_EQ(dns_aclelementtype_ipprefix, dns_acl_element(acl, 999)->type);
	// The last valid index is 999; one past it gives null and not stale memory.
	EXPECT_EQ(nullptr, dns_acl_element(acl, 1000));

	// Out of memory on growth: refused, the list unchanged, no reference taken.
	dns_acl *inner = list({});
	dns_acl *full = nullptr;
	// Room for one element, taken by the append below, so the next append has to allocate.
	ASSERT_EQ(RESULT_SUCCESS, dns_acl_create(mctx, 1, &full));
	dns_aclelement any = element(dns_aclelementtype_any);
	ASSERT_EQ(RESULT_SUCCESS, dns_acl_appendelement(full, &any));
	// Makes the very next allocation fail, which is the one for the larger array.
	oru_mem_failafter(mctx, 1, 0);
	dns_aclelement n = nested(inner);
	EXPECT_EQ(RESULT_NOMEMORY, dns_acl_appendelement(full, &n));
	EXPECT_EQ(1u, dns_acl_elementcount(full));
	// If the refused append had kept a reference to inner, the count in TearDown would not reach
	// zero.
	dns_acl_detach(&full);

	// Each allocation of a create refused in turn: nothing made, nothing
	// kept, until the create succeeds.
	for (size_t nth = 1;; nth++) {
		oru_mem_failafter(mctx, nth, 0);
		dns_acl *made_now = nullptr;
		oru_result r = dns_acl_create(mctx, 4, &made_now);
		// Switched off at once: when the create succeeds, the refusal is still pending and would
		// hit a later allocation of this test.
		oru_mem_failafter(mctx, 0, 0);
		if (r == RESULT_SUCCESS) {
			ASSERT_NE(nullptr, made_now);
			EXPECT_EQ(0u, dns_acl_elementcount(made_now));
			dns_acl_detach(&made_now);
			break;
		}
		EXPECT_EQ(RESULT_NOMEMORY, r);
		EXPECT_EQ(nullptr, made_now);
		// Bounds the loop: a create that still fails on the tenth round ends the test.
		ASSERT_LT(nth, 10u);
	}
	// Room for elements that outgrow the first ones.
	dns_acl *small = nullptr;
	ASSERT_EQ(RESULT_SUCCESS, dns_acl_create(mctx, 2, &small));
	// Element 3 differs from the rest and lies beyond the initial room of two, so a growth that
	// loses or misplaces elements shows up in the checks below.
	for (int i = 0; i < 5; i++)
		ASSERT_EQ(RESULT_SUCCESS, dns_acl_appendelement(small, i == 3 ? &any : &e));
	EXPECT_EQ(5u, dns_acl_elementcount(small));
	EXPECT_EQ(dns_aclelementtype_any, dns_acl_element(small, 3)->type);
	EXPECT_EQ(8u, dns_acl_element(small, 4)->prefixlen);
	dns_acl_detach(&small);
}

} // namespace

namespace {

// Random lists over a small world: prefixes inside 10.0.0.0/29, three key
// names (one spelt two ways), any, and nested lists, negated or not. Every
// request that can tell such lists apart is one of a few addresses (each
// of the eight, one outside, one of the other family, none) with one of a
// few keys, so trying them all says exactly whether a list matches nothing.
class RandomLists : public AclTest {
      protected:
	uint32_t next() {
		seed = seed * 1103515245u + 12345u;
		return seed >> 16;
	}
	// The list, and whether a negated nested list in it holds a negated
	// element (where "matches nothing" is not decided exactly).
	dns_acl *random_list(unsigned depth, bool under_negated, bool &undecided) {
		std::vector<dns_aclelement> elements;
		unsigned n = next() % 5;
		for (unsigned i = 0; i < n; i++) {
			bool negative = next() % 2 == 0;
			if (negative && under_negated) undecided = true;
			unsigned pick = next() % 10;
			if (pick < 5) {
				unsigned len = 29 + next() % 4;
				std::string a =
				    "10.0.0." +
				    std::to_string((next() % 8) & ~((1u << (32 - len)) - 1));
				elements.push_back(prefix(a.c_str(), len, negative));
			} else if (pick < 7) {
				static const char *const keys[] = {"k1", "K1.", "k2"};
				elements.push_back(key(keys[next() % 3], negative));
			} else if (pick == 7) {
				elements.push_back(element(dns_aclelementtype_any, negative));
			} else if (depth < 2) {
				elements.push_back(nested(
				    random_list(depth + 1, under_negated || negative, undecided),
				    negative));
			}
		}
		return list(elements);
	}
	uint32_t seed = 1;
};

TEST_F(RandomLists, MatchesNothingExactlyWhenNoRequestMatches) {
	const char *const addresses[] = {"10.0.0.0", "10.0.0.1",   "10.0.0.2", "10.0.0.3",
	                                 "10.0.0.4", "10.0.0.5",   "10.0.0.6", "10.0.0.7",
	                                 "11.0.0.1", "2001:db8::1"};
	const char *const keys[] = {nullptr, "k1", "k2", "k3"};
	unsigned none_count = 0, undecided_count = 0;
	for (int round = 0; round < 20000; round++) {
		bool undecided = false;
		dns_acl *acl = random_list(0, false, undecided);
		bool matches = false;
		for (const char *k : keys) {
			int match = 0;
			dns_acl_match(acl, nullptr, k, &match);
			matches = matches || match > 0;
			for (const char *a : addresses) {
				oru_netaddr na = address(a);
				dns_acl_match(acl, &na, k, &match);
				matches = matches || match > 0;
			}
		}
		bool isnone = dns_acl_isnone(acl);
		if (isnone) {
			EXPECT_FALSE(matches) << "round " << round;
		}
		if (!undecided) {
			EXPECT_EQ(!matches, isnone) << "round " << round;
		}
		none_count += isnone;
		undecided_count += undecided;
		for (dns_acl *&made_acl : made)
			dns_acl_detach(&made_acl);
		made.clear();
	}
	// The lists are of both kinds, and some are not decided exactly.
	EXPECT_GT(none_count, 1000u);
	EXPECT_GT(undecided_count, 1000u);
}

} // namespace
