// One zone statement: type and class, name and duplicates, the per-type
// option table, dialup, the file rule, and the code each zone leaves.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "check/internal.h"
#include "check/zone_names.h"
#include <oru/mem_internal.h>

namespace {

using tolm9test::check_config;
using tolm9test::E;
using tolm9test::Message;
using tolm9test::W;

using Case = tolm9test::CheckCase;

// The zone check on every top-level zone of 'text', in one zone-name table
// as the global view pass has it, to see each zone's own code (the view
// pass turns them into a plain failure). With fail_nth, that allocation of
// the zone checks fails.
struct ZoneRun {
	// Stays false when the text did not parse; results is then empty.
	bool parsed = false;
	// One code per top-level zone in written order; zones inside views are not visited.
	std::vector<oru_result> results;
	std::vector<Message> messages;
	size_t allocations = 0; // made by the zone checks
};

// Parses the text, then calls verify_zone on one zone after another with a shared name table and
// ACL context; sharing the table is what lets a later zone be found a duplicate. The failure is
// armed after parse and setup, so fail_nth 1 is the first allocation of the checks, not one of the
// parser's; 0 arms nothing.
ZoneRun run_zones(const std::string &text, size_t fail_nth = 0) {
	tolm9test::Capture cap;
	ZoneRun run;
	cfg_obj *tree = nullptr;
	if (cfg_parse_buffer(text.data(), text.size(), tolm9test::kTestFile, nullptr, cap.log(),
	                     cap.mem(), &tree) != RESULT_SUCCESS ||
	    tree == nullptr) {
		run.messages = cap.messages;
		return run;
	}
	run.parsed = true;
	zone_name_table *zonetab = nullptr;
	cfg_aclconfctx *actx = nullptr;
	// EXPECT because gtest's fatal assertions do not compile in a function that returns a value.
	EXPECT_EQ(zone_names_create(cap.mem(), 4, &zonetab), RESULT_SUCCESS);
	EXPECT_EQ(cfg_aclconfctx_create(cap.mem(), &actx), RESULT_SUCCESS);
	const cfg_obj *zones = nullptr;
	(void)cfg_map_get(tree, "zone", &zones);

	// Read after the table and the ACL context exist, so their own allocations are not counted as
	// the zones'.
	size_t before = oru_mem_allocations(cap.mem());
	if (fail_nth != 0) oru_mem_failafter(cap.mem(), fail_nth, 0);
	for (const cfg_listelt *elt = cfg_list_first(zones); elt != nullptr;
	     elt = cfg_list_next(elt))
		run.results.push_back(verify_zone(cfg_listelt_value(elt), nullptr, tree, zonetab,
		                                  dns_rdataclass_in, actx, cap.log(), cap.mem()));
	// Disarms the failure before the teardown. With fail_nth one past the last allocation it has
	// not struck yet and would still be pending.
	oru_mem_failafter(cap.mem(), 0, 0);
	run.allocations = oru_mem_allocations(cap.mem()) - before;

	cfg_aclconfctx_detach(&actx);
	// The table goes before the tree because a plain name is held in it as the tree's own text,
	// not as a copy.
	zone_names_destroy(&zonetab);
	cfg_obj_destroy(&tree);
	run.messages = cap.messages;
	return run;
}

// The texts open with a newline, so a zone written first starts on the second line of its text. A
// missing type or a class problem is reported at the zone statement, an unknown type word at the
// type option. After a missing type or a misnamed redirect zone the check of that zone ends: both
// cases also hold an undefined masters list, yet one message is expected.
TEST(Zone, TypeAndClass) {
	// A zone's class is compared with that of its scope, IN globally and the view's own class
	// inside a view. A zone without a class takes its scope's, so it passes in a CHAOS view where
	// an explicit IN fails.
	tolm9test::expect_check_cases({
	    {"type word in capitals; messages show it as written",
	     R"(
zone "example.com" {
	type MASTER;
	file "example.com.db";
	masters { 192.0.2.1; };
};
)",
	     RESULT_FAILURE,
	     {E(5, "option 'masters' is not allowed in 'MASTER' zone 'example.com'")}},
	    {"no type: nothing else of the zone is examined",
	     R"(
zone "example.com" {
	masters { nosuch; };
	dialup sometimes;
};
)",
	     RESULT_FAILURE,
	     {E(2, "zone 'example.com': type not present")}},
	    {"unknown type word",
	     R"(
zone "example.com" {
	type primary;
	file "example.com.db";
};
)",
	     RESULT_FAILURE,
	     {E(3, "zone 'example.com': invalid type primary")}},
	    {"redirect zone not called .",
	     R"(
zone "example.com" {
	type redirect;
	file "x";
	masters { nosuch; };
};
)",
	     RESULT_FAILURE,
	     {E(2, "redirect zones must be called \".\"")}},
	    {"redirect zone called . needs no file",
	     R"(
zone "." {
	type Redirect;
	masters { 192.0.2.1; };
};
)",
	     RESULT_SUCCESS,
	     {}},
	    {"class CHAOS in the global scope",
	     R"(
zone "example.com" CHAOS {
	type master;
	file "example.com.db";
};
)",
	     RESULT_FAILURE,
	     {E(2, "zone 'example.com': class 'CHAOS' does not match view/default class")}},
	    {"class that is no class",
	     R"(
zone "example.com" NOSUCH {
	type master;
};
)",
	     RESULT_FAILURE,
	     {E(2, "zone 'example.com': invalid class NOSUCH")}},
	    {"class in lower case",
	     R"(
zone "example.com" in {
	type master;
	file "example.com.db";
};
)",
	     RESULT_SUCCESS,
	     {}},
	    {"no class in a CHAOS view",
	     R"(
view "v" CHAOS {
	zone "example.com" {
		type master;
		file "example.com.db";
	};
};
)",
	     RESULT_SUCCESS,
	     {}},
	    {"class IN in a CHAOS view",
	     R"(
view "v" CH {
	zone "example.com" IN {
		type master;
		file "example.com.db";
	};
};
)",
	     RESULT_FAILURE,
	     {E(3, "zone 'example.com': class 'IN' does not match view/default class")}},
	});
}

