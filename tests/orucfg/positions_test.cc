// Where objects stand: file, line and column, as the language assigns them
// (a clause value: its first token; a statement: its name; a block or a
// braced list: its '{'; a list of repetitions: its first element).
#include <gtest/gtest.h>

#include "shape.h"

namespace tolm9test {
namespace {

using select_fn = const cfg_obj *(*)(const cfg_obj *root);

// One expected position. `select` is a plain function pointer, so the lambdas in the table can't
// capture anything: each must reach its object from the root alone. `line` and `column` both count
// from 1.
struct PositionCase {
	const char *what;
	const char *text;
	select_fn select;
	unsigned line, column;
};

// Lets gtest print a failing case by its description; without an operator<< it would dump the
// struct's raw bytes.
std::ostream &operator<<(std::ostream &os, const PositionCase &c) {
	return os << c.what;
}

// Counts from 0: with i = 1 the loop takes one step and returns the second element. An index past
// the end stops the walk at null, and that null goes on to cfg_listelt_value.
const cfg_obj *elem(const cfg_obj *list, unsigned i) {
	const cfg_listelt *e = cfg_list_first(list);
	while (e != nullptr && i-- > 0)
		e = cfg_list_next(e);
	return cfg_listelt_value(e);
}

const char zones[] = "options {\n"
                     "\tallow-query { 10/8; !key k; };\n"
                     "};\n"
                     "zone \"a\" {\n"
                     "  type master;  file \"a.db\";\n"
                     "};\n"
                     "zone \"b\" IN { type hint; };\n"
                     "key \"k\" {\n"
                     "\tsecret \"s\";\n"
                     "};\n"
                     "server 10.0.0.1 { };\n"
                     "view v {\n"
                     "\tmatch-clients { any; };\n"
                     "};\n";

const PositionCase position_cases[] = {
    {"the root", zones, [](const cfg_obj *r) { return r; }, 1, 1},
    {"a block: its '{'", zones, [](const cfg_obj *r) { return clause(r, "options"); }, 1, 9},
    {"a clause value: its first token", zones,
     [](const cfg_obj *r) { return at(r, "options/allow-query"); }, 2, 14},
    {"an address element", zones,
     [](const cfg_obj *r) { return elem(at(r, "options/allow-query"), 0); }, 2, 16},
    {"a negation: its '!'", zones,
     [](const cfg_obj *r) { return elem(at(r, "options/allow-query"), 1); }, 2, 22},
    {"a key reference: 'key'", zones,
     [](const cfg_obj *r) {
	     return cfg_tuple_get(elem(at(r, "options/allow-query"), 1), "negated");
     },
     2, 23},
    {"the key name", zones,
     [](const cfg_obj *r) {
	     return cfg_tuple_get(cfg_tuple_get(elem(at(r, "options/allow-query"), 1), "negated"),
	                          "key");
     },
     2, 27},
    {"a list of repetitions: its first element", zones,
     [](const cfg_obj *r) { return clause(r, "zone"); }, 4, 6},
    {"a statement: its name", zones, [](const cfg_obj *r) { return elem(clause(r, "zone"), 1); }, 7,
     6},
    {"the statement's class", zones,
     [](const cfg_obj *r) { return cfg_tuple_get(elem(clause(r, "zone"), 1), "class"); }, 7, 10},
    {"the statement's block", zones,
     [](const cfg_obj *r) { return cfg_tuple_get(elem(clause(r, "zone"), 0), "options"); }, 4, 10},
    {"a zone clause value", zones, [](const cfg_obj *r) { return at(r, "zone/file"); }, 5, 22},
    {"a key: its name", zones, [](const cfg_obj *r) { return first(clause(r, "key")); }, 8, 5},
    {"a key's secret", zones,
     [](const cfg_obj *r) { return clause(first(clause(r, "key")), "secret"); }, 9, 9},
    {"a server: its name", zones, [](const cfg_obj *r) { return first(clause(r, "server")); }, 11,
     8},
    {"the server's name", zones,
     [](const cfg_obj *r) { return cfg_map_getname(first(clause(r, "server"))); }, 11, 8},
    {"a view clause", zones, [](const cfg_obj *r) { return at(r, "view/match-clients"); }, 13, 16},
    {"a void clause: its keyword", "logging { channel c { null; }; };",
     [](const cfg_obj *r) {
	     // `null` has no value token to point at, so the position is that of the keyword itself,
	     // at column 23.
	     return clause(first(clause(clause(r, "logging"), "channel")), "null");
     },
     1, 23},
    {"a tuple: its first token", "options { listen-on port 53 { any; }; };",
     [](const cfg_obj *r) { return first(at(r, "options/listen-on")); }, 1, 21},
    {"a tuple field", "options { listen-on port 53 { any; }; };",
     [](const cfg_obj *r) { return cfg_tuple_get(first(at(r, "options/listen-on")), "acl"); }, 1,
     29},
    {"an element against its '!'", "acl a {\n!internal;\n};",
     [](const cfg_obj *r) {
	     // With no space after '!', the negated value starts at column 2, right behind the '!' at
	     // column 1.
	     return cfg_tuple_get(elem(cfg_tuple_get(first(clause(r, "acl")), "value"), 0),
	                          "negated");
     },
     2, 2},
    {"columns count bytes, lines count LF (CRLF ends)", "options {\r\n\t\tport 53;\r\n};",
     [](const cfg_obj *r) { return at(r, "options/port"); }, 2, 8},
    {"a string spanning lines: where it starts", "options {\ndirectory \"a\nb\"; port 1; };",
     [](const cfg_obj *r) { return at(r, "options/port"); }, 3, 10},
    {"a string with a backslash-newline: columns from the new line",
     "options {\ndirectory \"a\\\nb\"; port 1; };",
     [](const cfg_obj *r) { return at(r, "options/port"); }, 3, 10},
    {"after a comment spanning lines", "/* a\nb */ options { port 1; };",
     [](const cfg_obj *r) { return at(r, "options/port"); }, 2, 21},
};

class Positions : public ::testing::TestWithParam<PositionCase> {};

TEST_P(Positions, FollowTheLanguage) {
	const PositionCase &c = GetParam();
	Parsed p(c.text);
	// An ASSERT, so that a failed parse ends the test with its messages before the tree is walked.
	ASSERT_EQ(p.result, RESULT_SUCCESS) << ::testing::PrintToString(p.messages());
	const cfg_obj *o = c.select(p.root());
	ASSERT_NE(o, nullptr);
	EXPECT_STREQ(cfg_obj_file(o), kTestFile);
	EXPECT_EQ(cfg_obj_line(o), c.line);
	EXPECT_EQ(cfg_obj_column(o), c.column);
}
// The prefix names this suite "Parser/Positions", which keeps it apart from the plain TESTs below:
// those form the suite "Positions" with gtest's default fixture.
INSTANTIATE_TEST_SUITE_P(Parser, Positions, ::testing::ValuesIn(position_cases));

TEST(Positions, EveryObjectOfAFileHasItsName) {
	/* Enough zones to fill several chunks of the arena. */
	std::string text;
	// One zone to a line, so that the line number identifies the zone.
	for (int i = 0; i < 20000; i++)
		text += "zone z" + std::to_string(i) + " { type hint; };\n";
	Parsed p(text);
	ASSERT_EQ(p.result, RESULT_SUCCESS);
	const cfg_obj *zl = clause(p.root(), "zone");
	unsigned n = 0;
	for (const cfg_listelt *e = cfg_list_first(zl); e != nullptr; e = cfg_list_next(e), n++) {
		const cfg_obj *zone = cfg_listelt_value(e);
		ASSERT_STREQ(cfg_obj_file(zone), kTestFile);
		ASSERT_STREQ(cfg_obj_file(cfg_tuple_get(zone, "options")), kTestFile);
		ASSERT_EQ(cfg_obj_line(zone), n + 1);
	}
	// Catches a list that ends early, which the loop alone would accept.
	EXPECT_EQ(n, 20000u);
	EXPECT_STREQ(cfg_obj_file(p.root()), kTestFile);
	EXPECT_STREQ(cfg_obj_file(zl), kTestFile);
}

TEST(Positions, ObjectsOfATextWithoutANameHaveNoFile) {
	Capture cap;
	cfg_obj *tree = nullptr;
	const char text[] = "options { port 1; };";
	// The null after the text is the file name. The length leaves out the literal's terminating
	// NUL, which is not part of the configuration.
	ASSERT_EQ(
	    cfg_parse_buffer(text, sizeof(text) - 1, nullptr, nullptr, cap.log(), cap.mem(), &tree),
	    RESULT_SUCCESS);
	const cfg_obj *port = at(tree, "options/port");
	EXPECT_EQ(cfg_obj_file(port), nullptr);
	EXPECT_EQ(cfg_obj_line(port), 1u);
	cap.require_codes = false; // a format of the test's own
	cfg_obj_log(port, cap.log(), LEVEL_WARNING, "about %s", "port");
	ASSERT_EQ(cap.messages.size(), 1u);
	EXPECT_EQ(cap.messages[0], (Message{"", 1, LEVEL_WARNING, "about port"}));
	// The tree was built with cap.mem(), so it is released while `cap` still exists.
	cfg_obj_destroy(&tree);
}

TEST(Positions, ColumnsOfVeryLongLinesAreUnknown) {
	// The value `1` would stand at column 20,000,015: 9 bytes of `options {`, 20,000,000 spaces,
	// then `port` and a space. The parse still succeeds and keeps the line; only the column is
	// given up, as 0, which no real column can be.
	std::string text = "options {" + std::string(20 * 1000 * 1000, ' ') + "port 1; };";
	Parsed p(text);
	ASSERT_EQ(p.result, RESULT_SUCCESS);
	EXPECT_EQ(cfg_obj_line(at(p.root(), "options/port")), 1u);
	EXPECT_EQ(cfg_obj_column(at(p.root(), "options/port")), 0u);
}

} // namespace
} // namespace tolm9test
