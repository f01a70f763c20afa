// Access-control options of views and the resolver settings that contradict
// each other: DNSSEC validation, recursion ACLs, the AAAA filter.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "capture.h"

namespace {

using namespace tolm9test;

using Case = tolm9test::CheckCase;

// Shared by the cases whose lists name 'nosuch'; a case that needs to tell two lists apart uses
// 'other' and spells its message out.
const char *const undefined = "undefined ACL 'nosuch'";

TEST(ViewAcls, Building) {
	tolm9test::expect_check_cases({
	    {"no ACL options anywhere", R"(options { }; view "v" { };)", {}, RESULT_SUCCESS},
	    {"a global list is built once per view",
	     R"(options {
  allow-query { "nosuch"; };
};
view "a" { };
view "b" { };
view "c" { };)",
	     {E(2, undefined), E(2, undefined), E(2, undefined)},
	     RESULT_FAILURE},
	    {"every option of the table is built",
	     R"(view "v" {
  allow-query { "nosuch"; };
  allow-query-on { "nosuch"; };
  allow-query-cache { "nosuch"; };
  allow-query-cache-on { "nosuch"; };
  match-clients { "nosuch"; };
  match-destinations { "nosuch"; };
  sortlist { "nosuch"; };
};
options { blackhole { "nosuch"; }; };)",
	     {E(2, undefined), E(3, undefined), E(4, undefined), E(5, undefined), E(10, undefined),
	      E(6, undefined), E(7, undefined), E(8, undefined)},
	     RESULT_FAILURE},
	    {"zones build the view's list when they do not set their own",
	     R"(view "v" {
  allow-query { "nosuch"; };
  zone "x" { type master; file "x"; };
  zone "y" { type master; file "y"; allow-query { any; }; };
  zone "z" { type master; file "z"; };
};)",
	     {E(2, undefined), E(2, undefined), E(2, undefined)},
	     RESULT_FAILURE},
	    {"each zone that inherits a list reports its problems, in each view",
	     R"(acl bad { "nosuch"; };
options { allow-transfer { "nosuch"; bad; }; };
view "a" {
  zone "x" { type master; file "x"; };
  zone "y" { type master; file "y"; allow-transfer { any; }; };
  zone "w" { type slave; masters { 192.0.2.1; }; file "w"; };
};
view "b" {
  allow-transfer { "other"; bad; };
  zone "z" { type master; file "z"; };
  zone "v" { type master; file "v"; };
};)",
	     {E(2, undefined), E(1, undefined), E(2, undefined), E(1, undefined),
	      E(9, "undefined ACL 'other'"), E(1, undefined), E(9, "undefined ACL 'other'"),
	      E(1, undefined)},
	     RESULT_FAILURE},
	});
}

TEST(ViewAcls, DnssecValidation) {
	tolm9test::expect_check_cases({
	    {"validation yes with DNSSEC off, two views: once per view",
	     R"(options {
  dnssec-enable no;
  dnssec-validation yes;
};
view "a" { };
view "b" { };)",
	     {W(3, "'dnssec-validation yes;' and 'dnssec-enable no;'"),
	      W(3, "'dnssec-validation yes;' and 'dnssec-enable no;'")},
	     RESULT_SUCCESS},
	    {"validation auto",
	     R"(options { dnssec-enable no; dnssec-validation auto; };)",
	     {W(1, "'dnssec-validation auto;' and 'dnssec-enable no;'")},
	     RESULT_SUCCESS},
	    {"validation no",
	     R"(options { dnssec-enable no; dnssec-validation no; };)",
	     {},
	     RESULT_SUCCESS},
	    {"no validation setting", R"(options { dnssec-enable no; };)", {}, RESULT_SUCCESS},
	    {"a view that switches DNSSEC back on",
	     R"(options { dnssec-enable no; dnssec-validation yes; };
view "a" { dnssec-enable yes; };
view "b" { };)",
	     {W(1, "'dnssec-validation yes;' and 'dnssec-enable no;'")},
	     RESULT_SUCCESS},
	    {"a view's own validation setting",
	     R"(options { dnssec-enable no; };
view "a" {
  dnssec-validation auto;
};)",
	     {W(3, "'dnssec-validation auto;' and 'dnssec-enable no;'")},
	     RESULT_SUCCESS},
	});
}

