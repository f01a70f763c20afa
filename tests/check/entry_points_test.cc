// Misuse of the C interface: a broken precondition stops the process with a
// fatal report naming the condition, as tolm9_getaddresses does, instead of
// a crash or a hang somewhere later.
#include <gtest/gtest.h>

#include <cstring>

#include <tolm9/check.h>

#include "capture.h"

namespace {

std::string required(const char *source, const char *condition) {
	return std::string("^") + source + ":[0-9]+: REQUIRE\\(" + condition + "\\) failed\n$";
}

TEST(EntryPointsDeathTest, NullArgumentsToTheChecks) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	tolm9test::Capture cap;
	cfg_obj *tree = cap.parse("key \"k\" { algorithm hmac-sha256; secret \"c2VjcmV0\"; };\n");
	ASSERT_NE(tree, nullptr);
	EXPECT_DEATH(tolm9_check_morvaconf(tree, cap.log(), nullptr),
	             required("check", "mctx != \\(\\(void \\*\\)0\\)"));
	EXPECT_DEATH(tolm9_check_morvaconf(nullptr, cap.log(), cap.mem()),
	             required("check", "config != \\(\\(void \\*\\)0\\)"));
	EXPECT_DEATH(tolm9_check_key(nullptr, cap.log()),
	             required("check", "key != \\(\\(void \\*\\)0\\)"));
	// A null log context is allowed: the messages are dropped.
	EXPECT_EQ(tolm9_check_morvaconf(tree, nullptr, cap.mem()), RESULT_SUCCESS);
	cfg_obj_destroy(&tree);
}

// The memory context of a tree destroyed before the tree: its blocks are
// named and the process stops, where cfg_obj_destroy would later have
// waited for ever on the lock of the freed context.
TEST(EntryPointsDeathTest, AMemoryContextDestroyedUnderItsTree) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
	    {
		    oru_mem *mctx = nullptr;
		    oru_mem_create(&mctx);
		    cfg_obj *tree = nullptr;
		    const char text[] = "options { directory \"/var/lib/morva\"; };\n";
		    cfg_parse_buffer(text, std::strlen(text), "t.conf", nullptr, nullptr, mctx,
		                     &tree);
		    oru_mem_destroy(&mctx);
		    cfg_obj_destroy(&tree);
	    },
	    "^(.+:[0-9]+: leaked [0-9]+ bytes\n)+mem:[0-9]+: "
	    "REQUIRE\\(oru_mem_outstanding\\(mctx\\) == 0\\) failed\n$");
}

} // namespace
