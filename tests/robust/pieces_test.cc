// A text parsed in pieces on 8 threads at once (run under ThreadSanitizer by
// `make tsan-test`), and with each allocation failing in turn: the pieces
// share the memory context, the names of the files and the reader; every run
// gives the tree and the messages of the whole parse, or runs out of memory
// and releases every block.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <oru/mem.h>
#include <oru/mem_internal.h>
#include <orucfg/cfg.h>

#include "capture.h"
#include "task_runner.h"

namespace {

constexpr const char *kRoot = TOLM9_TEST_DATA "/robust";

using Runner = tolm9test::task_runner;

void append(void *closure, const char *text, size_t length) {
	static_cast<std::string *>(closure)->append(text, length);
}

// Includes of the robust fixture, statements with errors, and clean zones,
// so that pieces read files, report messages and define things twice.
std::string configuration() {
	std::string text;
	for (int i = 0; i < 400; i++) {
		text += "zone \"z" + std::to_string(i) +
		        ".example\" { type master; file \"z.db\"; };\n";
		if (i % 50 == 7) text += "include \"/everything.conf\";\n";
		if (i % 50 == 21) text += "frobnicate " + std::to_string(i) + ";\n";
		if (i % 100 == 33) text += "options { port 53; };\n";
	}
	return text;
}

struct Parse {
	oru_result result = RESULT_FAILURE;
	std::string printed;
	std::vector<tolm9test::Message> messages;
	size_t outstanding = 0;
	size_t allocations = 0;
};

Parse parse(const std::string &text, const cfg_tasks *tasks, size_t fail_at = 0,
            bool sticky = false) {
	Parse out;
	tolm9test::Capture cap;
	oru_mem *mem = nullptr;
	if (oru_mem_create(&mem) != RESULT_SUCCESS) {
		ADD_FAILURE() << "oru_mem_create failed";
		return out;
	}
	oru_mem_failafter(mem, fail_at, sticky ? 1 : 0);
	cfg_parseopts opts{kRoot, CFG_PARSE_PARTIAL};
	cfg_obj *tree = nullptr;
	out.result = cfg_parse_buffer_tasks(text.data(), text.size(), "pieces.conf", &opts, tasks,
	                                    cap.log(), mem, &tree);
	oru_mem_failafter(mem, 0, 0);
	out.allocations = oru_mem_allocations(mem);
	if (tree != nullptr) cfg_print(tree, 0, append, &out.printed);
	cfg_obj_destroy(&tree);
	out.messages = cap.messages;
	out.outstanding = oru_mem_outstanding(mem);
	oru_mem_destroy(&mem);
	return out;
}

TEST(Pieces, EightThreadsAtOnce) {
	const std::string text = configuration();
	Parse whole = parse(text, nullptr);
	ASSERT_FALSE(whole.printed.empty());
	Runner runner{8};
	for (size_t bytes : {size_t{1}, size_t{2000}}) {
		cfg_tasks tasks{Runner::run, &runner, 8, bytes};
		for (int round = 0; round < 3; round++) {
			Parse pieces = parse(text, &tasks);
			EXPECT_EQ(pieces.result, whole.result);
			EXPECT_EQ(pieces.printed, whole.printed);
			EXPECT_EQ(pieces.messages, whole.messages);
			EXPECT_EQ(pieces.outstanding, 0u);
		}
	}
}

TEST(Pieces, EachAllocationFailingInTurn) {
	const std::string text = configuration().substr(0, 6000);
	Parse whole = parse(text, nullptr);
	Runner in_order{0};
	cfg_tasks tasks{Runner::run, &in_order, 4, 500};
	Parse pieces = parse(text, &tasks);
	ASSERT_EQ(pieces.printed, whole.printed);
	ASSERT_GT(pieces.allocations, whole.allocations); // made in pieces
	for (size_t fail_at = 1; fail_at <= pieces.allocations; fail_at++) {
		for (bool sticky : {false, true}) {
			Parse run = parse(text, &tasks, fail_at, sticky);
			EXPECT_EQ(run.outstanding, 0u) << "fail at " << fail_at;
			if (run.result == RESULT_NOMEMORY) continue;
			// A failure the pieces met sends the text to be parsed whole.
			EXPECT_EQ(run.result, whole.result) << "fail at " << fail_at;
			EXPECT_EQ(run.printed, whole.printed) << "fail at " << fail_at;
			EXPECT_EQ(run.messages, whole.messages) << "fail at " << fail_at;
		}
	}
}

} // namespace
