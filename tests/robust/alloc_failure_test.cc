// Allocation-failure sweep over the whole path (parse, check, print) of a
// configuration that uses every statement: each allocation fails in turn,
// once alone and once with every later one, and every run must end without
// a crash, with every block released, and with a failure result from the
// step whose allocation failed.
#include <gtest/gtest.h>

#include <string>

#include <oru/mem.h>
#include <oru/mem_internal.h>
#include <orucfg/cfg.h>
#include <tolm9/check.h>

#include "capture.h"

namespace {

constexpr const char *kRoot = TOLM9_TEST_DATA "/robust";
constexpr const char *kFile = "/everything.conf";

// What one run of the path gave, and how many allocations had succeeded
// after each step.
struct PathRun {
	oru_result parse = RESULT_SUCCESS;
	oru_result check = RESULT_SUCCESS;
	bool parsed = false;
	std::string printed;
	size_t after_parse = 0, after_check = 0, after_print = 0;
	size_t outstanding = 0; // blocks left once the tree is released
};

void append(void *closure, const char *text, size_t length) {
	static_cast<std::string *>(closure)->append(text, length);
}

// The path runs in its own memory context, so the log's allocations (from
// the capture's context) are never the ones made to fail.
PathRun run_path(oru_log *log, size_t fail_at, bool sticky) {
	PathRun run;
	oru_mem *mem = nullptr;
	if (oru_mem_create(&mem) != RESULT_SUCCESS) {
		ADD_FAILURE() << "oru_mem_create failed";
		return run;
	}
	oru_mem_failafter(mem, fail_at, sticky ? 1 : 0);
	cfg_parseopts opts{kRoot, 0};
	cfg_obj *tree = nullptr;
	run.parse = cfg_parse_file(kFile, &opts, log, mem, &tree);
	run.after_parse = oru_mem_allocations(mem);
	run.parsed = run.parse == RESULT_SUCCESS;
	if (run.parsed != (tree != nullptr))
		ADD_FAILURE() << "parse result " << run.parse << " with tree " << tree;
	if (tree != nullptr) {
		run.check = tolm9_check_morvaconf(tree, log, mem);
		run.after_check = oru_mem_allocations(mem);
		cfg_print(tree, 0, append, &run.printed);
		run.after_print = oru_mem_allocations(mem);
		cfg_obj_destroy(&tree);
		EXPECT_EQ(tree, nullptr);
	}
	oru_mem_failafter(mem, 0, 0);
	run.outstanding = oru_mem_outstanding(mem);
	oru_mem_destroy(&mem);
	return run;
}

TEST(AllocFailure, BaselineIsCleanAndRepeatable) {
	tolm9test::Capture cap;
	PathRun first = run_path(cap.log(), 0, false);
	ASSERT_EQ(first.parse, RESULT_SUCCESS);
	EXPECT_EQ(first.check, RESULT_SUCCESS);
	EXPECT_EQ(cap.messages, std::vector<tolm9test::Message>{});
	EXPECT_EQ(first.outstanding, 0u);
	EXPECT_GT(first.after_parse, 0u);
	EXPECT_FALSE(first.printed.empty());

	PathRun second = run_path(cap.log(), 0, false);
	EXPECT_EQ(second.after_parse, first.after_parse);
	EXPECT_EQ(second.after_check, first.after_check);
	EXPECT_EQ(second.after_print, first.after_print);
	EXPECT_EQ(second.printed, first.printed);
}

class AllocFailureSweep : public ::testing::TestWithParam<bool> {};

TEST_P(AllocFailureSweep, EveryAllocationFailsInTurn) {
	const bool sticky = GetParam();
	PathRun base;
	{
		tolm9test::Capture cap;
		base = run_path(cap.log(), 0, false);
	}
	ASSERT_EQ(base.parse, RESULT_SUCCESS);
	ASSERT_EQ(base.check, RESULT_SUCCESS);
	const size_t total = base.after_print;
	ASSERT_GT(total, 0u);

	size_t in_parse = 0, in_check = 0, in_print = 0;
	for (size_t n = 1; n <= total + 1; n++) {
		SCOPED_TRACE("allocation " + std::to_string(n) +
		             (sticky ? " and later" : " alone"));
		tolm9test::Capture cap; // its destructor fails the test on a leak of the log
		PathRun run = run_path(cap.log(), n, sticky);
		EXPECT_EQ(run.outstanding, 0u) << "blocks left after the tree was released";
		if (n <= base.after_parse) {
			in_parse++;
			EXPECT_NE(run.parse, RESULT_SUCCESS) << "the parse hid a failed allocation";
		} else if (n <= base.after_check) {
			in_check++;
			ASSERT_EQ(run.parse, RESULT_SUCCESS);
			EXPECT_NE(run.check, RESULT_SUCCESS) << "the check hid a failed allocation";
		} else if (n <= base.after_print) {
			// cfg_print has no result: a failed allocation there must not
			// change the text.
			in_print++;
			EXPECT_EQ(run.printed, base.printed);
		} else {
			// One past the last allocation: nothing failed.
			EXPECT_EQ(run.parse, RESULT_SUCCESS);
			EXPECT_EQ(run.check, RESULT_SUCCESS);
			EXPECT_EQ(run.printed, base.printed);
			EXPECT_EQ(run.after_print, total);
		}
		if (::testing::Test::HasFailure()) break; // one failing step tells enough
	}
	std::printf("allocations: %zu in the parse, %zu in the check, %zu in the print\n", in_parse,
	            in_check, in_print);
}

INSTANTIATE_TEST_SUITE_P(Robust, AllocFailureSweep, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
	                         return info.param ? std::string("Sticky") : std::string("Single");
                         });

} // namespace
