// The view pass: which statements each scope examines, the key-list
// handling that can end a pass, and how the steps' codes fold.
#include <gtest/gtest.h>

#include "capture.h"
#include "check/internal.h"

namespace {

using namespace tolm9test;

using Case = tolm9test::CheckCase;

// Faulty statements serve as probes for how far a pass gets. After a duplicate key the pass goes
// on, so "nokey" is still reported; after a key that fails its own check it ends, and neither
// "nokey" nor the flags of 65536 are mentioned. Top-level keys are examined again for each view,
// so their messages repeat. Trusted-keys and managed-keys are looked up separately: a view with
// only trusted-keys hides the top-level trusted-keys but still gets the top-level managed-keys.
TEST(View, Scopes) {
	tolm9test::expect_check_cases({
	    {"nothing at all", "", {}, RESULT_SUCCESS},
	    {"a duplicate zone: the pass goes on to the remaining zones",
	     R"(view "v" {
  zone "x" { type master; file "a"; };
  zone "x" { type master; file "b"; };
  zone "y" { type master; };
};)",
	     {E(3, "zone 'x': already exists previous definition: test.conf:2"),
	      E(4, "zone 'y': missing 'file' entry")},
	     RESULT_FAILURE},
	    {"one zone name in two views is no duplicate",
	     R"(view "a" { zone "x" { type master; file "a"; }; };
view "b" { zone "x" { type master; file "b"; }; };)",
	     {},
	     RESULT_SUCCESS},
	    {"a view key repeating a top-level key",
	     R"(key "k" { algorithm hmac-sha256; secret "c2VjcmV0"; };
view "v" {
  key "k" { algorithm hmac-sha256; secret "c2VjcmV0"; };
  server 10.0.0.1 { keys "nokey"; };
};)",
	     {E(3, "key 'k': already exists previous definition: test.conf:1"),
	      E(4, "unknown key 'nokey'")},
	     RESULT_FAILURE},
	    {"top-level keys are examined once per view",
	     R"(key "k" { algorithm hmac-sha256; secret "c2VjcmV0"; };
key "k" { algorithm hmac-sha256; secret "c2VjcmV0"; };
view "a" { };
view "b" { };)",
	     {E(2, "key 'k': already exists previous definition: test.conf:1"),
	      E(2, "key 'k': already exists previous definition: test.conf:1")},
	     RESULT_FAILURE},
	    {"a failing top-level key ends each view's pass after the key lists",
	     R"(key "bad" { algorithm hmac-sha256; };
trusted-keys { "example." 65536 3 8 "AwEAAQ=="; };
view "a" {
  server 10.0.0.1 { keys "nokey"; };
};
view "b" { };)",
	     {E(1, "key 'bad' must have both 'secret' and 'algorithm' defined"),
	      E(1, "key 'bad' must have both 'secret' and 'algorithm' defined")},
	     RESULT_FAILURE},
	    {"a view's own trusted-keys hide the top-level ones",
	     R"(trusted-keys { "top." 65536 3 8 "AwEAAQ=="; };
view "a" {
  trusted-keys { "own." 70000 3 8 "AwEAAQ=="; };
};
view "b" { };)",
	     {W(3, "flags too big: 70000\n"), W(1, "flags too big: 65536\n")},
	     RESULT_FAILURE},
	    {"managed-keys after trusted-keys, of the view or else the top level",
	     R"(managed-keys { "m." initial-key 257 300 8 "AwEAAQ=="; };
view "a" {
  trusted-keys { "t." 257 256 8 "AwEAAQ=="; };
};)",
	     {W(3, "protocol too big: 256\n"), W(1, "protocol too big: 300\n")},
	     RESULT_FAILURE},
	    {"the global scope takes zones, keys, servers and anchors from the top level",
	     R"(key "k" { algorithm hmac-sha256; secret "c2VjcmV0"; };
zone "x" { type master; file "x"; };
server 10.0.0.1 { keys "k"; };
server 10.0.0.2 { keys "other"; };
trusted-keys { "example." 257 3 8 "AwEAAQ=="; };)",
	     {E(4, "unknown key 'other'")},
	     RESULT_FAILURE},
	});
}

