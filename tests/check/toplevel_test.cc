// The whole-configuration pass: zones beside views, view classes, duplicate
// and builtin views, the global cache-file, acl and kal names, and how the
// results of the steps fold into the one returned.
#include <gtest/gtest.h>

#include <tolm9/check.h>

#include "capture.h"

namespace {

using namespace tolm9test;

using Case = tolm9test::CheckCase;

TEST(TopLevel, ZonesBesideViews) {
	tolm9test::expect_check_cases({
	    {"empty configuration", "", {}, RESULT_SUCCESS},
	    {"top-level zones without views get the global view pass",
	     R"(zone "x" { type master; };)",
	     {E(1, "zone 'x': missing 'file' entry")},
	     RESULT_FAILURE},
	    {"two top-level zones beside a view: one message, zones not examined",
	     R"(view "a" { };
zone "x" { type master; };
zone "y" { type master; };)",
	     {E(2, "when using 'view' statements, all zones must be in views")},
	     RESULT_FAILURE},
	});
}

// The top-level dlz statements stand beside view a, which for a zone would be an error; here no
// message is expected. The inner zone sits in the view and has a file, so nothing else can produce
// one either.
TEST(TopLevel, DatabaseDrivers) {
	tolm9test::expect_check_cases({
	    {"dlz statements at the top level and in a view check clean",
	     R"(dlz "top" { database "drv one two"; search yes; };
dlz "second" { database "drv"; };
view "a" {
  dlz "inner" { database "drv three"; search no; };
  zone "x" { type master; file "x.db"; };
};)",
	     {},
	     RESULT_SUCCESS},
	});
}

TEST(TopLevel, ViewClassesAndDuplicates) {
	tolm9test::expect_check_cases({
	    {"names that differ in case are two views",
	     R"(view "a" { };
view "A" { };)",
	     {},
	     RESULT_SUCCESS},
	    {"one name in two classes is two views",
	     R"(view "a" IN { };
view "a" CHAOS { };)",
	     {},
	     RESULT_SUCCESS},
	    {"a second view of one name and class is reported and skipped",
	     R"(view "a" { };
view "a" IN {
  zone "x" { type master; };
};)",
	     {E(2, "view 'a': already exists previous definition: test.conf:1")},
	     RESULT_FAILURE},
	    {"third definition points at the first",
	     R"(view "a" { };
view "a" { };
view "a" { };)",
	     {E(2, "view 'a': already exists previous definition: test.conf:1"),
	      E(3, "view 'a': already exists previous definition: test.conf:1")},
	     RESULT_FAILURE},
	    {"invalid class: reported against the class, view not checked",
	     R"(view "a"
  BOGUS {
  zone "x" { type master; };
};)",
	     {E(2, "view 'a': invalid class BOGUS")},
	     RESULT_FAILURE},
	});
}

// The builtin names are matched without regard to case, unlike the names of ordinary views, and
// only together with their class: _default in IN, _tolm in CHAOS or its short form CH. The same
// name in the other class is an ordinary view. The message repeats the name as it was written.
// Redefinition alone returns RESULT_EXISTS, and since the body is still examined, a faulty zone
// within it turns the result into RESULT_FAILURE, as the last case shows.
TEST(TopLevel, BuiltinViews) {
	tolm9test::expect_check_cases({
	    {"_default without a class",
	     R"(view "_default" { };)",
	     {E(1, "attempt to redefine builtin view '_default'")},
	     RESULT_EXISTS},
	    {"_default in capitals with class IN",
	     R"(view "_DEFAULT" IN { };)",
	     {E(1, "attempt to redefine builtin view '_DEFAULT'")},
	     RESULT_EXISTS},
	    {"_tolm CHAOS",
	     R"(view "_tolm" CHAOS { };)",
	     {E(1, "attempt to redefine builtin view '_tolm'")},
	     RESULT_EXISTS},
	    {"_tolm CH",
	     R"(view "_Tolm" CH { };)",
	     {E(1, "attempt to redefine builtin view '_Tolm'")},
	     RESULT_EXISTS},
	    {"_default CHAOS is an ordinary view",
	     R"(view "_default" CHAOS { };)",
	     {},
	     RESULT_SUCCESS},
	    {"_tolm IN is an ordinary view", R"(view "_tolm" IN { };)", {}, RESULT_SUCCESS},
	    {"the builtin view is still checked",
	     R"(view "_default" {
  zone "x" { type master; };
};)",
	     {E(1, "attempt to redefine builtin view '_default'"),
	      E(2, "zone 'x': missing 'file' entry")},
	     RESULT_FAILURE},
	});
}

