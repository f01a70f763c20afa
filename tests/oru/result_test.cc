// Result texts: fixed numbers keep their values, every code has its own text.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <oru/result.h>

namespace {

// Pins the numeric values of some result codes and the texts that oru_result_totext gives for
// them.
TEST(ResultTest, FixedNumbers) {
	EXPECT_EQ(0u, RESULT_SUCCESS);
	EXPECT_EQ(1u, RESULT_NOMEMORY);
	EXPECT_EQ(18u, RESULT_EXISTS);
	EXPECT_EQ(19u, RESULT_NOSPACE);
	EXPECT_EQ(23u, RESULT_NOTFOUND);
	EXPECT_EQ(25u, RESULT_FAILURE);
	EXPECT_EQ(41u, RESULT_RANGE);
	EXPECT_EQ(48u, RESULT_FAMILYUNAVAILABLE);
}

TEST(ResultTest, KnownTexts) {
	// The last two rows are out of bounds: RESULT_LAST itself already counts as unknown, and
	// 4000000000 does not fit a signed 32-bit int, so the lookup must compare without a sign.
	const struct {
		oru_result code;
		const char *text;
	} cases[] = {
	    {RESULT_SUCCESS, "success"},
	    {RESULT_NOMEMORY, "out of memory"},
	    {RESULT_EXISTS, "exists"},
	    {RESULT_NOSPACE, "ran out of space"},
	    {RESULT_NOTFOUND, "not found"},
	    {RESULT_FAILURE, "failure"},
	    {RESULT_RANGE, "out of range"},
	    {RESULT_FAMILYUNAVAILABLE, "address family not available"},
	    {RESULT_BADBASE64, "bad base64 encoding"},
	    {RESULT_LABELTOOLONG, "label too long"},
	    {RESULT_LAST, "unknown result code"},
	    {4000000000u, "unknown result code"},
	};
	for (const auto &c : cases)
		EXPECT_STREQ(c.text, oru_result_totext(c.code)) << c.code;
}

// Every code below RESULT_LAST that the header lists has a distinct text.
TEST(ResultTest, ListedCodesHaveDistinctTexts) {
	// The list is kept by hand; a code added to the header is checked here only once it is
	// entered.
	const oru_result listed[] = {
	    RESULT_SUCCESS,
	    RESULT_NOMEMORY,
	    RESULT_IOERROR,
	    RESULT_FILENOTFOUND,
	    RESULT_NOPERM,
	    RESULT_INVALIDFILE,
	    RESULT_UNEXPECTEDEND,
	    RESULT_UNEXPECTEDTOKEN,
	    RESULT_BADNUMBER,
	    RESULT_BADBASE64,
	    RESULT_BADESCAPE,
	    RESULT_EMPTYLABEL,
	    RESULT_LABELTOOLONG,
	    RESULT_NAMETOOLONG,
	    RESULT_BADDOTTEDQUAD,
	    RESULT_BADADDRESSFORM,
	    RESULT_SYNTAX,
	    RESULT_TOODEEP,
	    RESULT_EXISTS,
	    RESULT_NOSPACE,
	    RESULT_CYCLE,
	    RESULT_BADNETADDR,
	    RESULT_NOTIMPLEMENTED,
	    RESULT_NOTFOUND,
	    RESULT_UNKNOWN,
	    RESULT_FAILURE,
	    RESULT_BADSCOPE,
	    RESULT_RANGE,
	    RESULT_FAMILYUNAVAILABLE,
	};
	// Holding std::string makes the set compare characters; a set of const char pointers would
	// accept two equal texts stored at different addresses.
	std::set<std::string> seen;
	for (oru_result r : listed) {
		std::string text = oru_result_totext(r);
		// This catches a listed code that has no text of its own and falls back to the unknown
		// one.
		EXPECT_NE("unknown result code", text) << r;
		// insert returns a pair whose second member is false when the text was already present,
		// which means two codes share it.
		EXPECT_TRUE(seen.insert(text).second) << "duplicate text: " << text;
	}
	// Unlisted numbers in the range are not silently given a listed text.
	EXPECT_STREQ("unknown result code", oru_result_totext(30));
}

} // namespace
