// The check from 8 threads at once, on a tree of each thread's own and on one
// tree shared by all, each thread with its own log and memory context: every
// thread must get exactly the messages and result of a single-threaded run.
// Run under ThreadSanitizer by `make tsan-test`.
#include <gtest/gtest.h>

#include <cctype>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <oru/mem.h>
#include <orucfg/cfg.h>
#include <tolm9/check.h>

#include "capture.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 4; // checks per thread, so the threads overlap for longer
constexpr const char *kRoot = TOLM9_TEST_DATA "/robust";

// The fixtures: one clean configuration using every statement, and one that
// makes many checks speak.
constexpr const char *kFixtures[] = {"/everything.conf", "/messages.conf"};

struct Outcome {
	oru_result parse = RESULT_SUCCESS;
	oru_result check = RESULT_SUCCESS;
	std::vector<tolm9test::Message> messages;
	size_t outstanding = 0; // blocks the run left beyond the log context's own
};

cfg_obj *parse(const char *file, tolm9test::Capture &cap, Outcome &out) {
	cfg_parseopts opts{kRoot, 0};
	cfg_obj *tree = nullptr;
	out.parse = cfg_parse_file(file, &opts, cap.log(), cap.mem(), &tree);
	return tree;
}

// Parses and checks in the capture's contexts.
Outcome parse_and_check(const char *file) {
	tolm9test::Capture cap;
	Outcome out;
	const size_t before = oru_mem_outstanding(cap.mem());
	cfg_obj *tree = parse(file, cap, out);
	if (tree != nullptr) {
		out.check = tolm9_check_morvaconf(tree, cap.log(), cap.mem());
		cfg_obj_destroy(&tree);
	}
	out.messages = cap.messages;
	out.outstanding = oru_mem_outstanding(cap.mem()) - before;
	return out;
}

// Checks a tree parsed elsewhere; only the check's messages are kept.
Outcome check_only(const cfg_obj *tree) {
	tolm9test::Capture cap;
	Outcome out;
	const size_t before = oru_mem_outstanding(cap.mem());
	out.check = tolm9_check_morvaconf(tree, cap.log(), cap.mem());
	out.messages = cap.messages;
	out.outstanding = oru_mem_outstanding(cap.mem()) - before;
	return out;
}

void expect_same(const Outcome &got, const Outcome &want, int thread, int round) {
	SCOPED_TRACE("thread " + std::to_string(thread) + ", round " + std::to_string(round));
	EXPECT_EQ(got.parse, want.parse);
	EXPECT_EQ(got.check, want.check);
	EXPECT_EQ(got.messages, want.messages);
	EXPECT_EQ(got.outstanding, 0u);
}

// Runs body(thread, round) from kThreads threads released together.
template <typename Body> void run_threads(Body body) {
	std::latch start(kThreads);
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++)
		threads.emplace_back([&, t] {
			start.arrive_and_wait();
			for (int round = 0; round < kRounds; round++)
				body(t, round);
		});
	for (std::thread &th : threads)
		th.join();
}

class Concurrency : public ::testing::TestWithParam<const char *> {};

TEST_P(Concurrency, SeparateTreesGiveTheSingleThreadedMessages) {
	const char *file = GetParam();
	const Outcome want = parse_and_check(file);
	ASSERT_EQ(want.parse, RESULT_SUCCESS);
	std::vector<std::vector<Outcome>> got(kThreads, std::vector<Outcome>(kRounds));
	run_threads([&](int t, int round) { got[t][round] = parse_and_check(file); });
	for (int t = 0; t < kThreads; t++)
		for (int round = 0; round < kRounds; round++)
			expect_same(got[t][round], want, t, round);
}

TEST_P(Concurrency, OneSharedTreeGivesTheSingleThreadedMessages) {
	const char *file = GetParam();
	tolm9test::Capture owner; // the tree's memory and its parse messages
	Outcome parsed;
	cfg_obj *tree = parse(file, owner, parsed);
	ASSERT_NE(tree, nullptr);
	const Outcome want = check_only(tree);
	std::vector<std::vector<Outcome>> got(kThreads, std::vector<Outcome>(kRounds));
	run_threads([&](int t, int round) { got[t][round] = check_only(tree); });
	cfg_obj_destroy(&tree);
	for (int t = 0; t < kThreads; t++)
		for (int round = 0; round < kRounds; round++)
			expect_same(got[t][round], want, t, round);
}

INSTANTIATE_TEST_SUITE_P(Robust, Concurrency, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<const char *> &info) {
	                         std::string name;
	                         for (const char *p = info.param; *p != '\0' && *p != '.'; p++)
		                         if (std::isalnum(static_cast<unsigned char>(*p)))
			                         name += *p;
	                         return name;
                         });

// The messages fixture must really make the checks speak, or the test above
// compares empty lists.
TEST(Concurrency, MessagesFixtureGivesManyMessages) {
	const Outcome out = parse_and_check("/messages.conf");
	ASSERT_EQ(out.parse, RESULT_SUCCESS);
	EXPECT_NE(out.check, RESULT_SUCCESS);
	EXPECT_GE(out.messages.size(), 20u) << ::testing::PrintToString(out.messages);
}

} // namespace