// The result follows the last step that failed, so the order of the steps is part of what is
// tested. The logging failure comes before the views and is replaced by RESULT_EXISTS; a failing
// later view, a duplicate acl or a duplicate view comes afterwards and replaces RESULT_EXISTS with
// RESULT_FAILURE. In the last case the second "_default" yields only the duplicate message, not
// the builtin one again.
TEST(TopLevel, ResultFolding) {
	tolm9test::expect_check_cases({
	    {"builtin view after an earlier failure, nothing later: EXISTS",
	     R"(logging { channel "c" { }; };
view "_default" { };)",
	     {E(1, "channel 'c': exactly one of file, syslog, null, and stderr must be present"),
	      E(2, "attempt to redefine builtin view '_default'")},
	     RESULT_EXISTS},
	    {"builtin view, then a later view fails: FAILURE",
	     R"(view "_default" { };
view "b" { zone "x" { type master; }; };)",
	     {E(1, "attempt to redefine builtin view '_default'"),
	      E(2, "zone 'x': missing 'file' entry")},
	     RESULT_FAILURE},
	    {"builtin view, then a duplicate acl: FAILURE",
	     R"(view "_default" { };
acl "a" { any; };
acl "A" { none; };)",
	     {E(1, "attempt to redefine builtin view '_default'"),
	      E(3, "attempt to redefine acl 'A' previous definition: test.conf:2")},
	     RESULT_FAILURE},
	    {"builtin view, then a duplicate view: FAILURE",
	     R"(view "_default" { };
view "_default" { };)",
	     {E(1, "attempt to redefine builtin view '_default'"),
	      E(2, "view '_default': already exists previous definition: test.conf:1")},
	     RESULT_FAILURE},
	});
}

TEST(TopLevel, GlobalCacheFile) {
	tolm9test::expect_check_cases({
	    {"cache-file without views", R"(options { cache-file "c"; };)", {}, RESULT_SUCCESS},
	    {"cache-file with views",
	     R"(options {
  cache-file "c";
};
view "a" { };)",
	     {E(2, "'cache-file' cannot be a global option if views are present")},
	     RESULT_FAILURE},
	    {"views without global options",
	     R"(view "a" { cache-file "c"; };)",
	     {},
	     RESULT_SUCCESS},
	});
}

