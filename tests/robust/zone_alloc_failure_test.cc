// Allocation-failure sweep over the zone-file check: a zone that takes every
// path that allocates (includes, $GENERATE, CRLF, a relative $ORIGIN,
// generic syntax, nodes, targets, messages) is checked with each allocation
// failing in turn, once alone and once with every later one; every run
// must end without a crash, with every block released and with
// RESULT_NOMEMORY.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>

#include <string>

#include <oru/mem.h>
#include <oru/mem_internal.h>
#include <tolm9/zone.h>

#include "capture.h"

namespace {

// The first two lines end in CRLF and the rest in LF. "bad A 192.0.2" is one octet short and
// read_hosts refuses missing.db, so even a run with no failed allocation reports messages and ends
// in RESULT_FAILURE, which the sweep can tell from RESULT_NOMEMORY.
const std::string kZone = "$TTL 3600\r\n"
                          "@ SOA ns1 hostmaster 1 7200 3600 1209600 300\r\n"
                          "@ NS ns1\n"
                          "@ MX 10 mail\n"
                          "mail CNAME ns1\n"
                          "www 60 A 192.0.2.1\n"
                          "www 120 TXT \"x\"\n"
                          "www 300 TXT \"y\"\n"
                          "x TYPE65280 \\# 0\n"
                          "y CLASS1 A 192.0.2.9\n"
                          "sub NS ns.sub\n"
                          "deep.sub TXT \"occluded\"\n"
                          "$GENERATE 1-40 h$ A 192.0.2.$\n"
                          "$INCLUDE hosts.db\n"
                          "$INCLUDE missing.db\n"
                          "$ORIGIN rel\n"
                          "ns1 A 192.0.2.1\n"
                          "bad A 192.0.2\n";
const std::string kHosts = "ns1 A 192.0.2.1\nns.sub A 192.0.2.2\n";

// Serves the includes from memory: hosts.db points straight into kHosts, which outlives every run,
// so there is nothing to free. Another name, such as missing.db, gives ENOENT.
int read_hosts(void *, const char *path, const char **textp, size_t *lengthp) {
	if (std::string(path) != "hosts.db") return ENOENT;
	*textp = kHosts.data();
	*lengthp = kHosts.size();
	return 0;
}

struct ZoneRun {
	oru_result result = RESULT_SUCCESS;
	size_t allocations = 0;
	size_t outstanding = 0;
};

// Each run has its own memory context, so counts start afresh and 'fail_at' means the same
// allocation each time; 0 makes none fail.
ZoneRun run_zone(oru_log *log, size_t fail_at, bool sticky) {
	ZoneRun run;
	oru_mem *mem = nullptr;
	if (oru_mem_create(&mem) != RESULT_SUCCESS) {
		ADD_FAILURE() << "oru_mem_create failed";
		return run;
	}
	oru_mem_failafter(mem, fail_at, sticky ? 1 : 0);
	run.result = tolm9_check_zonefile(kZone.data(), kZone.size(), "test.db", "example.com",
	                                  "IN", read_hosts, nullptr, log, mem);
	run.allocations = oru_mem_allocations(mem);
	oru_mem_failafter(mem, 0, 0);
	// Must come after the check has returned and before the context is destroyed: what is still
	// counted here was left behind by the check.
	run.outstanding = oru_mem_outstanding(mem);
	oru_mem_destroy(&mem);
	return run;
}

class ZoneAllocFailureSweep : public ::testing::TestWithParam<bool> {};

TEST_P(ZoneAllocFailureSweep, EveryAllocationFailsInTurn) {
	const bool sticky = GetParam();
	ZoneRun base;
	{
		tolm9test::Capture cap;
		base = run_zone(cap.log(), 0, false);
		EXPECT_FALSE(cap.messages.empty());
	}
	ASSERT_EQ(base.result, RESULT_FAILURE);
	// The sweep is only as long as this count, so a tiny one would let the test pass having tried
	// almost nothing.
	ASSERT_GT(base.allocations, 10u);
	// Goes one past the count: with 40 allocations n runs from 1 to 41, and run 41, where no
	// allocation is left to fail, must end like the base run.
	for (size_t n = 1; n <= base.allocations + 1; n++) {
		SCOPED_TRACE("allocation " + std::to_string(n) +
		             (sticky ? " and later" : " alone"));
		tolm9test::Capture cap;
		ZoneRun run = run_zone(cap.log(), n, sticky);
		EXPECT_EQ(run.outstanding, 0u);
		if (n <= base.allocations)
			EXPECT_EQ(run.result, RESULT_NOMEMORY) << "a failed allocation was hidden";
		else
			EXPECT_EQ(run.result, base.result);
		// The EXPECTs above don't stop the test, so this ends the sweep at the first n that fails.
		if (::testing::Test::HasFailure()) break;
	}
	std::printf("allocations: %zu in the zone-file check\n", base.allocations);
}

INSTANTIATE_TEST_SUITE_P(Robust, ZoneAllocFailureSweep, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
	                         return info.param ? std::string("Sticky") : std::string("Single");
                         });

} // namespace
