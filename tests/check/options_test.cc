// The options shared by the global options block, views and zones: time
// limits, signature validity, glue, domain-name lists, look-aside and
// must-be-secure lists, auto-dnssec, empty-zone names and server-id.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "check/internal.h"

namespace {

using tolm9test::check_config;
using tolm9test::E;
using tolm9test::Message;
using tolm9test::W;

using Case = tolm9test::CheckCase;

// The options block check on its own, to see the code its folding leaves
// (the callers turn it into a plain failure). 'text' holds one options
// block; the check runs on it at 'scope'.
tolm9test::CheckOutcome check_block(const std::string &text, enum check_scope scope) {
	tolm9test::Capture cap;
	tolm9test::CheckOutcome out;
	cfg_obj *tree = nullptr;
	// Holds the parser's code first and is overwritten by the check only after a successful parse,
	// so callers must look at parsed before they read a meaning into result.
	out.result = cfg_parse_buffer(text.data(), text.size(), tolm9test::kTestFile, nullptr,
	                              cap.log(), cap.mem(), &tree);
	if (out.result == RESULT_SUCCESS && tree != nullptr) {
		out.parsed = true;
		const cfg_obj *options = nullptr;
		(void)cfg_map_get(tree, "options", &options);
		out.result = verify_options_block(options, cap.log(), cap.mem(), scope);
		cfg_obj_destroy(&tree);
	}
	// Done on both paths, so whatever was logged during a failed parse reaches the caller too.
	out.messages = cap.messages;
	return out;
}

std::string options_block(const std::string &body) {
	return "options {\n" + body + "};\n";
}

TEST(OptionsBlock, IntervalOptions) {
	tolm9test::expect_check_cases({
	    {"at the maximum and zero",
	     options_block("statistics-interval 40320;\n"
	                   "cleaning-interval 0;\n"),
	     RESULT_SUCCESS,
	     {}},
	    {"above the maximum",
	     options_block("statistics-interval 40321;\n"),
	     RESULT_FAILURE,
	     {E(2, "statistics-interval '40321' is out of range (0..40320)")}},
	    {"reported in table order, not written order",
	     options_block("max-transfer-time-out 50000;\n"
	                   "heartbeat-interval 50001;\n"
	                   "cleaning-interval 50002;\n"),
	     RESULT_FAILURE,
	     {E(4, "cleaning-interval '50002' is out of range (0..40320)"),
	      E(3, "heartbeat-interval '50001' is out of range (0..40320)"),
	      E(2, "max-transfer-time-out '50000' is out of range (0..40320)")}},
	});
}

// The unit of the second number depends on the first. Above 7 days it is days, so 8 9 fails as 9
// days against 8. At 7 days or less it is hours, compared with the validity times 24: 7 * 24 =
// 168, so 168 passes and 169 fails.
TEST(OptionsBlock, SigValidityInterval) {
	// The two range checks differ in what follows them. A re-sign value out of range is not
	// compared, so 30 3661 logs one message. A validity out of range is compared all the same: 0
	// days is 0 hours, less than 5, so 0 5 logs two messages.
	tolm9test::expect_check_cases({
	    {"validity at the maximum",
	     options_block("sig-validity-interval 3660;\n"),
	     RESULT_SUCCESS,
	     {}},
	    {"validity zero",
	     options_block("sig-validity-interval 0;\n"),
	     RESULT_FAILURE,
	     {E(2, "sig-validity-interval '0' is out of range (1..3660)")}},
	    {"validity above the maximum",
	     options_block("sig-validity-interval 3661;\n"),
	     RESULT_FAILURE,
	     {E(2, "sig-validity-interval '3661' is out of range (1..3660)")}},
	    {"re-sign in days, equal",
	     options_block("sig-validity-interval 10 10;\n"),
	     RESULT_SUCCESS,
	     {}},
	    {"re-sign in days, larger",
	     options_block("sig-validity-interval 10 11;\n"),
	     RESULT_FAILURE,
	     {E(2, "validity interval (10 days) less than re-signing interval (11 days)")}},
	    {"just above a week is days",
	     options_block("sig-validity-interval 8 9;\n"),
	     RESULT_FAILURE,
	     {E(2, "validity interval (8 days) less than re-signing interval (9 days)")}},
	    {"a week or less is hours, at the limit",
	     options_block("sig-validity-interval 7 168;\n"),
	     RESULT_SUCCESS,
	     {}},
	    {"a week or less is hours, above the limit",
	     options_block("sig-validity-interval 7 169;\n"),
	     RESULT_FAILURE,
	     {E(2, "validity interval (7 days) less than re-signing interval (169 hours)")}},
	    {"re-sign out of range is not compared",
	     options_block("sig-validity-interval 30 3661;\n"),
	     RESULT_FAILURE,
	     {E(2, "sig-validity-interval (re-sign) '3661' is out of range (1..3660)")}},
	    {"re-sign zero",
	     options_block("sig-validity-interval 30 0;\n"),
	     RESULT_FAILURE,
	     {E(2, "sig-validity-interval (re-sign) '0' is out of range (1..3660)")}},
	    {"validity zero is still compared",
	     options_block("sig-validity-interval 0 5;\n"),
	     RESULT_FAILURE,
	     {E(2, "sig-validity-interval '0' is out of range (1..3660)"),
	      E(2, "validity interval (0 days) less than re-signing interval (5 hours)")}},
	});
}

TEST(OptionsBlock, PreferredGlueAndNameLists) {
	// Lists are walked to the end, so two bad entries give two messages. An algorithm may be
	// written as a name or a number, as in RSASHA1 and 8. The glue row logs at error level but
	// still expects success, so the result cannot be derived from the messages alone.
	tolm9test::expect_check_cases({
	    {"glue word in capitals", options_block("preferred-glue AAAA;\n"), RESULT_SUCCESS, {}},
	    {"unexpected glue is an error that fails nothing",
	     options_block("preferred-glue mx;\n"),
	     RESULT_SUCCESS,
	     {E(2, "preferred-glue unexpected value 'mx'")}},
	    {"root-delegation-only without a list",
	     options_block("root-delegation-only;\n"),
	     RESULT_SUCCESS,
	     {}},
	    {"bad root-delegation-only names are logged against the option",
	     options_block("root-delegation-only exclude {\n"
	                   "\"com\";\n"
	                   "\"bad..name\";\n"
	                   "\"x..y\"; };\n"),
	     RESULT_FAILURE,
	     {E(2, "bad domain name 'bad..name'"), E(2, "bad domain name 'x..y'")}},
	    {"disable-algorithms: bad name and unknown algorithm",
	     options_block("disable-algorithms \"bad..name\" {\n"
	                   "RSASHA1;\n"
	                   "NOSUCHALG; };\n"),
	     RESULT_FAILURE,
	     {E(2, "bad domain name 'bad..name'"), E(4, "invalid algorithm 'NOSUCHALG'")}},
	    {"disable-algorithms accepted",
	     options_block("disable-algorithms \"example.\" { "
	                   "RSASHA1; 8; };\n"),
	     RESULT_SUCCESS,
	     {}},
	    {"empty-zone and dns64 names",
	     options_block("empty-server \"bad..server\";\n"
	                   "empty-contact \"hostmaster.example.\";\n"
	                   "dns64-server \"dns64.example.\";\n"
	                   "dns64-contact \"bad..contact\";\n"),
	     RESULT_FAILURE,
	     {E(2, "empty-server: invalid name 'bad..server'"),
	      E(5, "dns64-contact: invalid name 'bad..contact'")}},
	    {"disable-empty-zone names are logged against each element",
	     options_block("disable-empty-zone \"10.in-addr.arpa\";\n"
	                   "disable-empty-zone \"bad..zone\";\n"),
	     RESULT_FAILURE,
	     {E(3, "disable-empty-zone: invalid name 'bad..zone'")}},
	});
}

// The words auto and no stand alone in either case, and giving both is not a repeat. Anything else
// is a domain, which must be the root and must come with a trust anchor; the second root entry is
// reported with the line of the first.
TEST(OptionsBlock, DnssecLookaside) {
	// Each faulty entry here logs a single message. A domain other than the root is refused even
	// with a good trust anchor, and a domain that does not parse is not also called non-root.
	tolm9test::expect_check_cases({
	    {"auto and NO without trust anchor",
	     options_block("dnssec-lookaside auto;\n"
	                   "dnssec-lookaside NO;\n"),
	     RESULT_SUCCESS,
	     {}},
	    {"the root with a trust anchor",
	     options_block("dnssec-lookaside . trust-anchor dlv.example.;\n"),
	     RESULT_SUCCESS,
	     {}},
	    {"the root without a trust anchor",
	     options_block("dnssec-lookaside .;\n"),
	     RESULT_FAILURE,
	     {E(2, "dnssec-lookaside requires either 'auto' or 'no', or a domain and trust "
	           "anchor")}},
	    {"a domain other than the root",
	     options_block("dnssec-lookaside example.com trust-anchor dlv.example.;\n"),
	     RESULT_FAILURE,
	     {E(2, "dnssec-lookaside 'example.com': non-root not yet supported")}},
	    {"the root twice",
	     options_block("dnssec-lookaside . trust-anchor dlv.example.;\n"
	                   "dnssec-lookaside . trust-anchor dlv.example.;\n"),
	     RESULT_FAILURE,
	     {E(3, "dnssec-lookaside '.': already exists previous definition: test.conf:2")}},
	    {"bad domain ends the entry",
	     options_block("dnssec-lookaside \"bad..domain\" trust-anchor dlv.example.;\n"),
	     RESULT_FAILURE,
	     {E(2, "bad domain name 'bad..domain'")}},
	    {"bad trust anchor",
	     options_block("dnssec-lookaside . trust-anchor \"bad..ta\";\n"),
	     RESULT_FAILURE,
	     {E(2, "bad domain name 'bad..ta'")}},
	});
}

TEST(OptionsBlock, AutoDnssecAndMustBeSecure) {
	tolm9test::expect_check_cases({
	    {"auto-dnssec outside a zone",
	     options_block("auto-dnssec maintain;\n"),
	     RESULT_FAILURE,
	     {E(2, "auto-dnssec may only be activated at the zone level")}},
	    {"auto-dnssec OFF anywhere", options_block("auto-dnssec OFF;\n"), RESULT_SUCCESS, {}},
	    {"auto-dnssec in a view",
	     R"(
view "v" {
	auto-dnssec allow;
};
)",
	     RESULT_FAILURE,
	     {E(3, "auto-dnssec may only be activated at the zone level")}},
	    {"auto-dnssec in a zone",
	     R"(
zone "example.com" {
	type master;
	file "example.com.db";
	allow-update { none; };
	auto-dnssec maintain;
};
)",
	     RESULT_SUCCESS,
	     {}},
	    {"must-be-secure with and without the final dot",
	     options_block("dnssec-must-be-secure example.com yes;\n"
	                   "dnssec-must-be-secure example.com. no;\n"),
	     RESULT_FAILURE,
	     {E(3, "dnssec-must-be-secure 'example.com': already exists previous definition: "
	           "test.conf:2")}},
	    {"must-be-secure names differing in case",
	     options_block("dnssec-must-be-secure Example.COM yes;\n"
	                   "dnssec-must-be-secure example.com yes;\n"
	                   "dnssec-must-be-secure EXAMPLE.com yes;\n"),
	     RESULT_FAILURE,
	     {E(3, "dnssec-must-be-secure 'example.com': already exists previous definition: "
	           "test.conf:2"),
	      E(4, "dnssec-must-be-secure 'EXAMPLE.com': already exists previous definition: "
	           "test.conf:2")}},
	    {"must-be-secure bad name",
	     options_block("dnssec-must-be-secure \"bad..name\" yes;\n"),
	     RESULT_FAILURE,
	     {E(2, "bad domain name 'bad..name'")}},
	});
}

