// UTF-8 sequences as the JSON writers take them: the valid ones by their
// length, everything else (stray continuation bytes, overlong forms,
// surrogates, code points beyond U+10FFFF, cut-off sequences) as 0.
#include <cstring>

#include <gtest/gtest.h>

#include <oru/utf8.h>

namespace {

struct utf8_case {
	const char *bytes;
	size_t avail; // 0: the whole text
	size_t length;
};

TEST(Utf8, SequenceLengths) {
	const utf8_case cases[] = {
	    {"a", 0, 1},
	    {"\x7f", 0, 1},
	    {"\xc2\x80", 0, 2},         // U+0080, the first of two bytes
	    {"\xdf\xbf", 0, 2},         // U+07FF
	    {"\xe0\xa0\x80", 0, 3},     // U+0800
	    {"\xed\x9f\xbf", 0, 3},     // U+D7FF, just below the surrogates
	    {"\xee\x80\x80", 0, 3},     // U+E000, just above them
	    {"\xef\xbf\xbd", 0, 3},     // U+FFFD
	    {"\xf0\x90\x80\x80", 0, 4}, // U+10000
	    {"\xf4\x8f\xbf\xbf", 0, 4}, // U+10FFFF, the last
	    {"\x80", 0, 0},             // a continuation byte alone
	    {"\xbf", 0, 0},
	    {"\xc0\x80", 0, 0},         // overlong NUL
	    {"\xc1\xbf", 0, 0},         // overlong
	    {"\xe0\x9f\xbf", 0, 0},     // overlong three bytes
	    {"\xf0\x8f\xbf\xbf", 0, 0}, // overlong four bytes
	    {"\xed\xa0\x80", 0, 0},     // U+D800
	    {"\xed\xbf\xbf", 0, 0},     // U+DFFF
	    {"\xf4\x90\x80\x80", 0, 0}, // U+110000
	    {"\xf5\x80\x80\x80", 0, 0}, // no such lead byte
	    {"\xff", 0, 0},
	    {"\xc3", 0, 0}, // cut off by the end of the text
	    {"\xe2\x82", 0, 0},
	    {"\xe2\x82"
	     "a",
	     0, 0},             // a continuation byte missing
	    {"\xc3\xa9", 1, 0}, // valid, but only one byte may be read
	    {"\xf0\x9f\x98\x80", 3, 0},
	    {"\xf0\x9f\x98\x80", 4, 4},
	};
	for (const utf8_case &c : cases) {
		size_t avail = c.avail != 0 ? c.avail : std::strlen(c.bytes);
		EXPECT_EQ(oru_utf8_length(reinterpret_cast<const unsigned char *>(c.bytes), avail),
		          c.length)
		    << testing::PrintToString(c.bytes) << " with " << avail << " bytes";
	}
}

} // namespace
