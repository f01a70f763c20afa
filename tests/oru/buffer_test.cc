// Buffers and their regions.
#include <cstring>

#include <gtest/gtest.h>

#include <oru/buffer.h>

namespace {

// Checks how a buffer splits its storage into a used part at the front and an available part
// behind it. Data is copied in or marked as used, and the regions then read back must point into
// the caller's own storage. Going past the end is a result code when copying but a fatal stop when
// adding.
TEST(BufferTest, UsedAndAvailableParts) {
	unsigned char storage[8];
	oru_buffer b;
	oru__buffer_init(&b, storage, sizeof(storage));
	EXPECT_EQ(8u, oru__buffer_availablelength(&b));
	EXPECT_EQ(RESULT_SUCCESS, oru__buffer_copyin(&b, "abc", 3));
	// 3 + 6 = 9 exceeds the 8 bytes, so nothing is copied; the 5 bytes after it fit exactly.
	EXPECT_EQ(RESULT_NOSPACE, oru__buffer_copyin(&b, "123456", 6));
	EXPECT_EQ(3u, b.used);
	EXPECT_EQ(RESULT_SUCCESS, oru__buffer_copyin(&b, "12345", 5));
	EXPECT_EQ(0u, oru__buffer_availablelength(&b));
	oru_region used, avail;
	oru__buffer_usedregion(&b, &used);
	oru__buffer_availableregion(&b, &avail);
	EXPECT_EQ(storage, used.base);
	EXPECT_EQ(8u, used.length);
	EXPECT_EQ(0, std::memcmp("abc12345", used.base, 8));
	EXPECT_EQ(storage + 8, avail.base);
	EXPECT_EQ(0u, avail.length);
}

TEST(BufferTest, WrapsATextForReading) {
	static const char text[] = "example.com";
	oru_buffer b;
	oru__buffer_init(&b, text, sizeof(text) - 1);
	oru__buffer_add(&b, sizeof(text) - 1);
	oru_region r;
	oru__buffer_usedregion(&b, &r);
	EXPECT_EQ(reinterpret_cast<const unsigned char *>(text), r.base);
	EXPECT_EQ(11u, r.length);
	EXPECT_EQ(0u, b.current);
}

TEST(BufferDeathTest, AddingBeyondTheStorageStops) {
	unsigned char storage[4];
	oru_buffer b;
	oru__buffer_init(&b, storage, sizeof(storage));
	EXPECT_DEATH(oru__buffer_add(&b, 5), "REQUIRE\\(b->used \\+ n <= b->length\\) failed");
}

} // namespace