// Names are compared in canonical form: lower case, no final dot, escapes decoded. In decimal \097
// is a and \065 is A, so ex\097mple.com and EX\065MPLE.COM both become example.com. An escaped dot
// belongs to its label, so a\.b.example differs from a.b.example. The backslash is doubled in the
// configuration because its quoted strings have an escape level of their own.
TEST(Zone, NamesAndDuplicates) {
	// A duplicate is reported at the later zone but points to the first definition, so the third
	// example.com names the same place as the second. Root zones of type hint, master and redirect
	// do not collide with each other, while two hint zones do.
	tolm9test::expect_check_cases({
	    {"invalid name; the options are still examined",
	     R"(
zone "bad..name" {
	type master;
	file "x";
	masters { 192.0.2.1; };
};
)",
	     RESULT_FAILURE,
	     {E(2, "zone 'bad..name': is not a valid name"),
	      E(5, "option 'masters' is not allowed in 'master' zone 'bad..name'")}},
	    {"same name in other case and with the final dot",
	     R"(
zone "Example.COM" { type master; file "a"; };
zone "example.com." { type master; file "b"; };
zone "EXAMPLE.com" { type slave; masters { 192.0.2.1; }; };
)",
	     RESULT_FAILURE,
	     {E(3, "zone 'example.com': already exists previous definition: test.conf:2"),
	      E(4, "zone 'example.com': already exists previous definition: test.conf:2")}},
	    {"one name written plain, with escapes, and in capitals with escapes",
	     R"(
zone "ex\\097mple.com" { type master; file "a"; };
zone "Example.com." { type master; file "b"; };
zone "EX\\065MPLE.COM" { type master; file "c"; };
zone "a\\.b.example" { type master; file "d"; };
zone "A\\.B.EXAMPLE." { type master; file "e"; };
zone "a.b.example" { type master; file "f"; };
)",
	     RESULT_FAILURE,
	     {E(3, "zone 'example.com': already exists previous definition: test.conf:2"),
	      E(4, "zone 'example.com': already exists previous definition: test.conf:2"),
	      E(6, "zone 'a\\.b.example': already exists previous definition: test.conf:5")}},
	    {"a hint and a master zone for the root",
	     R"(
zone "." { type hint; file "root.hint"; };
zone "." { type master; file "root.db"; };
zone "." { type redirect; };
)",
	     RESULT_SUCCESS,
	     {}},
	    {"two hint zones for the root",
	     R"(
zone "." { type hint; file "root.hint"; };
zone "." { type hint; file "root2.hint"; };
)",
	     RESULT_FAILURE,
	     {E(3, "zone '.': already exists previous definition: test.conf:2")}},
	    {"one name in two views",
	     R"(
view "a" { zone "example.com" { type master; file "a"; }; };
view "b" { zone "example.com" { type master; file "b"; }; };
)",
	     RESULT_SUCCESS,
	     {}},
	});
}

