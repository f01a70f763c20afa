// The rules of rrset-order: class, type and name they match on, the keyword
// order, and the ordering; in the global options and in views.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"

namespace {

using tolm9test::check_config;
using tolm9test::E;
using tolm9test::Message;
using tolm9test::W;

// One list of rules with the whole outcome expected from it: the messages must match in number,
// order, level and line, not merely be present.
struct Case {
	const char *name;
	std::string rules; // the rules, one a line, from line 3 on
	oru_result result;
	std::vector<Message> messages;
};

TEST(RrsetOrder, Rules) {
	// A rule reports all its faults, not just the first: class comes before type, and both before
	// the ordering. 'fixed' only warns, so alone it leaves the result a success; with a bad class
	// the warning is still given, but the class error makes the result a failure. 'sequence
	// cyclic' lacks just the keyword, whereas 'random' without 'order' counts as lacking both
	// keyword and ordering.
	const std::vector<Case> cases = {
	    {"every field valid",
	     "class IN type A name \"example.com\" order cyclic;\n",
	     RESULT_SUCCESS,
	     {}},
	    {"only the ordering", "order cyclic;\nORDER RANDOM;\n", RESULT_SUCCESS, {}},
	    {"fixed in capitals warns and passes",
	     "order FIXED;\n",
	     RESULT_SUCCESS,
	     {W(3, "rrset-order: order 'fixed' was disabled at compilation time")}},
	    {"fixed with a bad class",
	     "class NOSUCH order fixed;\n",
	     RESULT_FAILURE,
	     {E(3, "rrset-order: invalid class 'NOSUCH'"),
	      W(3, "rrset-order: order 'fixed' was disabled at compilation time")}},
	    {"bad class, type and ordering in one rule",
	     "class NOSUCH type NOTATYPE order sorted;\n",
	     RESULT_FAILURE,
	     {E(3, "rrset-order: invalid class 'NOSUCH'"),
	      E(3, "rrset-order: invalid type 'NOTATYPE'"),
	      E(3, "rrset-order: invalid order 'sorted'")}},
	    {"bad name",
	     "name \"bad..name\" order random;\n",
	     RESULT_FAILURE,
	     {E(3, "rrset-order: invalid name 'bad..name'")}},
	    {"no ordering",
	     "type A order;\n",
	     RESULT_FAILURE,
	     {E(3, "rrset-order: missing ordering")}},
	    {"another word for order",
	     "name \"example.com\" sequence cyclic;\n",
	     RESULT_FAILURE,
	     {E(3, "rrset-order: keyword 'order' missing")}},
	    {"neither keyword nor ordering",
	     "class IN random;\n",
	     RESULT_FAILURE,
	     {E(3, "rrset-order: keyword 'order' missing"), E(3, "rrset-order: missing ordering")}},
	    {"a bad rule does not stop the list",
	     "order sorted;\norder cyclic;\ntype NOTATYPE order random;\n",
	     RESULT_FAILURE,
	     {E(3, "rrset-order: invalid order 'sorted'"),
	      E(5, "rrset-order: invalid type 'NOTATYPE'")}},
	    {"empty list", "", RESULT_SUCCESS, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		auto out = check_config("options {\nrrset-order {\n" + c.rules + "};\n};\n");
		// Even the bad rules must get past the parser, since the messages tested here come from
		// the check.
		ASSERT_TRUE(out.parsed) << out;
		EXPECT_EQ(out.result, c.result) << out;
		EXPECT_EQ(out.messages, c.messages) << out;
	}
}

// The global rules are checked once by the top-level pass, with or without
// views; a view's own rules by its view pass.
TEST(RrsetOrder, WhereChecked) {
	auto out = check_config(R"(
options {
	rrset-order { order sorted; };
};
)");
	EXPECT_EQ(out.result, RESULT_FAILURE) << out;
	EXPECT_EQ(out.messages,
	          (std::vector<Message>{E(3, "rrset-order: invalid order 'sorted'")}));

	out = check_config(R"(
options {
	rrset-order { order sorted; };
};
view "a" {
	rrset-order { order shuffled; };
};
view "b" {
};
)");
	EXPECT_EQ(out.result, RESULT_FAILURE) << out;
	EXPECT_EQ(out.messages,
	          (std::vector<Message>{E(3, "rrset-order: invalid order 'sorted'"),
	                                E(6, "rrset-order: invalid order 'shuffled'")}));

	// No options statement here, so the warning can come only from the view, and a warning leaves
	// the result a success.
	out = check_config(R"(
view "a" {
	rrset-order { order fixed; };
};
)");
	EXPECT_EQ(out.result, RESULT_SUCCESS) << out;
	EXPECT_EQ(out.messages,
	          (std::vector<Message>{
	              W(3, "rrset-order: order 'fixed' was disabled at compilation time")}));
}

} // namespace
