// The logging statement: one output clause per channel, known categories,
// destinations that are channels of the statement or builtin ones.
#include <gtest/gtest.h>

#include "capture.h"
#include "check/internal.h"

namespace {

using namespace tolm9test;

// Pins what verify_logging reports for one logging statement and which code it leaves.
// expect_cases runs that check alone to see its exact code, then passes the same text to
// expect_whole_check. Taken together, the rows show that the check carries on after a problem and
// that a later failure replaces the code of an earlier one.
struct Case {
	const char *name;
	const char *config;
	std::vector<Message> messages;
	oru_result result; // of the logging check itself
};

// Runs the logging check alone so its own result code is visible; the whole
// check reports the same messages and RESULT_FAILURE for any failure.
void expect_cases(const std::vector<Case> &cases) {
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Capture cap;
		cfg_obj *tree = cap.parse(c.config);
		ASSERT_NE(tree, nullptr);
		const cfg_obj *logging = nullptr;
		// Every row needs a logging statement, even an empty one; a row without it fails here and
		// ends the helper.
		ASSERT_EQ(cfg_map_get(tree, "logging", &logging), RESULT_SUCCESS);
		oru_result result = verify_logging(logging, cap.log(), cap.mem());
		cfg_obj_destroy(&tree);
		EXPECT_EQ(cap.messages, c.messages);
		EXPECT_EQ(result, c.result);

		expect_whole_check(c.config, c.messages, c.result);
	}
}

// No output clause and two of them give the same message. The row that uses the channel bad
// expects one message only: if a wrong channel were not registered, an undefined channel would be
// reported as well.
TEST(Logging, Channels) {
	expect_cases({
	    {"no channels, no categories", "logging { };", {}, RESULT_SUCCESS},
	    {"two output clauses, and none",
	     R"(logging {
  channel "two" { file "f"; syslog; };
  channel "none" { severity info; };
  channel "one" { null; };
};)",
	     {E(2, "channel 'two': exactly one of file, syslog, null, and stderr must be present"),
	      E(3, "channel 'none': exactly one of file, syslog, null, and stderr must be "
	           "present")},
	     RESULT_FAILURE},
	    {"builtin names and repeated names replace quietly",
	     R"(logging {
  channel "null" { null; };
  channel "default_syslog" { syslog daemon; };
  channel "c" { stderr; };
  channel "C" { file "c.log"; };
  category "general" { "c"; "null"; };
};)",
	     {},
	     RESULT_SUCCESS},
	    {"a wrong channel is still registered",
	     R"(logging {
  channel "bad" { file "f"; stderr; };
  category "general" { "bad"; };
};)",
	     {E(2, "channel 'bad': exactly one of file, syslog, null, and stderr must be "
	           "present")},
	     RESULT_FAILURE},
	});
}

// The channel late is found although it is defined below its use, so channels are collected before
// destinations are looked up. An unknown category leaves FAILURE and an unknown destination
// NOTFOUND. The destinations of an unknown category are still checked: bogus then nowhere ends in
// NOTFOUND, while missing then nosuch ends in FAILURE.
TEST(Logging, Categories) {
	expect_cases({
	    {"builtin channel and a defined one in other case",
	     R"(logging {
  channel "Mine" { file "m"; };
  category "default" { "default_debug"; "mine"; "DEFAULT_STDERR"; };
};)",
	     {},
	     RESULT_SUCCESS},
	    {"a channel defined after the category that uses it",
	     R"(logging {
  category "xfer-in" { "late"; };
  channel "late" { stderr; };
};)",
	     {},
	     RESULT_SUCCESS},
	    {"unknown category and unknown channel: the lookup's code is last",
	     R"(logging {
  category "bogus" {
    "nowhere";
  };
};)",
	     {E(2, "undefined category: 'bogus'"), E(3, "undefined channel: 'nowhere'")},
	     RESULT_NOTFOUND},
	    {"unknown category alone",
	     R"(logging {
  category "bogus" { "null"; };
};)",
	     {E(2, "undefined category: 'bogus'")},
	     RESULT_FAILURE},
	    {"a category problem after an undefined destination: the last one wins",
	     R"(logging {
  category "default" { "missing"; };
  category "nosuch" { };
};)",
	     {E(2, "undefined channel: 'missing'"), E(3, "undefined category: 'nosuch'")},
	     RESULT_FAILURE},
	});
}

} // namespace
