// ASCII letter case: only A-Z change, and the word-at-a-time form agrees
// with the byte form for every byte in every position.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include <oru/ascii.h>

namespace {

TEST(Ascii, OnlyLettersChange) {
	for (unsigned int c = 0; c < 256; c++) {
		auto b = static_cast<unsigned char>(c);
		unsigned char lower = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : b;
		unsigned char upper = c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : b;
		EXPECT_EQ(oru_ascii_lower(b), lower) << c;
		EXPECT_EQ(oru_ascii_upper(b), upper) << c;
	}
}

TEST(Ascii, EightBytesAtOnceAsOneByOne) {
	// Each byte value at each position, beside neighbours that sit on the
	// edges of the letter range, so a carry between bytes would show.
	const unsigned char neighbours[] = {'@', 'A', 'Z', '[', 0x7f, 0x80, 0xc1, 0xff};
	for (unsigned int pos = 0; pos < 8; pos++)
		for (unsigned int c = 0; c < 256; c++) {
			unsigned char bytes[8];
			for (unsigned int i = 0; i < 8; i++)
				bytes[i] = neighbours[(i + c) % 8];
			bytes[pos] = static_cast<unsigned char>(c);
			unsigned char expected[8];
			for (unsigned int i = 0; i < 8; i++)
				expected[i] = oru_ascii_lower(bytes[i]);
			uint64_t w = 0, want = 0;
			std::memcpy(&w, bytes, 8);
			std::memcpy(&want, expected, 8);
			EXPECT_EQ(oru_ascii_lower8(w), want) << "byte " << c << " at " << pos;
		}
}

TEST(Ascii, SameWithoutRegardToCase) {
	struct Case {
		const char *a, *b;
		bool same;
	} cases[] = {
	    {"", "", true},
	    {"any", "ANY", true},
	    {"LocalHost", "localhost", true},
	    {"any", "an", false},
	    {"an", "any", false},
	    {"a@", "a`", false},
	    {"\xc3\xa9", "\xc3\x89", false}, // beyond ASCII nothing folds
	};
	for (const Case &c : cases) {
		EXPECT_EQ(oru_ascii_same(c.a, c.b), c.same) << c.a << " " << c.b;
		size_t n = std::strlen(c.a);
		if (n == std::strlen(c.b)) {
			EXPECT_EQ(oru_ascii_same_n(c.a, c.b, n), c.same) << c.a;
		}
	}
	EXPECT_TRUE(oru_ascii_same_n("ABCx", "abcy", 3));
}

} // namespace
