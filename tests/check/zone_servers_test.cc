// The servers a zone depends on: masters lists of slave and stub zones,
// expanded through the top-level masters statements, and the server
// addresses and names of static-stub zones.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tolm9/check.h>

#include "capture.h"

namespace {

using tolm9test::check_config;
using tolm9test::E;
using tolm9test::Message;

using Case = tolm9test::CheckCase;

TEST(ZoneMasters, Lists) {
	tolm9test::expect_check_cases({
	    {"an address",
	     R"(
zone "example.com" { type slave; masters { 192.0.2.1; }; };
)",
	     RESULT_SUCCESS,
	     {}},
	    {"an empty list",
	     R"(
zone "example.com" { type slave; masters { }; };
)",
	     RESULT_FAILURE,
	     {E(2, "zone 'example.com': empty 'masters' entry")}},
	    {"a stub zone without masters",
	     R"(
zone "example.com" {
	type stub;
};
)",
	     RESULT_FAILURE,
	     {E(2, "zone 'example.com': missing 'masters' entry")}},
	    {"a named list, matched without regard to case",
	     R"(
masters "primaries" port 5353 { 192.0.2.1; 2001:db8::1 port 53; };
zone "example.com" { type slave; masters { Primaries; }; };
)",
	     RESULT_SUCCESS,
	     {}},
	    {"an undefined list",
	     R"(
zone "example.com" {
	type slave;
	masters { nosuch; };
};
)",
	     RESULT_FAILURE,
	     {E(4, "unable to find masters list 'nosuch'")}},
	    {"an undefined list named twice is reported once",
	     R"(
zone "example.com" {
	type slave;
	masters { nosuch;
		NoSuch; 192.0.2.1; };
};
)",
	     RESULT_FAILURE,
	     {E(4, "unable to find masters list 'nosuch'")}},
	    {"a statement that names itself",
	     R"(
masters "a" { a; 192.0.2.1; };
zone "example.com" { type slave; masters { a; }; };
)",
	     RESULT_SUCCESS,
	     {}},
	    {"two statements that name each other",
	     R"(
masters "a" { b; };
masters "b" { a; 192.0.2.1; };
zone "example.com" { type slave; masters { a; b; }; };
)",
	     RESULT_SUCCESS,
	     {}},
	    {"a statement that names only itself reaches no address",
	     R"(
masters "a" { a; };
zone "example.com" { type slave; masters { a; }; };
)",
	     RESULT_FAILURE,
	     {E(3, "zone 'example.com': empty 'masters' entry")}},
	    {"a statement with no addresses",
	     R"(
masters "empty" { };
zone "example.com" { type stub; masters { empty; }; };
)",
	     RESULT_FAILURE,
	     {E(3, "zone 'example.com': empty 'masters' entry")}},
	    {"a key on a list name; the list is still expanded",
	     R"(
masters "primaries" { deeper; };
zone "example.com" {
	type slave;
	masters { 192.0.2.9 key "k1"; primaries key "k2"; };
};
)",
	     RESULT_FAILURE,
	     {E(5, "unexpected token 'k2'"), E(2, "unable to find masters list 'deeper'")}},
	    {"depth first: a referenced list at the point of reference",
	     R"(
masters "inner" { u2; 192.0.2.1; };
zone "example.com" {
	type slave;
	masters { u1; inner; u3; };
};
)",
	     RESULT_FAILURE,
	     {E(5, "unable to find masters list 'u1'"), E(2, "unable to find masters list 'u2'"),
	      E(5, "unable to find masters list 'u3'")}},
	    {"the first statement of a name wins",
	     R"(
masters "P" { };
masters "p" { 192.0.2.1; };
zone "example.com" { type slave; masters { p; }; };
)",
	     RESULT_FAILURE,
	     {E(4, "zone 'example.com': empty 'masters' entry")}},
	});
}

// Chains deeper than the pending stack's first 16 positions, and enough
// statements that they are found through the index of the view.
TEST(ZoneMasters, DeepChain) {
	// m0 names m1 and then u0, ... m19 holds an address and then u19: every
	// uN is reported, from the deepest list back up.
	std::string config = "\n";
	std::vector<Message> expected;
	const int depth = 20;
	for (int i = 0; i < depth; i++) {
		std::string next = i + 1 < depth ? "m" + std::to_string(i + 1) : "192.0.2.1";
		config += "masters \"m" + std::to_string(i) + "\" { " + next + "; u" +
		          std::to_string(i) + "; };\n";
	}
	config += "zone \"example.com\" { type slave; masters { m0; }; };\n";
	for (int i = depth - 1; i >= 0; i--)
		expected.push_back(E(static_cast<unsigned>(i + 2),
		                     "unable to find masters list 'u" + std::to_string(i) + "'"));
	tolm9test::expect_check_cases({{"twenty levels", config, RESULT_FAILURE, expected}});
}