// Unlike duplicate views, which all refer to the first definition, acls are compared pair by pair:
// three of one name give the pairs 2-1, 3-1 and 3-2. Each statement has its builtin check first
// and is then compared with the later ones, which is why the pair message for "Any" comes before
// its builtin message. "anything" shows that a builtin name must match in full, not as a prefix.
// Names of acls and kals are kept apart.
TEST(TopLevel, AclAndKalNames) {
	tolm9test::expect_check_cases({
	    {"three acls of one name: every pair, later name as written",
	     R"(acl "a" { any; };
acl "A" { any; };
acl "a" { any; };)",
	     {E(2, "attempt to redefine acl 'A' previous definition: test.conf:1"),
	      E(3, "attempt to redefine acl 'a' previous definition: test.conf:1"),
	      E(3, "attempt to redefine acl 'a' previous definition: test.conf:2")},
	     RESULT_FAILURE},
	    {"builtin acl names in any case",
	     R"(acl "ANY" { 10.0.0.1; };
acl "localhost" { 10.0.0.1; };
acl "LocalNets" { 10.0.0.1; };
acl "none" { 10.0.0.1; };
acl "anything" { 10.0.0.1; };)",
	     {E(1, "attempt to redefine builtin acl 'ANY'"),
	      E(2, "attempt to redefine builtin acl 'localhost'"),
	      E(3, "attempt to redefine builtin acl 'LocalNets'"),
	      E(4, "attempt to redefine builtin acl 'none'")},
	     RESULT_FAILURE},
	    {"a builtin name and its repeat: both messages for the repeat's pair",
	     R"(acl "any" { 10.0.0.1; };
acl "Any" { 10.0.0.1; };)",
	     {E(1, "attempt to redefine builtin acl 'any'"),
	      E(2, "attempt to redefine acl 'Any' previous definition: test.conf:1"),
	      E(2, "attempt to redefine builtin acl 'Any'")},
	     RESULT_FAILURE},
	    {"kal has no builtin names", R"(kal "any" { any; };)", {}, RESULT_SUCCESS},
	    {"kal duplicates",
	     R"(kal "k" { any; };
kal "K" { any; };)",
	     {E(2, "attempt to redefine kal 'K' previous definition: test.conf:1")},
	     RESULT_FAILURE},
	    {"acl and kal of one name do not clash",
	     R"(acl "x" { any; };
kal "x" { any; };)",
	     {},
	     RESULT_SUCCESS},
	});
}

// Lists long enough to be indexed by name report the same as short ones:
// every later statement of a name against each earlier one, in the order of
// the earlier ones, names in any case.
TEST(TopLevel, ManyAclNames) {
	std::string acls;
	for (int i = 0; i < 200; i++)
		acls += "acl n" + std::to_string(i) + " { any; };\n";
	acls += "acl N5 { any; };\nacl n5 { any; };\nacl n150 { any; };\n";
	std::string kals;
	for (int i = 0; i < 100; i++)
		kals += "kal k" + std::to_string(i) + " { any; };\n";
	tolm9test::expect_check_cases({
	    {"200 distinct acls", acls.substr(0, acls.find("acl N5")), {}, RESULT_SUCCESS},
	    {"200 acls and three that repeat them",
	     acls,
	     {E(201, "attempt to redefine acl 'N5' previous definition: test.conf:6"),
	      E(202, "attempt to redefine acl 'n5' previous definition: test.conf:6"),
	      E(203, "attempt to redefine acl 'n150' previous definition: test.conf:151"),
	      E(202, "attempt to redefine acl 'n5' previous definition: test.conf:201")},
	     RESULT_FAILURE},
	    {"100 kals, the first repeated last",
	     kals + "kal K0 { any; };\n",
	     {E(101, "attempt to redefine kal 'K0' previous definition: test.conf:1")},
	     RESULT_FAILURE},
	});
}

// A tree without file names: the earlier definition is "<unknown file>".
TEST(TopLevel, DuplicateViewWithoutFileName) {
	Capture cap;
	// An array rather than a pointer, so that sizeof gives the length of the text; the terminating
	// NUL is subtracted in the call.
	const char text[] = "view \"a\" { };\nview \"a\" { };\n";
	cfg_obj *tree = nullptr;
	// An assertion that ends the test on failure, because everything below uses the tree.
	ASSERT_EQ(
	    cfg_parse_buffer(text, sizeof(text) - 1, nullptr, nullptr, cap.log(), cap.mem(), &tree),
	    RESULT_SUCCESS);
	EXPECT_EQ(tolm9_check_morvaconf(tree, cap.log(), cap.mem()), RESULT_FAILURE);
	// Has to happen while cap is alive, since the tree was parsed with cap's memory context.
	cfg_obj_destroy(&tree);
	// The whole vector is compared, so an additional message would fail the test too. The
	// message's own file name is empty; the placeholder appears only inside the text that refers
	// to the earlier definition.
	EXPECT_EQ(cap.messages,
	          (std::vector<Message>{
	              Message{"", 2, LEVEL_ERROR,
	                      "view 'a': already exists previous definition: <unknown file>:1"}}));
}

} // namespace