// The limit is inclusive, 1024 bytes passing and 1025 failing. It applies to a quoted string only;
// the bare word hostname is a different kind of value and has no length to check.
TEST(OptionsBlock, ServerId) {
	tolm9test::expect_check_cases({
	    {"1024 bytes",
	     options_block("server-id \"" + std::string(1024, 'x') + "\";\n"),
	     RESULT_SUCCESS,
	     {}},
	    {"1025 bytes",
	     options_block("server-id \"" + std::string(1025, 'x') + "\";\n"),
	     RESULT_FAILURE,
	     {E(2, "'server-id' too big (>1024 bytes)")}},
	    {"not a string", options_block("server-id hostname;\n"), RESULT_SUCCESS, {}},
	});
}

// The code each failure leaves: "set" replaces the result, "set-if-clear"
// (duplicate and non-root look-aside entries, bad trust anchors) keeps an
// earlier failure's code.
TEST(OptionsBlock, ResultFolding) {
	struct FoldCase {
		const char *name;
		std::string body;
		// Handed to the check only. The body is wrapped in an options block whatever the scope,
		// which lets the same auto-dnssec line be judged as a view's, a zone's or the top level's.
		enum check_scope scope;
		oru_result result;
	};
	// Many rows start with statistics-interval 40321, which leaves RANGE, to see whether the next
	// failure replaces it. A repeated look-aside entry keeps RANGE, but a bad look-aside domain
	// turns it into EMPTYLABEL and a must-be-secure repeat into EXISTS. Within one
	// disable-algorithms entry the bad name leaves EMPTYLABEL first and NOSUCHALG then replaces it
	// with UNKNOWN; with the valid algorithm 8 the name's code stays.
	const std::vector<FoldCase> cases = {
	    {"nothing set", "", SCOPE_OPTIONS, RESULT_SUCCESS},
	    {"interval", "statistics-interval 40321;\n", SCOPE_OPTIONS, RESULT_RANGE},
	    {"validity", "sig-validity-interval 7 169;\n", SCOPE_OPTIONS, RESULT_RANGE},
	    {"glue", "preferred-glue mx;\n", SCOPE_OPTIONS, RESULT_SUCCESS},
	    {"root-delegation-only name: the parser's code",
	     "root-delegation-only exclude { \"bad..name\"; };\n", SCOPE_OPTIONS,
	     RESULT_EMPTYLABEL},
	    {"disable-algorithms: the last failure of the entry",
	     "disable-algorithms \"bad..name\" { NOSUCHALG; };\n", SCOPE_OPTIONS, RESULT_UNKNOWN},
	    {"disable-algorithms: bad name only", "disable-algorithms \"bad..name\" { 8; };\n",
	     SCOPE_OPTIONS, RESULT_EMPTYLABEL},
	    {"duplicate look-aside",
	     "dnssec-lookaside . trust-anchor dlv.example.;\n"
	     "dnssec-lookaside . trust-anchor dlv.example.;\n",
	     SCOPE_OPTIONS, RESULT_EXISTS},
	    {"duplicate and non-root after a range error keep the range code",
	     "statistics-interval 40321;\n"
	     "dnssec-lookaside . trust-anchor dlv.example.;\n"
	     "dnssec-lookaside . trust-anchor dlv.example.;\n"
	     "dnssec-lookaside example.com trust-anchor dlv.example.;\n"
	     "dnssec-lookaside . trust-anchor \"bad..ta\";\n",
	     SCOPE_OPTIONS, RESULT_RANGE},
	    {"a bad look-aside domain replaces an earlier code",
	     "statistics-interval 40321;\n"
	     "dnssec-lookaside \"bad..domain\" trust-anchor dlv.example.;\n",
	     SCOPE_OPTIONS, RESULT_EMPTYLABEL},
	    {"auto-dnssec at view scope", "auto-dnssec maintain;\n", SCOPE_VIEW, RESULT_FAILURE},
	    {"auto-dnssec at the top level", "auto-dnssec maintain;\n", SCOPE_TOP, RESULT_FAILURE},
	    {"auto-dnssec at zone scope", "auto-dnssec maintain;\n", SCOPE_ZONE, RESULT_SUCCESS},
	    {"a must-be-secure duplicate replaces an earlier code",
	     "statistics-interval 40321;\n"
	     "dnssec-must-be-secure example.com yes;\n"
	     "dnssec-must-be-secure example.com. yes;\n",
	     SCOPE_OPTIONS, RESULT_EXISTS},
	    {"the last failing step wins",
	     "statistics-interval 40321;\n"
	     "server-id \"" +
	         std::string(1025, 'x') + "\";\n",
	     SCOPE_OPTIONS, RESULT_FAILURE},
	};
	for (const FoldCase &c : cases) {
		SCOPED_TRACE(c.name);
		auto out = check_block(options_block(c.body), c.scope);
		// Fatal, because after a failed parse the result is the parser's code and comparing it
		// with the expected one would mislead.
		ASSERT_TRUE(out.parsed) << out;
		EXPECT_EQ(out.result, c.result) << out;
	}
}

