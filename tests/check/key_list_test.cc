// A scope's key statements: names that are domain names, defined once
// (compared as parsed names), each passing the key check; the key-name
// table the server check reads.
#include <gtest/gtest.h>

#include "capture.h"
#include "check/internal.h"

namespace {

using namespace tolm9test;

// Feeds small configurations to verify_key_list and compares the logged messages and the returned
// code with an expected row. expect_cases takes one Case at a time: it parses the text, picks out
// the top-level keys, hands them to the check with an empty name table, and then sends the same
// text through expect_whole_check unless another file name was passed. The last test does without
// that runner, because it has to look into the table after the check has filled it.
struct Case {
	const char *name;
	const char *config;
	// Compared in logging order; an empty list demands that nothing is logged.
	std::vector<Message> messages;
	oru_result result; // of verify_key_list on the top-level keys
};

// Runs the key list check on the top-level keys with a fresh table, and the
// whole check, which must report the same messages.
void expect_cases(const std::vector<Case> &cases, const char *file = kTestFile) {
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Capture cap;
		cfg_obj *tree = cap.parse(c.config, file);
		// A fatal assertion returns from this helper, so a text that does not parse also skips the
		// rows after it.
		ASSERT_NE(tree, nullptr);
		// Starts null because a text without key statements, such as the first row of Names, gives
		// the lookup nothing to find. Its code is ignored for that reason, and the check has to
		// accept the missing list.
		const cfg_obj *keys = nullptr;
		(void)cfg_map_get(tree, "key", &keys);
		oru_symtab *table = nullptr;
		ASSERT_EQ(check_create_name_table(cap.mem(), 1000, &table), RESULT_SUCCESS);
		EXPECT_EQ(verify_key_list(keys, table, cap.mem(), cap.log()), c.result);
		oru_symtab_destroy(&table);
		cfg_obj_destroy(&tree);
		EXPECT_EQ(cap.messages, c.messages);

		// This compares pointers, not text, so callers pass kTestFile itself. expect_whole_check
		// is given no file name, so rows parsed under another one end here.
		if (file != kTestFile) continue;
		expect_whole_check(c.config, c.messages, c.result);
	}
}

// A body that passes the key check and stays on one line, so that a statement using it can fail
// only through its name.
#define KEY_BODY "{ algorithm hmac-sha256; secret \"c2VjcmV0\"; };"

TEST(KeyList, Names) {
	expect_cases({
	    {"no key statements", "", {}, RESULT_SUCCESS},
	    {"a final dot or other case is the same name",
	     "key \"k\" " KEY_BODY "\nkey \"K.\" " KEY_BODY "\nkey \"other\" " KEY_BODY,
	     {E(2, "key 'K.': already exists previous definition: test.conf:1")},
	     RESULT_EXISTS},
	    {"escapes of one character are one name",
	     "key \"a.b\" " KEY_BODY "\nkey \"\\\\097.b\" " KEY_BODY,
	     {E(2, "key '\\097.b': already exists previous definition: test.conf:1")},
	     RESULT_EXISTS},
	    {"three of one name: each repeat points at the first",
	     "key \"k\" " KEY_BODY "\nkey \"k\" " KEY_BODY "\nkey \"k\" " KEY_BODY,
	     {E(2, "key 'k': already exists previous definition: test.conf:1"),
	      E(3, "key 'k': already exists previous definition: test.conf:1")},
	     RESULT_EXISTS},
	    {"a duplicate first, a bad name last: the parser's code",
	     "key \"k\" " KEY_BODY "\nkey \"k\" " KEY_BODY "\nkey \"a..b\" " KEY_BODY,
	     {E(2, "key 'k': already exists previous definition: test.conf:1"),
	      E(3, "key 'a..b': bad key name")},
	     RESULT_EMPTYLABEL},
	    {"a bad name first, a duplicate last: EXISTS",
	     "key \"a..b\" " KEY_BODY "\nkey \"k\" " KEY_BODY "\nkey \"k\" " KEY_BODY,
	     {E(1, "key 'a..b': bad key name"),
	      E(3, "key 'k': already exists previous definition: test.conf:2")},
	     RESULT_EXISTS},
	    {"a bad name is not stored and not checked further",
	     "key \"a..b\" { algorithm bogus; };\nkey \"a..b\" " KEY_BODY,
	     {E(1, "key 'a..b': bad key name"), E(2, "key 'a..b': bad key name")},
	     RESULT_EMPTYLABEL},
	});
}