TEST(ZoneMasters, ManyStatements) {
	std::string fillers;
	for (int i = 0; i < 10; i++)
		fillers += "masters \"f" + std::to_string(i) + "\" { 192.0.2." +
		           std::to_string(i + 1) + "; };\n";
	tolm9test::expect_check_cases({
	    {"the first statement of a name wins",
	     "\n" + fillers + R"(masters "P" { };
masters "p" { 192.0.2.1; };
zone "example.com" { type slave; masters { p; }; };
)",
	     RESULT_FAILURE,
	     {E(14, "zone 'example.com': empty 'masters' entry")}},
	    {"zones of several views",
	     "\n" + fillers + R"(view "a" {
	zone "a1.example" { type slave; masters { F3; }; };
	zone "a2.example" { type slave; masters { nosuch; f9; }; };
	zone "a3.example" { type stub; masters { f0; F0; }; };
};
view "b" {
	zone "b1.example" { type slave; masters { nosuch; }; };
	zone "b2.example" { type slave; masters { f5; }; };
};
)",
	     RESULT_FAILURE,
	     {E(14, "unable to find masters list 'nosuch'"),
	      E(18, "unable to find masters list 'nosuch'")}},
	});
}

// Statements enough for the index of the view, after the zones so that
// they move no line.
std::string filler_statements() {
	std::string fillers;
	for (int i = 0; i < 10; i++)
		fillers += "masters \"f" + std::to_string(i) + "\" { 192.0.2." +
		           std::to_string(i + 1) + "; };\n";
	return fillers;
}

// Zones that name the same list each get every message of its expansion, in
// the order a walk of that zone alone gives them, whatever zone expanded it
// first; a zone that enters the same lists elsewhere gets its own order.
TEST(ZoneMasters, ZonesSharingAList) {
	tolm9test::expect_check_cases({
	    {"one list named by several zones",
	     R"(
masters "m0" { m1 key "k0"; u0; };
masters "m1" { m2; 192.0.2.1; u1; };
masters "m2" { m0; u2 key "k2"; };
zone "a.example" { type slave; masters { m0; }; };
zone "b.example" { type slave; masters { 192.0.2.9; M0 key "kz"; m0; }; };
zone "c.example" { type slave; masters { m1; }; };
zone "d.example" { type stub; masters { m2; m0; }; };
zone "e.example" { type slave; masters { m0; }; };
)" + filler_statements(),
	     RESULT_FAILURE,
	     {// a: m0, then m1 and m2 within it
	      E(2, "unexpected token 'k0'"), E(4, "unexpected token 'k2'"),
	      E(4, "unable to find masters list 'u2'"), E(3, "unable to find masters list 'u1'"),
	      E(2, "unable to find masters list 'u0'"),
	      // b: its own key, then the same expansion of m0
	      E(6, "unexpected token 'kz'"), E(2, "unexpected token 'k0'"),
	      E(4, "unexpected token 'k2'"), E(4, "unable to find masters list 'u2'"),
	      E(3, "unable to find masters list 'u1'"), E(2, "unable to find masters list 'u0'"),
	      // c: entered at m1
	      E(2, "unexpected token 'k0'"), E(2, "unable to find masters list 'u0'"),
	      E(4, "unexpected token 'k2'"), E(4, "unable to find masters list 'u2'"),
	      E(3, "unable to find masters list 'u1'"),
	      // d: entered at m2; m0 was met within it
	      E(2, "unexpected token 'k0'"), E(3, "unable to find masters list 'u1'"),
	      E(2, "unable to find masters list 'u0'"), E(4, "unexpected token 'k2'"),
	      E(4, "unable to find masters list 'u2'"),
	      // e: as a
	      E(2, "unexpected token 'k0'"), E(4, "unexpected token 'k2'"),
	      E(4, "unable to find masters list 'u2'"), E(3, "unable to find masters list 'u1'"),
	      E(2, "unable to find masters list 'u0'")}},
	    {"a shared list that reaches no address",
	     R"(
masters "loop" { loop; nowhere; };
zone "a.example" { type slave; masters { loop; }; };
zone "b.example" { type slave; masters { LOOP; loop; }; };
zone "c.example" { type slave; masters { loop; 192.0.2.1; }; };
)" + filler_statements(),
	     RESULT_FAILURE,
	     {E(2, "unable to find masters list 'nowhere'"),
	      E(2, "unable to find masters list 'nowhere'"),
	      E(2, "unable to find masters list 'nowhere'")}},
	    {"a shared list without messages",
	     R"(
masters "empty" { };
masters "full" { empty; 192.0.2.1; };
zone "a.example" { type slave; masters { empty; }; };
zone "b.example" { type slave; masters { full; }; };
zone "c.example" { type slave; masters { empty; }; };
zone "d.example" { type slave; masters { full; }; };
)" + filler_statements(),
	     RESULT_FAILURE,
	     {E(4, "zone 'a.example': empty 'masters' entry"),
	      E(6, "zone 'c.example': empty 'masters' entry")}},
	});
}

