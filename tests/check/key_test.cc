// One key statement: both clauses present, a secret that decodes, an HMAC
// algorithm name and its optional digest length.
#include <gtest/gtest.h>

#include <tolm9/check.h>

#include "capture.h"

namespace {

using namespace tolm9test;

// Pins how tolm9_check_key judges a single key statement, by the messages it logs and the code it
// returns. check_key parses a text and hands its first key to the check, and key_text builds the
// usual text with each clause on a fixed line, so that a message's line number shows which clause
// it blames. Two tests vary only the algorithm word; the third varies the secret and leaves
// clauses out, which also fixes the order of the steps.
struct Result {
	std::vector<Message> messages;
	oru_result result;
};

// Checks the first key statement of 'text' with tolm9_check_key.
Result check_key(const std::string &text) {
	Capture cap;
	Result out{{}, RESULT_SUCCESS};
	cfg_obj *tree = cap.parse(text);
	if (tree == nullptr) return out;
	const cfg_obj *keys = nullptr;
	// EXPECT, not ASSERT: the fatal form holds a plain return, which does not compile in a
	// function that returns a value.
	EXPECT_EQ(cfg_map_get(tree, "key", &keys), RESULT_SUCCESS);
	out.result = tolm9_check_key(cfg_listelt_value(cfg_list_first(keys)), cap.log());
	cfg_obj_destroy(&tree);
	// Copied out because the capture ends with this call.
	out.messages = cap.messages;
	return out;
}

// Line 1 the key, line 2 the algorithm, line 3 the secret.
std::string key_text(const std::string &algorithm, const std::string &secret = "c2VjcmV0") {
	// The default secret decodes, and the secret is judged before the algorithm, so with it the
	// outcome depends on the algorithm word alone.
	return "key \"k\" {\n  algorithm " + algorithm + ";\n  secret \"" + secret + "\";\n};\n";
}

struct Case {
	// Placed in the key text as it stands, and also used as the trace name of the row.
	std::string algorithm;
	std::vector<Message> messages;
	oru_result result;
};

// Names match whole and without regard to case: one digit too many (hmac-sha2561) or a missing
// size (hmac-sha) is unknown. The long hmac-md5 name may end in a dot but takes no digest length,
// whereas the short name with a dot is unknown.
TEST(Key, Algorithms) {
	// The message repeats the whole word as written, including a length suffix the name does not
	// allow.
	auto unknown_msg = [](const std::string &name) {
		return E(2, "unknown algorithm '" + name + "'");
	};
	const Case cases[] = {
	    {"hmac-md5", {}, RESULT_SUCCESS},
	    {"hmac-sha1", {}, RESULT_SUCCESS},
	    {"hmac-sha224", {}, RESULT_SUCCESS},
	    {"hmac-sha256", {}, RESULT_SUCCESS},
	    {"HMAC-SHA256", {}, RESULT_SUCCESS},
	    {"hmac-sha384", {}, RESULT_SUCCESS},
	    {"hmac-sha512", {}, RESULT_SUCCESS},
	    {"hmac-md5.sig-alg.reg.int", {}, RESULT_SUCCESS},
	    {"hmac-md5.sig-alg.reg.int.", {}, RESULT_SUCCESS},
	    {"HMAC-MD5.SIG-ALG.REG.INT", {}, RESULT_SUCCESS},
	    {"hmac-md5.sig-alg.reg.int-128",
	     {unknown_msg("hmac-md5.sig-alg.reg.int-128")},
	     RESULT_NOTFOUND},
	    {"hmac-md5.sig-alg.reg.int.-128",
	     {unknown_msg("hmac-md5.sig-alg.reg.int.-128")},
	     RESULT_NOTFOUND},
	    {"hmac-sha2561", {unknown_msg("hmac-sha2561")}, RESULT_NOTFOUND},
	    {"hmac-sha", {unknown_msg("hmac-sha")}, RESULT_NOTFOUND},
	    {"hmac-md5.", {unknown_msg("hmac-md5.")}, RESULT_NOTFOUND},
	    {"rsa", {unknown_msg("rsa")}, RESULT_NOTFOUND},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.algorithm);
		Result r = check_key(key_text(c.algorithm));
		EXPECT_EQ(r.messages, c.messages);
		EXPECT_EQ(r.result, c.result);
	}
}