// verify_view's own result, which the top-level pass turns into FAILURE.
struct ViewCase {
	const char *name;
	// Without a view statement the configuration is checked in the global scope.
	const char *config;
	// The exact code matters here, because the codes differ by the step that failed.
	oru_result result;
};

// Calls verify_view directly, so the code comes back before the top-level pass can change it. Only
// the first view is examined, and messages go to a Capture of its own that is not compared.
oru_result check_first_view(const char *config) {
	Capture cap;
	cfg_obj *tree = cap.parse(config);
	if (tree == nullptr) return RESULT_SUCCESS;
	const cfg_obj *views = nullptr;
	oru_result result;
	// The lookup fails when there is no view statement, which selects the global scope below.
	if (cfg_map_get(tree, "view", &views) == RESULT_SUCCESS) {
		const cfg_obj *view = cfg_listelt_value(cfg_list_first(views));
		// The class is always IN, whatever the view statement says; the cases below write none.
		result = verify_view(tree, cfg_tuple_get(view, "options"),
		                     cfg_obj_asstring(cfg_tuple_get(view, "name")),
		                     dns_rdataclass_in, cap.log(), cap.mem());
	} else {
		// Null options and a null name stand for the global scope, where statements come from the
		// top level.
		result =
		    verify_view(tree, nullptr, nullptr, dns_rdataclass_in, cap.log(), cap.mem());
	}
	// The view and its name belong to the tree, so it may be destroyed only after verify_view has
	// returned; the result is a plain code and survives it.
	cfg_obj_destroy(&tree);
	return result;
}

// The last failing step decides, unless a step ends the pass. An interval of 50000 gives
// RESULT_RANGE when reached: it replaces the RESULT_FAILURE of an earlier zone and is itself
// replaced by that of the later AAAA filter check. In the two cases with a bad top-level key it is
// not reached, because the key's own code, RESULT_BADBASE64 or RESULT_EMPTYLABEL, is returned at
// once.
TEST(View, ResultFolding) {
	const ViewCase cases[] = {
	    {"nothing", R"(view "v" { };)", RESULT_SUCCESS},
	    {"a failing zone records FAILURE, not the zone's code",
	     R"(view "v" { zone "x" { type master; }; };)", RESULT_FAILURE},
	    {"a duplicate key records FAILURE and the pass goes on",
	     R"(view "v" {
  key "k" { algorithm hmac-sha256; secret "c2VjcmV0"; };
  key "k" { algorithm hmac-sha256; secret "c2VjcmV0"; };
};)",
	     RESULT_FAILURE},
	    {"a key failing its own check ends the pass with that key's code",
	     R"(key "k" { algorithm hmac-sha256; secret "!!!!"; };
view "v" { cleaning-interval 50000; };)",
	     RESULT_BADBASE64},
	    {"a bad key name ends the pass with the name parser's code",
	     R"(key "a..b" { algorithm hmac-sha256; secret "c2VjcmV0"; };
view "v" { cleaning-interval 50000; };)",
	     RESULT_EMPTYLABEL},
	    {"the options block's code is kept, after a failing zone",
	     R"(view "v" {
  zone "x" { type master; };
  cleaning-interval 50000;
};)",
	     RESULT_RANGE},
	    {"a later failing step replaces the options block's code",
	     R"(view "v" {
  cleaning-interval 50000;
  filter-aaaa { 10.0.0.0/8; };
};)",
	     RESULT_FAILURE},
	    {"the global scope keeps an ACL build's code",
	     R"(options { allow-query { "nosuch"; }; };)", RESULT_NOTFOUND},
	};
	for (const ViewCase &c : cases) {
		// All cases share the one expectation below, so the trace is what names the failing case.
		SCOPED_TRACE(c.name);
		EXPECT_EQ(check_first_view(c.config), c.result);
	}
}

} // namespace