TEST(ViewAcls, RecursionAcls) {
	tolm9test::expect_check_cases({
	    {"recursion off globally, a list in a view",
	     R"(options { recursion no; };
view "v" {
  allow-recursion { 10.0.0.0/8; };
};)",
	     {W(3, "both \"recursion no;\" and \"allow-recursion\" active for view v")},
	     RESULT_SUCCESS},
	    {"a list that matches nothing",
	     R"(options { recursion no; };
view "v" { allow-recursion { none; }; };)",
	     {},
	     RESULT_SUCCESS},
	    {"global scope: the suffix is empty; both options in table order",
	     R"(options {
  recursion no;
  allow-recursion-on { any; };
  allow-recursion { 127.0.0.1; };
};)",
	     {W(4, "both \"recursion no;\" and \"allow-recursion\" active"),
	      W(3, "both \"recursion no;\" and \"allow-recursion-on\" active")},
	     RESULT_SUCCESS},
	    {"a view that switches recursion back on",
	     R"(options { recursion no; allow-recursion { any; }; };
view "v" { recursion yes; };)",
	     {},
	     RESULT_SUCCESS},
	    {"recursion on", R"(options { allow-recursion { any; }; };)", {}, RESULT_SUCCESS},
	    {"a list that fails to build",
	     R"(options {
  recursion no;
  allow-recursion { "nosuch"; };
};)",
	     {E(3, undefined)},
	     RESULT_FAILURE},
	});
}

// Whether a list can match anything is decided from its elements: every
// positive element covered by the negated ones before it (prefixes taken
// together, nested lists as they match) is a list that matches nothing, and
// recursion off gets no warning for it.
TEST(ViewAcls, RecursionListsThatMatchNothing) {
	const char *const matches_nothing[] = {
	    "{ !10.0.0.0/8; 10.0.0.1; }",
	    "{ !10.0.0.0/9; !10.128.0.0/9; 10.0.0.0/8; 10.200.0.0/16; }",
	    "{ !0.0.0.0/0; 192.0.2.0/24; 0.0.0.0/0; }",
	    "{ !::/0; 2001:db8::/32; }",
	    "{ !key k; key \"K.\"; }",
	    "{ !localnets; localhost; localnets; }",
	    "{ !0.0.0.0/0; !::/0; localhost; localnets; }",
	    "{ !any; any; key k; localhost; }",
	    "{ none; }",
	    "{ none; { !10.0.0.0/8; 10.1.0.0/16; }; }",
	    "{ !10.0.0.0/8; { 10.1.0.0/16; !10.2.0.0/16; 10.3.0.1; }; }",
	    "{ !10.0.0.0/8; { !11.0.0.0/8; 11.0.0.1; 10.0.0.1; }; }",
	    "{ !{ 10.0.0.0/8; 192.0.2.0/24; { 198.51.100.0/24; }; }; 10.1.2.3; 198.51.100.7; }",
	    "{ !{ any; !10.0.0.0/8; }; 10.0.0.1; }",
	    "{ !lan; lan; 10.0.0.1; }",
	};
	const char *const can_match[] = {
	    "{ !10.0.0.0/8; 11.0.0.1; }",
	    "{ !10.0.0.0/9; 10.0.0.0/8; }",
	    "{ 10.0.0.1; !10.0.0.0/8; }",
	    "{ !0.0.0.0/0; 2001:db8::1; }",
	    "{ !0.0.0.0/0; !::/0; key k; }",
	    "{ !0.0.0.0/0; any; }",
	    "{ !localhost; localnets; }",
	    "{ !key k; 10.0.0.1; }",
	    "{ { !10.0.0.0/8; }; 10.0.0.1; }",
	    "{ !10.0.0.0/8; { 11.0.0.1; }; }",
	    "{ !{ !10.1.0.0/16; 10.0.0.0/8; }; 10.1.0.1; }",
	    "{ !{ 10.0.0.0/8; }; 11.0.0.1; }",
	    "{ !lan; 11.0.0.1; }",
	};
	const Message active = W(6, "both \"recursion no;\" and \"allow-recursion\" active");
	std::vector<Case> cases;
	for (bool can : {false, true}) {
		// The spans keep the lengths. The two arrays differ in size, so a conditional on the bare
		// arrays would yield a plain pointer, which a range-based for cannot walk.
		for (const char *list : can ? std::span<const char *const>(can_match)
		                            : std::span<const char *const>(matches_nothing)) {
			// The key and the acl are defined in each configuration, whether the list uses them or
			// not, so that 'key k' and 'lan' resolve and no other message can appear.
			std::string config = std::string(R"(key "k" {
  algorithm hmac-sha256; secret "AQBPDPPGJosQGbeWIF8RUIWUAkTEOslSROadLV6rVfP=";
};
acl "lan" { 10.0.0.0/8; };
options { recursion no;
  allow-recursion )") + list + ";\n};";
			// The list text doubles as the name of its case.
			cases.emplace_back(list, config,
			                   can ? std::vector<Message>{active}
			                       : std::vector<Message>{},
			                   RESULT_SUCCESS);
		}
	}
	tolm9test::expect_check_cases(cases);
}