// The tables of the look-aside and must-be-secure steps exist only while
// their options are present, and are released with every name they hold.
TEST(OptionsBlock, TablesOnlyForTheirOptions) {
	tolm9test::Capture cap;
	// A value in range and neither a look-aside nor a must-be-secure option, so the check has no
	// reason to build either table.
	const std::string text = options_block("statistics-interval 5;\n");
	cfg_obj *tree = cap.parse(text);
	ASSERT_NE(tree, nullptr);
	const cfg_obj *options = nullptr;
	ASSERT_EQ(cfg_map_get(tree, "options", &options), RESULT_SUCCESS);
	// Read after parsing, so that the tree's own allocations are part of both figures and cannot
	// be mistaken for the check's.
	size_t before = oru_mem_allocations(cap.mem());
	EXPECT_EQ(verify_options_block(options, cap.log(), cap.mem(), SCOPE_ZONE), RESULT_SUCCESS);
	// Must come before the tree is destroyed, or the two readings would not cover the same tree.
	// An allocation that the check made and kept would show as a difference.
	EXPECT_EQ(oru_mem_allocations(cap.mem()), before);
	cfg_obj_destroy(&tree);
}

// At zone scope the check looks only for the options a zone may hold; this
// pins that a zone's map cannot hold the others.
TEST(OptionsBlock, ZoneCannotHoldGlobalOrViewOptions) {
	// When the parser begins to accept one of these in a zone, its row fails, a sign that the
	// check at zone scope must then look for that option as well. max-transfer-time-out, which is
	// reported together with the intervals in the first test, is not in this list.
	const char *const clauses[] = {
	    "cleaning-interval 1;",
	    "heartbeat-interval 1;",
	    "interface-interval 1;",
	    "statistics-interval 1;",
	    "preferred-glue a;",
	    "root-delegation-only;",
	    "disable-algorithms \"x.\" { 8; };",
	    "dnssec-lookaside auto;",
	    "dnssec-must-be-secure x. yes;",
	    "empty-server \"x.\";",
	    "empty-contact \"x.\";",
	    "dns64-server \"x.\";",
	    "dns64-contact \"x.\";",
	    "disable-empty-zone \"x.\";",
	    "server-id \"x\";",
	};
	for (const char *clause : clauses) {
		SCOPED_TRACE(clause);
		// The type and file clauses are accepted in a zone by an earlier test, so a refusal here
		// is down to the added clause.
		auto out = tolm9test::parse_config(
		    std::string("zone \"example.com\" { type master; file \"x\"; ") + clause +
		    " };");
		// Only the refusal is pinned, not the parser's code or its wording; the outcome is printed
		// when a clause is accepted.
		EXPECT_FALSE(out.parsed) << out;
	}
}

} // namespace
