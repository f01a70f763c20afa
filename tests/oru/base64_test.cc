// Base64 decoding: white space, padding, room in the target, bad input.
#include <string>

#include <gtest/gtest.h>

#include <oru/base64.h>

namespace {

// Decodes Base64 texts into a small buffer and checks the result code, the bytes produced and how
// far the buffer was filled. The tests are tables of cases that all go through decode(), which
// builds a fresh buffer for each call, so no case sees what another left behind. Refused texts
// must leave the used count where it was.
struct decoded {
	oru_result result;
	std::string bytes;
	unsigned int used;
};

// already_used marks leading bytes as taken before decoding; the returned bytes start after them,
// while used still counts them. room must not exceed the 64 bytes of storage.
decoded decode(const char *text, unsigned int room, unsigned int already_used = 0) {
	unsigned char storage[64] = {};
	oru_buffer b;
	oru__buffer_init(&b, storage, room);
	oru__buffer_add(&b, already_used);
	oru_result r = oru_base64_decodestring(text, &b);
	return {
	    r, std::string(reinterpret_cast<char *>(storage) + already_used, b.used - already_used),
	    b.used};
}

TEST(Base64Test, Decodes) {
	const struct {
		const char *text;
		const char *bytes;
	} cases[] = {
	    {"", ""},
	    {"   \n\t ", ""},
	    {"TWFu", "Man"},
	    {"TWE=", "Ma"},
	    {"TQ==", "M"},
	    {"aGVsbG8gd29ybGQ=", "hello world"},
	    {"aGVs\nbG8g\r\nd29y bGQ=", "hello world"},
	    {" T W F u ", "Man"},
	    {"TQ= =", "M"},
	    {"TQ==\n", "M"},
	    {"+/+/", "\xfb\xff\xbf"},
	};
	for (const auto &c : cases) {
		decoded d = decode(c.text, 64);
		EXPECT_EQ(RESULT_SUCCESS, d.result) << c.text;
		EXPECT_EQ(c.bytes, d.bytes) << c.text;
	}
}

TEST(Base64Test, Refuses) {
	const struct {
		const char *text;
		oru_result result;
	} cases[] = {
	    {"TW!u", RESULT_BADBASE64},     {"TWFu-", RESULT_BADBASE64},
	    {"====", RESULT_BADBASE64},     {"T===", RESULT_BADBASE64},
	    {"TQ=u", RESULT_BADBASE64},     {"TQ==TWFu", RESULT_BADBASE64},
	    {"TWE=TQ==", RESULT_BADBASE64}, {"TQ===", RESULT_BADBASE64},
	    {"TWFu\v", RESULT_BADBASE64},   {"TWF", RESULT_UNEXPECTEDEND},
	    {"T", RESULT_UNEXPECTEDEND},    {"TQ=", RESULT_UNEXPECTEDEND},
	};
	for (const auto &c : cases) {
		decoded d = decode(c.text, 64);
		EXPECT_EQ(c.result, d.result) << c.text;
		EXPECT_EQ(0u, d.used)
		    << "failed decode must leave the buffer as it was: " << c.text;
	}
}

// "aGVsbG8gd29ybGQ=" is 11 bytes: room for exactly 11 works, 10 does not.
TEST(Base64Test, RoomInTheTarget) {
	// With 3 bytes already used, a room of 14 leaves exactly 11, while 13 leaves 10, so decoding
	// is refused and used stays 3.
	const struct {
		unsigned int room;
		unsigned int already_used;
		oru_result result;
		unsigned int used;
	} cases[] = {
	    {11, 0, RESULT_SUCCESS, 11}, {10, 0, RESULT_NOSPACE, 0}, {0, 0, RESULT_NOSPACE, 0},
	    {14, 3, RESULT_SUCCESS, 14}, {13, 3, RESULT_NOSPACE, 3},
	};
	for (const auto &c : cases) {
		decoded d = decode("aGVsbG8gd29ybGQ=", c.room, c.already_used);
		EXPECT_EQ(c.result, d.result) << c.room << "/" << c.already_used;
		EXPECT_EQ(c.used, d.used) << c.room << "/" << c.already_used;
		if (c.result == RESULT_SUCCESS) {
			EXPECT_EQ("hello world", d.bytes);
		}
	}
}

} // namespace
