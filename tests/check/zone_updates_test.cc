// Dynamic update and signing options of master and slave zones:
// allow-update against update-policy, the rules of update-policy,
// auto-dnssec and sig-signing-type.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"

namespace {

using tolm9test::check_config;
using tolm9test::E;
using tolm9test::Message;

using Case = tolm9test::CheckCase;

// A master zone whose options from line 5 on are 'options'.
std::string master_zone(const std::string &options) {
	// The leading newline puts zone, type and file on the second to fourth lines, so E(6, ...)
	// means the second line of the options. The options string must end in a newline of its own,
	// as the closing brace follows it directly.
	return "\nzone \"example.com\" {\n\ttype master;\n\tfile \"example.com.db\";\n" + options +
	       "};\n";
}

// A bad identity stops the look at the rule's name but not at its types, so the rule with
// "bad..id", "bad..name" and NOSUCH gives two messages, not three. Rules do not stop each other:
// the first and third of the last case are both reported. With allow-update present the rules are
// skipped and the one error stands at update-policy.
TEST(ZoneUpdates, UpdatePolicy) {
	// Rules are split over lines to show what a message points at: a bad name is reported where
	// the name stands, but the wildcard error at the identity, one line above the name it quotes.
	// TYPE65280 passes as the generic notation for a type given by number.
	tolm9test::expect_check_cases({
	    {"allow-update and update-policy: the rules are not examined",
	     master_zone("\tallow-update { none; };\n"
	                 "\tupdate-policy {\n"
	                 "\t\tgrant \"bad..id\" name example.com NOSUCH;\n"
	                 "\t};\n"),
	     RESULT_FAILURE,
	     {E(6, "zone 'example.com': 'allow-update' is ignored when 'update-policy' is "
	           "present")}},
	    {"local", master_zone("\tupdate-policy local;\n"), RESULT_SUCCESS, {}},
	    {"local in capitals", master_zone("\tupdate-policy LOCAL;\n"), RESULT_SUCCESS, {}},
	    {"valid rules",
	     master_zone("\tupdate-policy {\n"
	                 "\t\tgrant k.example. name host.example.com. A AAAA;\n"
	                 "\t\tdeny * wildcard *.example.com TXT;\n"
	                 "\t\tgrant k.example. zonesub TXT;\n"
	                 "\t\tgrant k.example. subdomain example.com;\n"
	                 "\t};\n"),
	     RESULT_SUCCESS,
	     {}},
	    {"a bad identity: its name is not examined, its types are",
	     master_zone("\tupdate-policy {\n"
	                 "\t\tgrant \"bad..id\" name \"bad..name\"\n"
	                 "\t\t\tNOSUCH A;\n"
	                 "\t};\n"),
	     RESULT_FAILURE,
	     {E(6, "'bad..id' is not a valid name"), E(7, "'NOSUCH' is not a valid type")}},
	    {"a bad name",
	     master_zone("\tupdate-policy {\n"
	                 "\t\tgrant k.example. subdomain\n"
	                 "\t\t\t\"bad..name\" A;\n"
	                 "\t};\n"),
	     RESULT_FAILURE,
	     {E(7, "'bad..name' is not a valid name")}},
	    {"wildcard without a wildcard name, against the identity",
	     master_zone("\tupdate-policy {\n"
	                 "\t\tgrant k.example.\n"
	                 "\t\t\twildcard host.example.com A;\n"
	                 "\t};\n"),
	     RESULT_FAILURE,
	     {E(6, "'host.example.com' is not a wildcard")}},
	    {"two unknown types, and every rule examined",
	     master_zone("\tupdate-policy {\n"
	                 "\t\tgrant k.example. name example.com NOSUCH1 NOSUCH2;\n"
	                 "\t\tgrant k.example. name example.com TYPE65280 A;\n"
	                 "\t\tdeny k.example. name example.com NOSUCH3;\n"
	                 "\t};\n"),
	     RESULT_FAILURE,
	     {E(6, "'NOSUCH1' is not a valid type"), E(6, "'NOSUCH2' is not a valid type"),
	      E(8, "'NOSUCH3' is not a valid type")}},
	});
}

// create, maintain and allow need a way to change the zone: allow-update, update-policy or
// inline-signing in a master zone, inline-signing in a slave zone, and the message differs
// accordingly. create also fails for not being implemented, so alone it gives two messages, and
// adding allow-update takes away just the first.
TEST(ZoneUpdates, AutoDnssec) {
	// It counts that allow-update is written in the zone, not whom it allows: { none; } is enough,
	// while { any; } in the global options is not. inline-signing is judged by its value, so no is
	// like leaving it out. Messages repeat the word as written, as with Maintain.
	tolm9test::expect_check_cases({
	    {"create in a master zone without updates or signing",
	     master_zone("\tauto-dnssec create;\n"),
	     RESULT_FAILURE,
	     {E(5, "'auto-dnssec create;' requires dynamic DNS or inline-signing to be "
	           "configured for the zone"),
	      E(5, "'auto-dnssec create;' is not yet implemented")}},
	    {"create in a slave zone",
	     R"(
zone "example.com" {
	type slave;
	masters { 192.0.2.1; };
	auto-dnssec create;
};
)",
	     RESULT_FAILURE,
	     {E(5, "'auto-dnssec create;' requires inline-signing to be configured for the "
	           "zone"),
	      E(5, "'auto-dnssec create;' is not yet implemented")}},
	    {"create with allow-update",
	     master_zone("\tallow-update { none; };\n"
	                 "\tauto-dnssec CREATE;\n"),
	     RESULT_FAILURE,
	     {E(6, "'auto-dnssec create;' is not yet implemented")}},
	    {"maintain with an allow-update that allows nobody",
	     master_zone("\tallow-update { none; };\n"
	                 "\tauto-dnssec maintain;\n"),
	     RESULT_SUCCESS,
	     {}},
	    {"allow with update-policy",
	     master_zone("\tupdate-policy local;\n"
	                 "\tauto-dnssec allow;\n"),
	     RESULT_SUCCESS,
	     {}},
	    {"maintain with inline-signing yes",
	     master_zone("\tinline-signing yes;\n"
	                 "\tauto-dnssec maintain;\n"),
	     RESULT_SUCCESS,
	     {}},
	    {"inline-signing no counts as not configured",
	     master_zone("\tinline-signing no;\n"
	                 "\tauto-dnssec Maintain;\n"),
	     RESULT_FAILURE,
	     {E(6, "'auto-dnssec Maintain;' requires dynamic DNS or inline-signing to be "
	           "configured for the zone")}},
	    {"OFF in capitals", master_zone("\tauto-dnssec OFF;\n"), RESULT_SUCCESS, {}},
	    {"updates allowed only by the global options do not count",
	     R"(
options {
	allow-update { any; };
};
zone "example.com" {
	type master;
	file "example.com.db";
	auto-dnssec maintain;
};
)",
	     RESULT_FAILURE,
	     {E(8, "'auto-dnssec maintain;' requires dynamic DNS or inline-signing to be "
	           "configured for the zone")}},
	});
}

