// Every allocation of a whole check failing in turn: never a crash, never a
// leak, and never a success when an allocation failed.
#include <gtest/gtest.h>

#include <oru/mem_internal.h>
#include <tolm9/check.h>

#include "capture.h"

namespace {

using namespace tolm9test;

// Valid, and touching every check: options, logging, controls, acl and kal,
// top-level and view keys, servers, trust anchors, views with zones of every
// type, ACL options, DNS64, RRset ordering and dual-stack servers.
const char kConfig[] = R"(
options {
  directory "/var/lib/morva";
  allow-query { internal; };
  recursion yes;
  dnssec-enable yes;
  dnssec-validation auto;
  dnssec-lookaside auto;
  dnssec-must-be-secure "secure.example" yes;
  dnssec-must-be-secure "other.example" no;
  disable-empty-zone "10.in-addr.arpa";
  filter-aaaa-on-v4 yes;
  filter-aaaa { 10.0.0.0/8; };
  rrset-order { class IN type A name "example.com" order cyclic; };
};
acl "internal" { 10.0.0.0/8; 192.168.0.0/16; !192.168.1.1; };
kal "keyed" { key "xfer"; };
key "ctl-key" { algorithm hmac-sha256; secret "c2VjcmV0"; };
key "xfer" { algorithm hmac-sha512-256; secret "c2VjcmV0c2VjcmV0"; };
logging {
  channel "main" { file "/var/log/named.log" versions 3 size 10m; severity info; };
  channel "quiet" { null; };
  category "default" { "main"; "default_syslog"; };
  category "lame-servers" { "quiet"; };
};
controls {
  inet 127.0.0.1 port 953 allow { 127.0.0.1; internal; } keys { "ctl-key"; };
  unix "/run/morva/ctl" perm 0600 owner 0 group 0 keys { "ctl-key"; };
};
masters "primaries" { 192.0.2.1; 192.0.2.2 key "xfer"; };
server 192.0.2.1 { keys "xfer"; };
server 2001:db8::1 { transfer-source-v6 2001:db8::2; };
trusted-keys { "example." 257 3 8 "AwEAAQ=="; };
managed-keys { "." initial-key 257 3 8 "AwEAAQ=="; };
view "inside" {
  match-clients { internal; };
  allow-recursion { internal; };
  key "view-key" { algorithm hmac-sha1; secret "c2VjcmV0"; };
  server 10.0.0.1 { keys "view-key"; };
  server 10.0.0.2 { keys "xfer"; };
  trusted-keys { "inside.example." 257 3 8 "AwEAAQ=="; };
  dns64 64:ff9b::/96 { clients { internal; }; exclude { ::ffff:0:0/96; }; };
  dual-stack-servers { "ns.example.net"; 192.0.2.9; };
  rrset-order { order random; };
  zone "example.com" { type master; file "example.com.db"; allow-update { key "xfer"; }; };
  zone "slave.example" { type slave; masters { "primaries"; }; file "slave.db"; };
  zone "stub.example" { type stub; masters { 192.0.2.1; }; };
  zone "static.example" {
    type static-stub;
    server-addresses { 192.0.2.10; };
    server-names { "ns.example.net"; };
  };
  zone "fwd.example" { type forward; forward only; forwarders { 192.0.2.53; }; };
  zone "." { type hint; file "root.hints"; };
  zone "delegated.example" { type delegation-only; };
  zone "." { type redirect; file "redirect.db"; };
};
view "outside" {
  match-clients { any; };
  recursion no;
  zone "example.com" { type master; file "external.db"; };
  zone "dyn.example" {
    type master;
    file "dyn.db";
    update-policy { grant "xfer" zonesub ANY; };
    auto-dnssec maintain;
  };
};
)";

// The parameter is the sticky argument handed to oru_mem_failafter, so the whole sweep runs once
// for each mode of failing that the memory context offers.
class AllocSweep : public testing::TestWithParam<int> {};

TEST_P(AllocSweep, EveryAllocationFailing) {
	const int sticky = GetParam();
	Capture cap; // its log's memory is its own, so only the check's allocations fail
	oru_mem *mem = nullptr;
	ASSERT_EQ(oru_mem_create(&mem), RESULT_SUCCESS);
	cfg_obj *tree = nullptr;
	// The length leaves out the terminating NUL of the array, so the parser is given the text of
	// the configuration and nothing after it.
	ASSERT_EQ(cfg_parse_buffer(kConfig, sizeof(kConfig) - 1, kTestFile, nullptr, cap.log(), mem,
	                           &tree),
	          RESULT_SUCCESS)
	    << testing::PrintToString(cap.messages);
	// The parsed tree lives in the same memory context as the check, so this baseline is not zero.
	// A run that leaks nothing comes back to exactly this figure.
	const size_t outstanding = oru_mem_outstanding(mem);

	// A clean run: success, and the number of allocations a run makes.
	size_t start = oru_mem_allocations(mem);
	// The clean run must also be silent. A warning here would mean that kConfig no longer passes
	// every check it reaches, and an error would leave the count of allocations below the full
	// number.
	EXPECT_EQ(tolm9_check_morvaconf(tree, cap.log(), mem), RESULT_SUCCESS);
	EXPECT_EQ(cap.messages, std::vector<Message>{});
	// The context's counter keeps running and already includes the parse, so the cost of one run
	// is the difference of two readings.
	const size_t allocations = oru_mem_allocations(mem) - start;
	// With a count of zero the loop below would make only its closing round, the one that expects
	// success, and would prove nothing about failures.
	EXPECT_GT(allocations, 0u);
	EXPECT_EQ(oru_mem_outstanding(mem), outstanding);

	// If the clean run made 200 allocations, n runs from 1 to 201: rounds 1 to 200 each lose an
	// allocation and must not succeed, and round 201 sets a failure that is not reached. That last
	// round shows that the count is stable and that earlier failures left nothing behind in the
	// tree.
	for (size_t n = 1; n <= allocations + 1; n++) {
		SCOPED_TRACE("allocation " + std::to_string(n) + " of " +
		             std::to_string(allocations) + " failing");
		cap.messages.clear();
		start = oru_mem_allocations(mem);
		oru_mem_failafter(mem, n, sticky);
		oru_result result = tolm9_check_morvaconf(tree, cap.log(), mem);
		// Failing is switched off before the next round. In the last round the failure set above
		// has not been used up and would otherwise still be pending.
		oru_mem_failafter(mem, 0, 0);
		EXPECT_EQ(oru_mem_outstanding(mem), outstanding);
		if (n <= allocations)
			EXPECT_NE(result, RESULT_SUCCESS);
		else // past the last allocation nothing fails
			EXPECT_EQ(result, RESULT_SUCCESS);
		// One broken round ends the sweep, since a leak would shift the outstanding count and make
		// the rounds after it fail too. Failures of the clean run count here as well, so then the
		// loop stops after its first round.
		if (HasFailure()) break;
	}

	// The tree goes before its context, whose destruction requires that no block is outstanding.
	// The zero expected next covers the blocks of the parse, which the baseline had allowed for.
	cfg_obj_destroy(&tree);
	EXPECT_EQ(oru_mem_outstanding(mem), 0u);
	oru_mem_destroy(&mem);
}

INSTANTIATE_TEST_SUITE_P(Modes, AllocSweep, testing::Values(1, 0),
                         [](const testing::TestParamInfo<int> &info) {
	                         // The names label the two parameter values in the test list: 1 runs
	                         // as Sticky and 0 as OneFailure.
	                         return info.param != 0 ? "Sticky" : "OneFailure";
                         });

} // namespace
