// forward without forwarders, forwarders of the root zone that clash with
// the view's or the global ones, and the ports and host names of
// dual-stack-servers, at every level where they are checked.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"

namespace {

using tolm9test::check_config;
using tolm9test::E;
using tolm9test::Message;

using Case = tolm9test::CheckCase;

TEST(Forwarding, ForwardNeedsForwarders) {
	tolm9test::expect_check_cases({
	    {"global forward without forwarders",
	     R"(
options {
	forward only;
};
)",
	     RESULT_FAILURE,
	     {E(3, "no matching 'forwarders' statement")}},
	    {"forwarders without forward",
	     R"(
options {
	forwarders { 192.0.2.1; };
};
)",
	     RESULT_SUCCESS,
	     {}},
	    {"a view's forward, once for the view",
	     R"(
view "v" {
	forward first;
};
)",
	     RESULT_FAILURE,
	     {E(3, "no matching 'forwarders' statement")}},
	    {"with views the global block is not checked for forwarding",
	     R"(
options {
	forward only;
};
view "v" {
};
)",
	     RESULT_SUCCESS,
	     {}},
	    {"a zone's forward",
	     R"(
zone "example.com" {
	type forward;
	forward only;
};
)",
	     RESULT_FAILURE,
	     {E(4, "no matching 'forwarders' statement")}},
	});
}

TEST(Forwarding, RootZoneForwarders) {
	tolm9test::expect_check_cases({
	    {"root zone and global options",
	     R"(
options {
	forwarders { 192.0.2.1; };
};
zone "." {
	type forward;
	forwarders { 192.0.2.2; };
};
)",
	     RESULT_FAILURE,
	     {E(7, "forwarders declared in root zone and in general configuration: "
	           "test.conf:3")}},
	    {"the view's forwarders hide the global ones",
	     R"(
options {
	forwarders { 192.0.2.1; };
};
view "v" {
	forwarders { 192.0.2.3; };
	zone "." {
		type forward;
		forwarders { 192.0.2.2; };
	};
};
)",
	     RESULT_FAILURE,
	     {E(9, "forwarders declared in root zone and in general configuration: "
	           "test.conf:6")}},
	    {"a view without forwarders falls back to the global ones",
	     R"(
options {
	forwarders { 192.0.2.1; };
};
view "v" {
	zone "." {
		type forward;
		forwarders { 192.0.2.2; };
	};
};
)",
	     RESULT_FAILURE,
	     {E(8, "forwarders declared in root zone and in general configuration: "
	           "test.conf:3")}},
	    {"a root zone without forwarding options",
	     R"(
options {
	forwarders { 192.0.2.1; };
};
zone "." {
	type hint;
	file "root.hint";
};
)",
	     RESULT_SUCCESS,
	     {}},
	    {"a root zone with forward only, inherited forwarders",
	     R"(
options {
	forwarders { 192.0.2.1; };
};
zone "." {
	type forward;
	forward only;
};
)",
	     RESULT_FAILURE,
	     {E(7, "no matching 'forwarders' statement")}},
	    {"other zones may repeat the forwarders",
	     R"(
options {
	forwarders { 192.0.2.1; };
};
zone "example.com" {
	type forward;
	forwarders { 192.0.2.2; };
};
)",
	     RESULT_SUCCESS,
	     {}},
	});
}

TEST(Forwarding, DualStackServers) {
	tolm9test::expect_check_cases({
	    {"port at the limit",
	     R"(
options {
	dual-stack-servers port 65535 { 192.0.2.1; "ns.example.net" port 53; };
};
)",
	     RESULT_SUCCESS,
	     {}},
	    {"outer port above the limit, addresses only",
	     R"(
options {
	dual-stack-servers port 65536 { 192.0.2.1; 2001:db8::1; };
};
)",
	     RESULT_FAILURE,
	     {E(3, "port '65536' out of range")}},
	    {"host entries: bad name and bad port both reported",
	     R"(
options {
	dual-stack-servers {
		"bad..name" port 70000;
		"ns.example.net";
		"ns2.example.net" port 65536;
	};
};
)",
	     RESULT_FAILURE,
	     {E(4, "bad name 'bad..name'"), E(4, "port '70000' out of range"),
	      E(6, "port '65536' out of range")}},
	    {"with views: the global list once, each view's own once",
	     R"(
options {
	dual-stack-servers port 65536 { 192.0.2.1; };
};
view "a" {
	dual-stack-servers { "bad..a"; };
};
view "b" {
};
)",
	     RESULT_FAILURE,
	     {E(3, "port '65536' out of range"), E(6, "bad name 'bad..a'")}},
	});
}

} // namespace
