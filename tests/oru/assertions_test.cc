// Fatal reports: the exact text on standard error, then the process stops.
#include <gtest/gtest.h>

#include <oru/assertions.h>

namespace {

// Runs each fatal reporter in a child process and, in the first two tests, matches standard error
// against a pattern anchored at both ends, so stray text around the report fails too.
TEST(AssertionsDeathTest, Kinds) {
	const struct {
		oru_assertiontype type;
		const char *text;
	} cases[] = {
	    {oru_assertiontype_require, "^check:12: REQUIRE\\(a != b\\) failed\n$"},
	    {oru_assertiontype_ensure, "^check:12: ENSURE\\(a != b\\) failed\n$"},
	    {oru_assertiontype_insist, "^check:12: INSIST\\(a != b\\) failed\n$"},
	    {oru_assertiontype_invariant, "^check:12: INVARIANT\\(a != b\\) failed\n$"},
	};
	for (const auto &c : cases)
		EXPECT_DEATH(oru_assertion_failed("check", 12, c.type, "a != b"), c.text);
}

TEST(AssertionsDeathTest, RuntimeCheck) {
	EXPECT_DEATH(oru_error_runtimecheck("getaddresses", 230, "addrsize > 0"),
	             "^getaddresses:230: fatal error: RUNTIME_CHECK\\(addrsize > 0\\) failed\n$");
}

// The pattern is empty because only the manner of death counts: EXPECT_DEATH would also accept a
// plain nonzero exit.
TEST(AssertionsDeathTest, EndsInAbort) {
	EXPECT_EXIT(oru_error_runtimecheck("f", 1, "x"), ::testing::KilledBySignal(SIGABRT), "");
}

} // namespace