// Errors come in the order of the check's own table, and the cases must list them that way: in the
// hint zone allow-query is written after notify but reported first. masterfile-format and
// delegation-only bring no message there, so the table accepts them.
TEST(Zone, OptionTable) {
	// The last case counts messages to see how often an inherited ACL is built. Slave zones a, b
	// and d each build the view's allow-notify and log one error at the view's option; master zone
	// c may not have it and skips it silently. Four zones thus give three equal messages.
	tolm9test::expect_check_cases({
	    {"allow-update in a slave zone only warns",
	     R"(
zone "example.com" {
	type slave;
	masters { 192.0.2.1; };
	allow-update { none; };
};
)",
	     RESULT_SUCCESS,
	     {W(5, "option 'allow-update' is not allowed in 'slave' zone 'example.com'")}},
	    {"allow-update in a stub zone",
	     R"(
zone "example.com" {
	type stub;
	masters { 192.0.2.1; };
	allow-update { none; };
};
)",
	     RESULT_FAILURE,
	     {E(5, "option 'allow-update' is not allowed in 'stub' zone 'example.com'")}},
	    {"table order, not written order",
	     R"(
zone "." {
	type hint;
	file "root.hint";
	notify yes;
	also-notify { 192.0.2.1; };
	allow-query { any; };
	masterfile-format raw;
	delegation-only yes;
};
)",
	     RESULT_FAILURE,
	     {E(7, "option 'allow-query' is not allowed in 'hint' zone '.'"),
	      E(5, "option 'notify' is not allowed in 'hint' zone '.'"),
	      E(6, "option 'also-notify' is not allowed in 'hint' zone '.'")}},
	    {"a forward zone takes only forward and forwarders",
	     R"(
zone "example.com" {
	type forward;
	forward only;
	forwarders { 192.0.2.1; };
	file "x";
	allow-transfer { none; };
};
)",
	     RESULT_FAILURE,
	     {E(7, "option 'allow-transfer' is not allowed in 'forward' zone 'example.com'"),
	      E(6, "option 'file' is not allowed in 'forward' zone 'example.com'")}},
	    {"a delegation-only zone takes only delegation-only",
	     R"(
zone "com" {
	type delegation-only;
	delegation-only yes;
	forwarders { 192.0.2.1; };
};
)",
	     RESULT_FAILURE,
	     {E(5, "option 'forwarders' is not allowed in 'delegation-only' zone 'com'")}},
	    {"static-stub options only in static-stub zones",
	     R"(
zone "example.com" {
	type master;
	file "x";
	server-names { "ns.example.net"; };
};
)",
	     RESULT_FAILURE,
	     {E(5, "option 'server-names' is not allowed in 'master' zone 'example.com'")}},
	    {"a view's ACL option is built once per zone that may have it",
	     R"(
view "v" {
	allow-notify { nosuch; };
	zone "a.example" { type slave; masters { 192.0.2.1; }; };
	zone "b.example" { type slave; masters { 192.0.2.1; }; };
	zone "c.example" { type master; file "c"; };
	zone "d.example" { type slave; masters { 192.0.2.1; }; };
};
)",
	     RESULT_FAILURE,
	     {E(3, "undefined ACL 'nosuch'"), E(3, "undefined ACL 'nosuch'"),
	      E(3, "undefined ACL 'nosuch'")}},
	});
}

