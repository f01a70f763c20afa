// Whole-text number parsing.
#include <gtest/gtest.h>

#include <oru/parse.h>

namespace {

// Runs tables of texts through the 16-bit and 32-bit parsers and checks the result code and the
// output variable together, so a refused text must also leave the caller's number alone.
TEST(ParseTest, Uint16) {
	const struct {
		const char *text;
		int base;
		oru_result result;
		uint16_t value;
	} cases[] = {
	    {"0", 10, RESULT_SUCCESS, 0},
	    {"512", 10, RESULT_SUCCESS, 512},
	    {"00065535", 10, RESULT_SUCCESS, 65535},
	    {"65536", 10, RESULT_RANGE, 0},
	    {"99999999999999999999999999", 10, RESULT_RANGE, 0},
	    {"", 10, RESULT_BADNUMBER, 0},
	    {"-1", 10, RESULT_BADNUMBER, 0},
	    {"+1", 10, RESULT_BADNUMBER, 0},
	    {" 1", 10, RESULT_BADNUMBER, 0},
	    {"1 ", 10, RESULT_BADNUMBER, 0},
	    {"12a", 10, RESULT_BADNUMBER, 0},
	    {"99999999x", 10, RESULT_BADNUMBER, 0},
	    {"ff", 16, RESULT_SUCCESS, 255},
	    {"FFFF", 16, RESULT_SUCCESS, 65535},
	    {"10000", 16, RESULT_RANGE, 0},
	    {"102", 2, RESULT_BADNUMBER, 0},
	    {"1", 1, RESULT_BADNUMBER, 0},
	    {"1", 37, RESULT_BADNUMBER, 0},
	};
	for (const auto &c : cases) {
		// The preset 7 is not the value of any successful row, so it shows whether the parser
		// wrote to v.
		uint16_t v = 7;
		EXPECT_EQ(c.result, oru_parse_uint16(&v, c.text, c.base)) << c.text;
		EXPECT_EQ(c.result == RESULT_SUCCESS ? c.value : 7, v) << c.text;
	}
}

TEST(ParseTest, Uint32) {
	const struct {
		const char *text;
		oru_result result;
		uint32_t value;
	} cases[] = {
	    {"4294967295", RESULT_SUCCESS, 4294967295u},
	    {"4294967296", RESULT_RANGE, 0},
	    {"18446744073709551617", RESULT_RANGE, 0},
	    {"", RESULT_BADNUMBER, 0},
	    {"0x10", RESULT_BADNUMBER, 0},
	};
	// 18446744073709551617 is 2^64 + 1, which would wrap to 1 in a 64-bit accumulator, so overflow
	// has to be caught while digits are being added.
	for (const auto &c : cases) {
		uint32_t v = 7;
		EXPECT_EQ(c.result, oru_parse_uint32(&v, c.text, 10)) << c.text;
		EXPECT_EQ(c.result == RESULT_SUCCESS ? c.value : 7, v) << c.text;
	}
}

} // namespace