// A list reached along many paths (each acl naming the next twice) is
// decided once per path's state, not once per path.
TEST(ViewAcls, RecursionListReachedManyTimes) {
	// Thirty levels with two references each give 2^30 paths to the last list, over a billion, so
	// a walk of each path would in practice not finish. Both references in a level stand behind
	// the same negated address and can share one decision.
	std::string config = "options { recursion no; allow-recursion { a0; }; };\n";
	constexpr int levels = 30;
	for (int i = 0; i < levels; i++)
		config += "acl a" + std::to_string(i) + " { !192.0.2." + std::to_string(i) + "; a" +
		          std::to_string(i + 1) + "; a" + std::to_string(i + 1) + "; };\n";
	std::string last = "acl a" + std::to_string(levels);
	tolm9test::expect_check_cases({
	    {"matches nothing", config + last + " { none; };", {}, RESULT_SUCCESS},
	    {"can match",
	     config + last + " { 10.0.0.1; };",
	     {W(1, "both \"recursion no;\" and \"allow-recursion\" active")},
	     RESULT_SUCCESS},
	});
}

// A loop at the end of lists that each name the next twice: probing how
// deep they go passes each list once, not once per path.
TEST(ViewAcls, LoopReachedManyTimes) {
	std::string config = "options { allow-query { a0; }; };\n";
	constexpr int levels = 30;
	for (int i = 0; i < levels; i++)
		config += "acl a" + std::to_string(i) + " { !192.0.2." + std::to_string(i) + "; a" +
		          std::to_string(i + 1) + "; a" + std::to_string(i + 1) + "; };\n";
	config += "acl a" + std::to_string(levels) + " { a0; };";
	tolm9test::expect_check_cases({
	    {"the loop is reported once",
	     config,
	     {E(levels + 2,
	        "acl 'a0' refers to itself (loop: a0 -> a1 -> a2 -> a3 -> ... -> a27 -> "
	        "a28 -> a29 -> a30 -> a0)")},
	     RESULT_FAILURE},
	});
}

// Two combinations clash: the filter on with a list that matches nothing, and the filter off with
// a list that can match. An absent filter counts as 'no', and a list emptied by an earlier
// negation counts as none. Though the messages are warnings, the result is a failure. The
// undefined name in the last case shows two builds of the list, and no warning follows since there
// is nothing to judge.
TEST(ViewAcls, FilterAaaa) {
	tolm9test::expect_check_cases({
	    {"on with a list that matches nothing",
	     R"(options { filter-aaaa-on-v4 yes; filter-aaaa { none; }; };)",
	     {W(1, "both \"filter-aaaa-on-v4 yes;\" and \"filter-aaaa\" is 'none;'")},
	     RESULT_FAILURE},
	    {"on with a list whose only address is denied before it",
	     R"(options { filter-aaaa-on-v4 yes; filter-aaaa { !10.0.0.0/8; 10.0.0.1; }; };)",
	     {W(1, "both \"filter-aaaa-on-v4 yes;\" and \"filter-aaaa\" is 'none;'")},
	     RESULT_FAILURE},
	    {"off with a list whose only address is denied before it",
	     R"(options { filter-aaaa { !10.0.0.0/8; 10.0.0.1; }; };)",
	     {},
	     RESULT_SUCCESS},
	    {"break-dnssec with a list that matches nothing, in a view",
	     R"(view "v" {
  filter-aaaa-on-v4 break-dnssec;
  filter-aaaa { none; };
};)",
	     {W(3, "both \"filter-aaaa-on-v4 break-dnssec;\" and \"filter-aaaa\" is 'none;' for "
	           "view v")},
	     RESULT_FAILURE},
	    {"a list with the filter absent",
	     R"(options { filter-aaaa { 10.0.0.0/8; }; };)",
	     {W(1, "both \"filter-aaaa-on-v4 no;\" and \"filter-aaaa\" is set")},
	     RESULT_FAILURE},
	    {"a list with the filter off, in a view inheriting both",
	     R"(options { filter-aaaa-on-v4 no; filter-aaaa { 10.0.0.0/8; }; };
view "v" { };)",
	     {W(1, "both \"filter-aaaa-on-v4 no;\" and \"filter-aaaa\" is set for view v")},
	     RESULT_FAILURE},
	    {"none with the filter absent",
	     R"(options { filter-aaaa { none; }; };)",
	     {},
	     RESULT_SUCCESS},
	    {"on with a list",
	     R"(options { filter-aaaa-on-v4 yes; filter-aaaa { any; }; };)",
	     {},
	     RESULT_SUCCESS},
	    {"the filter without a list",
	     R"(options { filter-aaaa-on-v4 yes; };)",
	     {},
	     RESULT_SUCCESS},
	    {"a list that fails to build is built twice and not judged",
	     R"(options { filter-aaaa-on-v4 yes; filter-aaaa { "nosuch"; }; };)",
	     {E(1, undefined), E(1, undefined)},
	     RESULT_FAILURE},
	});
}

} // namespace