// An unknown word and a known word that the zone type does not allow get different messages:
// REFRESH is known but not for a master zone, sometimes is not known at all. In a hint zone the
// option table already refuses dialup, so its word is not looked at.
TEST(Zone, Dialup) {
	tolm9test::expect_check_cases({
	    {"boolean",
	     R"(
zone "example.com" { type master; file "x"; dialup yes; };
)",
	     RESULT_SUCCESS,
	     {}},
	    {"word allowed, any case",
	     R"(
zone "a.example" { type slave; masters { 192.0.2.1; }; dialup NOTIFY-passive; };
zone "b.example" { type stub; masters { 192.0.2.1; }; dialup passive; };
zone "c.example" { type master; file "x"; dialup notify; };
)",
	     RESULT_SUCCESS,
	     {}},
	    {"word not allowed in the type",
	     R"(
zone "example.com" {
	type master;
	file "x";
	dialup REFRESH;
};
)",
	     RESULT_FAILURE,
	     {E(5, "dialup type 'REFRESH' is not allowed in 'master' zone 'example.com'")}},
	    {"word unknown",
	     R"(
zone "example.com" {
	type stub;
	masters { 192.0.2.1; };
	dialup sometimes;
};
)",
	     RESULT_FAILURE,
	     {E(5, "invalid dialup type 'sometimes' in zone 'example.com'")}},
	    {"dialup in a hint zone is only an option-table error",
	     R"(
zone "." {
	type hint;
	file "root.hint";
	dialup sometimes;
};
)",
	     RESULT_FAILURE,
	     {E(5, "option 'dialup' is not allowed in 'hint' zone '.'")}},
	});
}

// Master and hint zones need a file. In a master zone a database other than rbt or rbt64 lifts the
// rule, and the comparison minds the case, so RBT passes without a file. A missing file has no
// option to point at, so its error stands at the zone statement.
TEST(Zone, FileRule) {
	tolm9test::expect_check_cases({
	    {"master without file",
	     R"(
zone "example.com" {
	type master;
};
)",
	     RESULT_FAILURE,
	     {E(2, "zone 'example.com': missing 'file' entry")}},
	    {"database rbt64 still needs a file",
	     R"(
zone "example.com" {
	type master;
	database "rbt64";
};
)",
	     RESULT_FAILURE,
	     {E(2, "zone 'example.com': missing 'file' entry")}},
	    {"database rbt with a file",
	     R"(
zone "example.com" { type master; database "rbt"; file "x"; };
)",
	     RESULT_SUCCESS,
	     {}},
	    {"database RBT in capitals is another database",
	     R"(
zone "example.com" { type master; database "RBT"; };
)",
	     RESULT_SUCCESS,
	     {}},
	    {"any other database",
	     R"(
zone "example.com" { type master; database "ldap ldap://localhost/"; };
)",
	     RESULT_SUCCESS,
	     {}},
	    {"hint without file",
	     R"(
zone "." {
	type hint;
};
)",
	     RESULT_FAILURE,
	     {E(2, "zone '.': missing 'file' entry")}},
	    {"slave, stub and redirect need no file",
	     R"(
zone "a.example" { type slave; masters { 192.0.2.1; }; };
zone "b.example" { type stub; masters { 192.0.2.1; }; };
zone "." { type redirect; };
)",
	     RESULT_SUCCESS,
	     {}},
	});
}