// Allocations of the whole check of 'config', the parse not counted.
size_t check_allocations(const std::string &config) {
	tolm9test::Capture cap;
	cfg_obj *tree = cap.parse(config);
	if (tree == nullptr) return 0;
	size_t before = oru_mem_allocations(cap.mem());
	(void)tolm9_check_morvaconf(tree, cap.log(), cap.mem());
	size_t after = oru_mem_allocations(cap.mem());
	cfg_obj_destroy(&tree);
	return after - before;
}

// A chain of 'length' statements, each naming the next, and 'zones' slave
// zones naming its head.
std::string chain_config(int length, int zones) {
	std::string config;
	for (int i = 0; i < length; i++)
		config +=
		    "masters \"m" + std::to_string(i) + "\" { " +
		    (i + 1 < length ? "m" + std::to_string(i + 1) : std::string("192.0.2.1")) +
		    "; };\n";
	for (int z = 0; z < zones; z++)
		config += "zone \"z" + std::to_string(z) +
		          ".example\" { type slave; masters { m0; }; };\n";
	return config;
}

// A chain is expanded once per view, not once per zone: what the zones
// after the first one cost does not grow with the chain.
TEST(ZoneMasters, AChainIsExpandedOncePerView) {
	auto later_zones = [](int length) {
		return check_allocations(chain_config(length, 40)) -
		       check_allocations(chain_config(length, 1));
	};
	EXPECT_EQ(later_zones(400), later_zones(20));
}

TEST(StaticStub, ServerAddressesAndNames) {
	tolm9test::expect_check_cases({
	    {"plain addresses and outside names",
	     R"(
zone "example.com" {
	type static-stub;
	server-addresses { 192.0.2.1; 2001:db8::1; };
	server-names { "ns.example.net"; "example.org"; };
};
)",
	     RESULT_SUCCESS,
	     {}},
	    {"a port, a scope, and both",
	     R"(
zone "example.com" {
	type static-stub;
	server-addresses {
		192.0.2.1 port 53;
		fe80::1%1;
		fe80::2%1 port 5353;
	};
};
)",
	     RESULT_FAILURE,
	     {E(5, "port is not configurable for static stub server-addresses"),
	      E(6, "scoped address is not allowed for static stub server-addresses"),
	      E(7, "port is not configurable for static stub server-addresses"),
	      E(7, "scoped address is not allowed for static stub server-addresses")}},
	    {"names inside the zone and invalid names",
	     R"(
zone "example.com" {
	type static-stub;
	server-names { "ns.example.com"; "Example.COM"; "ns.example.net"; "bad..name"; };
};
)",
	     RESULT_FAILURE,
	     {E(2, "server-name 'ns.example.com' must not be a subdomain of zone name "
	           "'example.com'"),
	      E(2, "server-name 'Example.COM' must not be a subdomain of zone name "
	           "'example.com'"),
	      E(2, "server-name 'bad..name' is not a valid name")}},
	    {"an invalid zone name: names are not examined, addresses are",
	     R"(
zone "bad..zone" {
	type static-stub;
	server-addresses { 192.0.2.1 port 53; };
	server-names { "bad..name"; "ns.bad"; };
};
)",
	     RESULT_FAILURE,
	     {E(2, "zone 'bad..zone': is not a valid name"),
	      E(4, "port is not configurable for static stub server-addresses")}},
	});
}

} // namespace