// Both ends belong to the range: 65280 and 65535 pass, 65279 and 65536 fail. In a stub zone the
// option table refuses the options and their values are not examined, so 1 gives no range error
// and create neither of its two messages.
TEST(ZoneUpdates, SigSigningType) {
	tolm9test::expect_check_cases({
	    {"lowest", master_zone("\tsig-signing-type 65280;\n"), RESULT_SUCCESS, {}},
	    {"highest", master_zone("\tsig-signing-type 65535;\n"), RESULT_SUCCESS, {}},
	    {"below",
	     master_zone("\tsig-signing-type 65279;\n"),
	     RESULT_FAILURE,
	     {E(5, "sig-signing-type: 65279 out of range [65280..65535]")}},
	    {"above",
	     master_zone("\tsig-signing-type 65536;\n"),
	     RESULT_FAILURE,
	     {E(5, "sig-signing-type: 65536 out of range [65280..65535]")}},
	    {"in a stub zone only the option table speaks",
	     R"(
zone "example.com" {
	type stub;
	masters { 192.0.2.1; };
	sig-signing-type 1;
	auto-dnssec create;
};
)",
	     RESULT_FAILURE,
	     {E(5, "option 'sig-signing-type' is not allowed in 'stub' zone 'example.com'"),
	      E(6, "option 'auto-dnssec' is not allowed in 'stub' zone 'example.com'")}},
	});
}

} // namespace