// The code each zone returns: the last failing step's, with the name
// registration, ACL builds and the options block keeping their own codes,
// the file rule giving the failed lookup's, and the primary-server step
// giving an undefined list's code only to a zone that had not failed yet.
TEST(Zone, ResultCodes) {
	// Messages are not compared here; the cases are about which code survives when several steps
	// fail.
	struct CodeCase {
		const char *name;
		const char *config;
		std::vector<oru_result> results;
	};
	// A later failure normally replaces an earlier code: a duplicate without a file goes from
	// RESULT_EXISTS to RESULT_NOTFOUND. The undefined masters list differs: after check-mx has
	// failed the zone it leaves RESULT_FAILURE in place, but in a clean zone it sets
	// RESULT_NOTFOUND, which a bad sig-validity-interval then turns into RESULT_RANGE. Reordering
	// steps in the zone check can change these codes.
	const std::vector<CodeCase> cases = {
	    {"clean", R"(zone "example.com" { type master; file "x"; };)", {RESULT_SUCCESS}},
	    {"duplicate",
	     R"(
zone "example.com" { type master; file "a"; };
zone "example.com" { type master; file "b"; };
)",
	     {RESULT_SUCCESS, RESULT_EXISTS}},
	    {"duplicate, then missing file",
	     R"(
zone "example.com" { type master; file "a"; };
zone "example.com" { type master; };
)",
	     {RESULT_SUCCESS, RESULT_NOTFOUND}},
	    {"duplicate, then an option error",
	     R"(
zone "example.com" { type master; file "a"; };
zone "example.com" { type master; file "b"; masters { 192.0.2.1; }; };
)",
	     {RESULT_SUCCESS, RESULT_FAILURE}},
	    {"invalid name", R"(zone "bad..name" { type master; file "x"; };)", {RESULT_FAILURE}},
	    {"type and class problems",
	     R"(
zone "example.com" { file "x"; };
zone "example.com" { type primary; };
zone "example.com" { type redirect; };
zone "example.com" CHAOS { type master; file "x"; };
)",
	     {RESULT_FAILURE, RESULT_FAILURE, RESULT_FAILURE, RESULT_FAILURE}},
	    {"the ACL builder's code",
	     R"(zone "example.com" { type master; file "x"; allow-query { nosuch; }; };)",
	     {RESULT_NOTFOUND}},
	    {"an ACL failure, then an option error",
	     R"(
zone "example.com" { type master; file "x"; allow-query { nosuch; }; masters { 192.0.2.1; }; };
)",
	     {RESULT_FAILURE}},
	    {"the options block's code",
	     R"(zone "example.com" { type master; file "x"; sig-validity-interval 7 169; };)",
	     {RESULT_RANGE}},
	    {"options block, then missing file",
	     R"(zone "example.com" { type master; sig-validity-interval 7 169; };)",
	     {RESULT_NOTFOUND}},
	    {"a warning only",
	     R"(zone "example.com" { type slave; masters { 192.0.2.1; }; allow-update { none; }; };)",
	     {RESULT_SUCCESS}},
	    {"undefined masters list in a clean zone",
	     R"(zone "example.com" { type slave; masters { nosuch; }; };)",
	     {RESULT_NOTFOUND}},
	    {"undefined masters list after an earlier failure",
	     R"(zone "example.com" { type slave; masters { nosuch; }; check-mx fail; };)",
	     {RESULT_FAILURE}},
	    {"a failed update rule is a plain failure",
	     R"(zone "example.com" { type master; file "x";
			update-policy { grant k. name example.com NOSUCH1 NOSUCH2; }; };)",
	     {RESULT_FAILURE}},
	    {"undefined masters list, then the options block",
	     R"(zone "example.com" { type slave; masters { nosuch; }; sig-validity-interval 0; };)",
	     {RESULT_RANGE}},
	};
	for (const CodeCase &c : cases) {
		SCOPED_TRACE(c.name);
		ZoneRun run = run_zones(c.config);
		ASSERT_TRUE(run.parsed);
		// Comparing whole vectors also catches a zone that was skipped or checked twice.
		EXPECT_EQ(run.results, c.results);
	}
}

// No memory for the registration: the zone is not recorded, nothing is
// logged, and the zone goes on with that code. A name that is not plain
// text needs a copy of its canonical form; a plain one needs memory only
// when the table grows (run_zones starts it with room for 12 names).
TEST(Zone, RegistrationOutOfMemory) {
	// Hides the Case alias inside this test; config is a std::string because one text is built at
	// run time.
	struct Case {
		const char *name;
		std::string config;
		std::vector<oru_result> results;
	};
	// z0.example to z12.example are plain names that need no copy, so the first allocation is the
	// table's growth for the thirteenth.
	std::string thirteen;
	for (int i = 0; i < 13; i++)
		thirteen +=
		    "zone \"z" + std::to_string(i) + ".example\" { type master; file \"f\"; };\n";
	std::vector<oru_result> grown(13, RESULT_SUCCESS);
	grown.back() = RESULT_NOMEMORY;
	// exa\mple.com is example.com with an escaped m. Its copy fails, so it is not recorded and the
	// second zone passes; had it been recorded, the second would give RESULT_EXISTS.
	const Case cases[] = {
	    {"the copy of an escaped name",
	     R"(
zone "exa\\mple.com" { type master; file "a"; };
zone "example.com" { type master; file "b"; };
)",
	     {RESULT_NOMEMORY, RESULT_SUCCESS}},
	    {"the growth of the table", thirteen, grown},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ZoneRun run = run_zones(c.config, 1);
		ASSERT_TRUE(run.parsed);
		EXPECT_EQ(run.results, c.results);
		EXPECT_EQ(run.messages, std::vector<Message>{});
	}
}

