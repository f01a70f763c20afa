// Hostile inputs: deep nesting, huge lines and strings, binary garbage and
// a memory context that runs out. Each is reported (or parsed), none crashes,
// hangs or leaks.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "shape.h"
#include <oru/mem_internal.h>

namespace tolm9test {
namespace {

TEST(Hostile, DeepNestingGetsTheDepthError) {
	for (size_t depth : {100000u, 1000000u}) {
		std::string text = "acl a " + std::string(depth, '{') + std::string(depth, '}') +
		                   ";\n" + "options { port 1; };";
		Parsed p(text);
		EXPECT_EQ(p.result, RESULT_FAILURE);
		EXPECT_EQ(p.messages(),
		          (std::vector<Message>{
		              E(1, "nesting too deep (more than 64 levels) near '{'")}));
	}
	/* Unclosed, in a block: one error for the depth, one for the end. */
	Parsed p("options { allow-query " + std::string(100000, '{'));
	EXPECT_EQ(p.messages(),
	          (std::vector<Message>{
	              E(1, "nesting too deep (more than 64 levels) near '{'"),
	              E(1, "expected '}' near end of file (to close the '{' at line 1)")}));
	/* Braces where a clause should start. */
	Parsed q(std::string(100000, '{') + std::string(100000, '}'));
	EXPECT_EQ(q.messages(), (std::vector<Message>{E(1, "expected an option name near '{'")}));
}

TEST(Hostile, NestingJustInsideTheLimitParses) {
	std::string lists;
	for (int i = 0; i < 63; i++)
		lists += "{ ";
	for (int i = 0; i < 63; i++)
		lists += "}; ";
	Parsed p("acl a { " + lists + "};");
	EXPECT_EQ(p.result, RESULT_SUCCESS) << ::testing::PrintToString(p.messages());
	Parsed q("acl a { { " + lists + "}; };");
	EXPECT_EQ(q.messages(),
	          (std::vector<Message>{E(1, "nesting too deep (more than 64 levels) near '{'")}));
}

TEST(Hostile, HugeLinesAndStrings) {
	std::string big(50 * 1000 * 1000, 'a');
	{
		Parsed p("options { directory \"" + big + "\"; };");
		ASSERT_EQ(p.result, RESULT_SUCCESS);
		EXPECT_EQ(std::string(cfg_obj_asstring(at(p.root(), "options/directory"))).size(),
		          big.size());
	}
	{
		Parsed p("options { " + big + " 1; };");
		EXPECT_EQ(p.result, RESULT_FAILURE);
		ASSERT_EQ(p.messages().size(), 1u);
		EXPECT_EQ(p.messages()[0].text, "unknown option '" + std::string(60, 'a') + "...'");
	}
	{
		std::string text = "options { allow-query {";
		while (text.size() < 50 * 1000 * 1000)
			text += " 192.0.2.1;";
		text += " }; };";
		Parsed p(text);
		ASSERT_EQ(p.result, RESULT_SUCCESS);
		EXPECT_GT(cfg_list_length(at(p.root(), "options/allow-query")), 4000000u);
	}
	{
		std::string s = "key k { secret \"" + std::string(10 * 1000 * 1000, 'x') + "\"; };";
		Parsed p(s);
		EXPECT_EQ(p.result, RESULT_SUCCESS);
	}
}

TEST(Hostile, BinaryGarbage) {
	std::mt19937 rng(20261222);
	for (int round = 0; round < 20; round++) {
		std::string text(64 * 1024, '\0');
		for (char &c : text)
			c = static_cast<char>(rng());
		/* Now and then without NUL bytes, so the parser gets further. */
		if (round % 2 == 1)
			for (char &c : text)
				if (c == '\0') c = ' ';
		Parsed p(text);
		EXPECT_EQ(p.result, RESULT_FAILURE);
		EXPECT_FALSE(p.messages().empty());
		EXPECT_LE(p.messages().size(), 101u);
	}
}

TEST(Hostile, ConfigurationLikeGarbage) {
	/* Shuffled pieces of a real configuration. */
	const char *pieces[] = {"options", "{",           "}",    ";",   "zone", "\"x\"", "type",
	                        "master",  "allow-query", "any",  "!",   "key",  "10/8",  "port",
	                        "53",      "include",     "view", "in",  "\"",   "/*",    "*/",
	                        "#",       "\n",          "//",   "{ {", "} }"};
	std::mt19937 rng(7);
	for (int round = 0; round < 300; round++) {
		std::string text;
		for (int i = 0; i < 200; i++) {
			text += pieces[rng() % std::size(pieces)];
			text += ' ';
		}
		Parsed p(text);
		if (p.result != RESULT_SUCCESS) {
			EXPECT_FALSE(p.messages().empty()) << text;
		}
	}
}

TEST(Hostile, MemoryRunsOut) {
	std::string text;
	{
		Parsed p(Parsed::from_file{}, TOLM9_TEST_DATA "/parser/full.conf");
		ASSERT_EQ(p.result, RESULT_SUCCESS);
		text = print_tree(p.root());
	}
	/* Every allocation in turn fails; the parse gives NOMEMORY, no tree and
	 * no leak, until the allocations are enough. */
	size_t nth = 1;
	for (;; nth++) {
		Capture cap;
		oru_mem_failafter(cap.mem(), nth, 1);
		cfg_obj *tree = nullptr;
		oru_result r = cfg_parse_buffer(text.data(), text.size(), "x", nullptr, cap.log(),
		                                cap.mem(), &tree);
		oru_mem_failafter(cap.mem(), 0, 0);
		if (r == RESULT_SUCCESS) {
			cfg_obj_destroy(&tree);
			break;
		}
		EXPECT_EQ(r, RESULT_NOMEMORY) << nth;
		EXPECT_EQ(tree, nullptr);
		ASSERT_LT(nth, 10000u);
	}
	EXPECT_GT(nth, 3u);
}

} // namespace
} // namespace tolm9test