// The order of the tests shows in values that break two rules: 257 for hmac-sha256 is only too
// large, and 100 is only not a multiple of 8 although it is also below 128. A length below half
// the digest is merely warned about. For hmac-md5 the quiet range starts at 80, not at the half,
// 64, which the message names.
TEST(Key, DigestBits) {
	// Both bounds are printed, but only passing the upper one is this error: hmac-sha256-264 logs
	// [128..256], while 120 gets the warning instead.
	auto too_large = [](unsigned half, unsigned size) {
		return E(2, "key 'k' digest-bits too large [" + std::to_string(half) + ".." +
		                std::to_string(size) + "]");
	};
	// A warning, so the rows that expect it also expect RESULT_SUCCESS.
	auto too_small = [](unsigned half) {
		return W(2, "key 'k' digest-bits too small [<" + std::to_string(half) + "]");
	};
	const Message not_multiple = E(2, "key 'k' digest-bits not multiple of 8");
	// For an empty number or trailing characters. A number that is merely huge, such as
	// 99999999999, is reported as too large with RESULT_RANGE instead.
	const Message unparsable = E(2, "key 'k': unable to parse digest-bits");
	const Case cases[] = {
	    {"hmac-sha256-", {unparsable}, RESULT_BADNUMBER},
	    {"hmac-sha256-12x", {unparsable}, RESULT_BADNUMBER},
	    {"hmac-sha256-65536", {too_large(128, 256)}, RESULT_RANGE},
	    {"hmac-sha256-99999999999", {too_large(128, 256)}, RESULT_RANGE},
	    {"hmac-sha256-264", {too_large(128, 256)}, RESULT_RANGE},
	    {"hmac-sha256-100", {not_multiple}, RESULT_RANGE},
	    {"hmac-sha256-257", {too_large(128, 256)}, RESULT_RANGE},
	    {"hmac-sha256-120", {too_small(128)}, RESULT_SUCCESS},
	    {"hmac-sha256-128", {}, RESULT_SUCCESS},
	    {"hmac-sha256-256", {}, RESULT_SUCCESS},
	    {"hmac-sha256-0", {too_small(128)}, RESULT_SUCCESS},
	    {"hmac-md5-72", {too_small(64)}, RESULT_SUCCESS},
	    {"hmac-md5-64", {too_small(64)}, RESULT_SUCCESS},
	    {"hmac-md5-80", {}, RESULT_SUCCESS},
	    {"hmac-md5-128", {}, RESULT_SUCCESS},
	    {"hmac-md5-136", {too_large(64, 128)}, RESULT_RANGE},
	    {"hmac-sha1-72", {too_small(80)}, RESULT_SUCCESS},
	    {"hmac-sha1-80", {}, RESULT_SUCCESS},
	    {"hmac-sha1-168", {too_large(80, 160)}, RESULT_RANGE},
	    {"hmac-sha224-104", {too_small(112)}, RESULT_SUCCESS},
	    {"hmac-sha224-112", {}, RESULT_SUCCESS},
	    {"hmac-sha384-184", {too_small(192)}, RESULT_SUCCESS},
	    {"hmac-sha384-384", {}, RESULT_SUCCESS},
	    {"hmac-sha512-248", {too_small(256)}, RESULT_SUCCESS},
	    {"hmac-sha512-512", {}, RESULT_SUCCESS},
	    {"hmac-sha512-520", {too_large(256, 512)}, RESULT_RANGE},
	    {"HMAC-SHA512-256", {}, RESULT_SUCCESS},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.algorithm);
		Result r = check_key(key_text(c.algorithm));
		EXPECT_EQ(r.messages, c.messages);
		EXPECT_EQ(r.result, c.result);
	}
}

// Each step ends the check when it fails: first both clauses, then the secret, then the algorithm.
// Two rows use the algorithm bogus on purpose; a second message about it would mean that the order
// had changed.
TEST(Key, ClausesAndSecret) {
	// 341 groups of four decode to 1023 bytes; "AA==" adds one, "AAA=" two.
	const std::string exact = std::string(341 * 4, 'A') + "AA==";
	// 1023 + 2 = 1025 decoded bytes, in a text exactly as long as the accepted one (1368
	// characters), so the limit must be on decoded bytes and not on text length.
	const std::string one_more = std::string(341 * 4, 'A') + "AAA=";
	struct Row {
		const char *name;
		std::string text;
		std::vector<Message> messages;
		oru_result result;
	};
	const Row rows[] = {
	    {"no secret: the algorithm is not examined",
	     "key \"k\" {\n  algorithm bogus;\n};",
	     {E(1, "key 'k' must have both 'secret' and 'algorithm' defined")},
	     RESULT_FAILURE},
	    {"no algorithm",
	     "key \"k\" {\n  secret \"c2VjcmV0\";\n};",
	     {E(1, "key 'k' must have both 'secret' and 'algorithm' defined")},
	     RESULT_FAILURE},
	    {"neither",
	     "key \"k\" { };",
	     {E(1, "key 'k' must have both 'secret' and 'algorithm' defined")},
	     RESULT_FAILURE},
	    {"a secret that is not base64: the algorithm is not examined",
	     key_text("bogus", "not*base64"),
	     {E(3, std::string("bad secret '") + oru_result_totext(RESULT_BADBASE64) + "'")},
	     RESULT_BADBASE64},
	    {"a secret of exactly 1024 bytes", key_text("hmac-sha256", exact), {}, RESULT_SUCCESS},
	    {"a secret of 1025 bytes",
	     key_text("hmac-sha256", one_more),
	     {E(3, std::string("bad secret '") + oru_result_totext(RESULT_NOSPACE) + "'")},
	     RESULT_NOSPACE},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		Result r = check_key(row.text);
		EXPECT_EQ(r.messages, row.messages);
		EXPECT_EQ(r.result, row.result);
	}
}

} // namespace