// Unlike a bad name, a failing key check stops the walk, so key b's bogus algorithm goes
// unreported. It also comes before the repeat is noticed: the second k logs its secret only. Its
// code replaces an earlier EXISTS.
TEST(KeyList, FailingKeyEndsTheWalk) {
	expect_cases({
	    {"a bad secret: later keys are not examined",
	     "key \"a\" {\n  algorithm hmac-sha256;\n  secret \"!!!!\";\n};\n"
	     "key \"b\" { algorithm bogus; secret \"c2VjcmV0\"; };",
	     {E(3, std::string("bad secret '") + oru_result_totext(RESULT_BADBASE64) + "'")},
	     RESULT_BADBASE64},
	    {"a repeat whose secret is bad: only the key check's message",
	     "key \"k\" " KEY_BODY "\nkey \"k\" { algorithm hmac-sha256; secret \"!!!!\"; };",
	     {E(2, std::string("bad secret '") + oru_result_totext(RESULT_BADBASE64) + "'")},
	     RESULT_BADBASE64},
	    {"an unknown algorithm after a duplicate: the key check's code",
	     "key \"k\" " KEY_BODY "\nkey \"k\" " KEY_BODY "\nkey \"x\" { algorithm md4; secret "
	     "\"c2VjcmV0\"; };",
	     {E(2, "key 'k': already exists previous definition: test.conf:1"),
	      E(3, "unknown algorithm 'md4'")},
	     RESULT_NOTFOUND},
	});
}

// With a null file name the message's own file field is empty, while the text naming the earlier
// place says <unknown file>.
TEST(KeyList, FirstDefinitionWithoutFileName) {
	expect_cases({{"unknown file",
	               "key \"k\" " KEY_BODY "\nkey \"k\" " KEY_BODY,
	               {Message{"", 2, LEVEL_ERROR,
	                        "key 'k': already exists previous definition: <unknown file>:1"}},
	               RESULT_EXISTS}},
	             nullptr);
}

// What the key list stores is what the server check finds.
TEST(KeyList, FillsTheKeyNameTable) {
	Capture cap;
	// Written with capitals and a final dot, yet found below as tsig.example: a lookup needs
	// neither.
	const std::string text = "key \"Tsig.Example.\" " KEY_BODY "\nkey \"b\" " KEY_BODY;
	cfg_obj *tree = nullptr;
	ASSERT_EQ(cfg_parse_buffer(text.data(), text.size(), kTestFile, nullptr, cap.log(),
	                           cap.mem(), &tree),
	          RESULT_SUCCESS);
	const cfg_obj *keys = nullptr;
	ASSERT_EQ(cfg_map_get(tree, "key", &keys), RESULT_SUCCESS);
	oru_symtab *table = nullptr;
	ASSERT_EQ(check_create_name_table(cap.mem(), 1000, &table), RESULT_SUCCESS);
	EXPECT_EQ(verify_key_list(keys, table, cap.mem(), cap.log()), RESULT_SUCCESS);
	EXPECT_EQ(oru_symtab_count(table), 2u);
	EXPECT_EQ(oru_symtab_lookup(table, "tsig.example", 1, nullptr), RESULT_SUCCESS);
	EXPECT_EQ(oru_symtab_lookup(table, "b", 1, nullptr), RESULT_SUCCESS);
	// The number is part of the match: keys are stored under 1, so the same name under 2 is not
	// found.
	EXPECT_EQ(oru_symtab_lookup(table, "b", 2, nullptr), RESULT_NOTFOUND);
	oru_symtab_destroy(&table);
	cfg_obj_destroy(&tree);
	EXPECT_TRUE(cap.messages.empty());
}

} // namespace
