// Entries of trusted-keys and managed-keys: the name, the numbers' ranges,
// the initialization method, the key data and the weak-exponent warning.
#include <gtest/gtest.h>

#include "capture.h"

namespace {

using namespace tolm9test;

using Case = tolm9test::CheckCase;

std::string trusted(const std::string &fields) {
	return "trusted-keys { " + fields + "; };";
}
// Entries here have one more field than trusted ones: the initialization method, between the name
// and the flags.
std::string managed(const std::string &fields) {
	return "managed-keys { " + fields + "; };";
}

// The inner quotes belong to the configuration text, where key data is a quoted string.
const char *const kData = "\"AwEAAQ==\""; // exponent length 3: 65537

// The limits are 65535 for flags and 255 for protocol and algorithm; each is tried at the limit
// and one past it. Exceeding one is logged as a warning, yet the result is RESULT_FAILURE, so the
// level of a message does not tell the result. A failing field does not stop the others: the name
// comes first, then the numbers, then the method. The newline at the end of the range messages is
// part of the text compared.
TEST(TrustAnchor, Ranges) {
	tolm9test::expect_check_cases({
	    {"largest values",
	     trusted(std::string("\"example.\" 65535 255 255 ") + kData),
	     {},
	     RESULT_SUCCESS},
	    {"flags too big",
	     trusted(std::string("\"example.\" 65536 3 8 ") + kData),
	     {W(1, "flags too big: 65536\n")},
	     RESULT_FAILURE},
	    {"protocol too big",
	     trusted(std::string("\"example.\" 257 256 8 ") + kData),
	     {W(1, "protocol too big: 256\n")},
	     RESULT_FAILURE},
	    {"algorithm too big",
	     trusted(std::string("\"example.\" 257 3 256 ") + kData),
	     {W(1, "algorithm too big: 256\n")},
	     RESULT_FAILURE},
	    {"all of them, in order",
	     managed(std::string("\"a..b\" bogus 65536 256 4294967295 ") + kData),
	     {W(1, std::string("bad key name: ") + oru_result_totext(RESULT_EMPTYLABEL) + "\n"),
	      W(1, "flags too big: 65536\n"), W(1, "protocol too big: 256\n"),
	      W(1, "algorithm too big: 4294967295\n"),
	      E(1, "managed key 'a..b': invalid initialization method 'bogus'")},
	     RESULT_FAILURE},
	    {"every entry of every statement",
	     "trusted-keys {\n  \"a.\" 65536 3 8 " + std::string(kData) + ";\n  \"b.\" 257 3 8 " +
	         kData + ";\n};\ntrusted-keys { \"c.\" 257 300 8 " + kData + "; };",
	     {W(2, "flags too big: 65536\n"), W(5, "protocol too big: 300\n")},
	     RESULT_FAILURE},
	});
}

// The method is compared without regard to case, and any other word is an error that fails the
// check. The message quotes both the key name and the method as written.
TEST(TrustAnchor, InitializationMethod) {
	tolm9test::expect_check_cases({
	    {"initial-key",
	     managed(std::string("\"example.\" initial-key 257 3 8 ") + kData),
	     {},
	     RESULT_SUCCESS},
	    {"in capitals",
	     managed(std::string("\"example.\" INITIAL-KEY 257 3 8 ") + kData),
	     {},
	     RESULT_SUCCESS},
	    {"another method",
	     managed(std::string("\"example.\" static-key 257 3 8 ") + kData),
	     {E(1, "managed key 'example.': invalid initialization method 'static-key'")},
	     RESULT_FAILURE},
	});
}

// The limit is 4096 decoded bytes. Undecodable data yields the decoder's text without a key name,
// but the warning about the key's name is still given before it. That case uses algorithm 5, whose
// exponent is otherwise examined, and expects no exponent warning.
TEST(TrustAnchor, KeyData) {
	// 1365 groups of four decode to 4095 bytes; "AA==" adds one, "AAA=" two.
	const std::string fits = std::string(1365 * 4, 'A') + "AA==";
	// As long as 'fits' in characters (5464), but 4095 + 2 = 4097 bytes once decoded, so only a
	// limit on the decoded size can tell the two apart.
	const std::string too_long = std::string(1365 * 4, 'A') + "AAA=";
	tolm9test::expect_check_cases({
	    {"not base64: only the decoder's text",
	     trusted("\"a..b\" 257 3 5 \"not*base64\""),
	     {W(1, std::string("bad key name: ") + oru_result_totext(RESULT_EMPTYLABEL) + "\n"),
	      E(1, oru_result_totext(RESULT_BADBASE64))},
	     RESULT_FAILURE},
	    {"4096 bytes", trusted("\"example.\" 257 3 8 \"" + fits + "\""), {}, RESULT_SUCCESS},
	    {"4097 bytes",
	     trusted("\"example.\" 257 3 8 \"" + too_long + "\""),
	     {E(1, oru_result_totext(RESULT_NOSPACE))},
	     RESULT_FAILURE},
	});
}

// A weak exponent only warns: the result stays RESULT_SUCCESS unless another field fails, and such
// a failure does not suppress the warning. It is given for algorithms 1 and 5 but not for 8 with
// the same data. The last case has the length byte and no exponent after it, which must not be
// taken for a weak one.
TEST(TrustAnchor, WeakExponent) {
	const char *weak = "\"AQOq\""; // exponent length 1, exponent 3
	tolm9test::expect_check_cases({
	    {"RSA/SHA-1, trusted",
	     trusted(std::string("\"example.\" 257 3 5 ") + weak),
	     {W(1, "trusted key 'example.' has a weak exponent")},
	     RESULT_SUCCESS},
	    {"RSA/MD5, managed",
	     managed(std::string("\"example.\" initial-key 257 3 1 ") + weak),
	     {W(1, "managed key 'example.' has a weak exponent")},
	     RESULT_SUCCESS},
	    {"a weak key that also fails",
	     trusted(std::string("\"example.\" 65536 3 5 ") + weak),
	     {W(1, "flags too big: 65536\n"), W(1, "trusted key 'example.' has a weak exponent")},
	     RESULT_FAILURE},
	    {"another algorithm",
	     trusted(std::string("\"example.\" 257 3 8 ") + weak),
	     {},
	     RESULT_SUCCESS},
	    {"a three-byte exponent",
	     trusted(std::string("\"example.\" 257 3 5 ") + kData),
	     {},
	     RESULT_SUCCESS},
	    {"a single byte 1", trusted("\"example.\" 257 3 5 \"AQ==\""), {}, RESULT_SUCCESS},
	});
}

} // namespace