// The zone check itself allocates nothing: a plain name is registered as
// the tree's own text, so its zone costs no allocation at all; the first
// name that must be copied costs the table's array of copies and a chunk
// for their text, which the copies after it share.
TEST(Zone, AllocatesOnlyTheRegistration) {
	// Capitals and a final dot do not force a copy, so Example.COM. costs 0. The two escaped names
	// cost 2 together, not 2 each.
	const struct {
		const char *name;
		const char *config;
		size_t allocations;
	} cases[] = {
	    {"a plain name, every kind of option", R"(
zone "Example.COM." {
	type master;
	file "x";
	notify yes;
	also-notify { 192.0.2.1; };
	max-transfer-time-out 60;
	sig-validity-interval 30 7;
	check-names warn;
	zone-statistics yes;
};
)",
	     0},
	    {"two names with escapes", R"(
zone "a\\.b.example" { type master; file "x"; };
zone "c\\099.example" { type master; file "y"; };
)",
	     2},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ZoneRun run = run_zones(c.config);
		ASSERT_TRUE(run.parsed);
		// The expected vector takes its length from the run, so this asks that all zones succeed
		// without fixing their number.
		EXPECT_EQ(run.results, std::vector<oru_result>(run.results.size(), RESULT_SUCCESS));
		EXPECT_EQ(run.allocations, c.allocations);
	}
}

// Every allocation of the zone checks failing in turn: each run ends, holds
// nothing afterwards (the capture's memory context checks it), and reports
// no more than the run without failures.
TEST(Zone, AllocationFailureSweep) {
	std::string config = "\n";
	for (int i = 0; i < 20; i++)
		config += "masters \"m" + std::to_string(i) + "\" { " +
		          (i + 1 < 20 ? "m" + std::to_string(i + 1) : std::string("192.0.2.1")) +
		          "; u" + std::to_string(i) + "; m" + std::to_string(i) + "; };\n";
	// Zone a enters the chain at m0 and names it again in capitals; zone b enters half way, at
	// m10. The other two bring ACLs, update rules and static-stub options into the sweep.
	config += R"(zone "a.example" { type slave; masters { m0; M0; nosuch; }; };
zone "b.example" { type stub; masters { m10; 192.0.2.2; }; };
zone "c.example" { type master; file "c"; allow-query { any; }; update-policy {
	grant k. wildcard *.c.example A; }; auto-dnssec maintain; };
zone "d.example" { type static-stub; server-addresses { 192.0.2.3; };
	server-names { "ns.d.example"; }; };
)";
	// The run without failures sets both limits: the allocations there are to fail and the
	// messages a failing run may log.
	ZoneRun clean = run_zones(config);
	ASSERT_TRUE(clean.parsed);
	ASSERT_EQ(clean.results.size(), 4u);
	// Goes one past the last allocation, so the final run has a failure armed that the checks do
	// not reach.
	for (size_t n = 1; n <= clean.allocations + 1; n++) {
		SCOPED_TRACE(n);
		ZoneRun run = run_zones(config, n);
		ASSERT_TRUE(run.parsed);
		// A failed allocation may change a zone's code but must not keep later zones from being
		// checked.
		ASSERT_EQ(run.results.size(), 4u);
		// Failing never adds work: no list is expanded twice.
		EXPECT_LE(run.messages.size(), clean.messages.size());
	}
}

// A slave zone whose list names another: every allocation its check needs
// failing in turn leaves the zone failed, never passed unchecked (the
// expansion that cannot go on is a failure, not a silent stop).
TEST(Zone, MastersExpansionOutOfMemoryFails) {
	// The zone's plain name costs no memory; expanding m0 does.
	const std::string config = R"(
masters "m0" { 192.0.2.1; };
zone "a.example" { type slave; masters { 192.0.2.9; m0; }; };
)";
	ZoneRun clean = run_zones(config);
	ASSERT_TRUE(clean.parsed);
	ASSERT_EQ(clean.results, std::vector<oru_result>{RESULT_SUCCESS});
	// Keeps the loop below from running zero times and passing untested.
	ASSERT_GT(clean.allocations, 0u);
	// Stops at the last allocation, unlike the sweep above: one further, nothing would fail and
	// the zone would rightly succeed.
	for (size_t n = 1; n <= clean.allocations; n++) {
		SCOPED_TRACE(n);
		ZoneRun run = run_zones(config, n);
		// Must hold before results[0] is read; a text that did not parse leaves the vector empty
		// and stops here too.
		ASSERT_EQ(run.results.size(), 1u);
		EXPECT_NE(run.results[0], RESULT_SUCCESS);
	}
}

} // namespace
