// Log context: categories, records handed to the sink, long messages.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string_view>

#include <oru/log.h>
#include <oru/logcode.h>
#include <oru/mem_internal.h>

namespace {

// Drives a log context through its categories, its sink and its table of message codes. The
// fixture makes a memory context and a log context for each test; records written with
// oru_log_write reach capture_sink, which copies them into a vector that the test then inspects.
// The code table is checked row by row without a context. The death tests at the end misuse the
// interface and match the condition reported.
struct captured {
	std::string file;
	unsigned int line;
	unsigned int column;
	int level;
	std::string text;
	std::string code; // "(null)" when the record had none
};

struct capture {
	std::mutex lock;
	std::vector<captured> records;
};

// Copies the texts into strings, so a test can look at them after the write has returned. Null
// pointers become "(null)", since a std::string cannot be built from one. The lock is needed
// because ConcurrentWrites calls this from four threads at once.
void capture_sink(void *arg, const oru_logrecord *r) {
	auto *c = static_cast<capture *>(arg);
	std::lock_guard<std::mutex> guard(c->lock);
	c->records.push_back({r->file != nullptr ? r->file : "(null)", r->line, r->column, r->level,
	                      r->text, r->code != nullptr ? r->code : "(null)"});
}

class LogTest : public ::testing::Test {
      protected:
	void SetUp() override {
		ASSERT_EQ(RESULT_SUCCESS, oru_mem_create(&mctx));
		ASSERT_EQ(RESULT_SUCCESS, oru_log_create(mctx, &lctx));
	}
	void TearDown() override {
		// The log context goes first because it was allocated from mctx; only then can the
		// outstanding count be expected to reach 0.
		oru_log_destroy(&lctx);
		EXPECT_EQ(nullptr, lctx);
		EXPECT_EQ(0u, oru_mem_outstanding(mctx));
		oru_mem_destroy(&mctx);
	}
	oru_mem *mctx = nullptr;
	oru_log *lctx = nullptr;
	capture sink;
};

TEST_F(LogTest, DefaultCategories) {
	const char *names[] = {
	    "default",       "general",  "database",  "security",        "config",
	    "resolver",      "xfer-in",  "xfer-out",  "notify",          "client",
	    "unmatched",     "network",  "update",    "update-security", "queries",
	    "query-errors",  "dispatch", "dnssec",    "lame-servers",    "delegation-only",
	    "edns-disabled", "rpz",      "rate-limit"};
	for (const char *name : names) {
		const oru_logcategory *c = oru_log_categorybyname(lctx, name);
		ASSERT_NE(nullptr, c) << name;
		EXPECT_STREQ(name, c->name);
	}
	// Both calls must give the same pointer, not just equal names: letter case does not matter in
	// a lookup.
	EXPECT_EQ(oru_log_categorybyname(lctx, "xfer-in"), oru_log_categorybyname(lctx, "XFER-IN"));
	for (const char *unknown : {"", "xfer", "xfer-in ", "lame-server", "fictional"})
		EXPECT_EQ(nullptr, oru_log_categorybyname(lctx, unknown)) << unknown;
}

TEST_F(LogTest, RegisteredCategories) {
	// The list ends at the null pointer. "general" is already a default category, so this also
	// registers a name twice, which must succeed.
	const char *const more[] = {"custom-one", "Custom-Two", "general", nullptr};
	ASSERT_EQ(RESULT_SUCCESS, oru_log_registercategories(lctx, more));
	const oru_logcategory *one = oru_log_categorybyname(lctx, "CUSTOM-ONE");
	ASSERT_NE(nullptr, one);
	EXPECT_STREQ("custom-one", one->name);
	const oru_logcategory *two = oru_log_categorybyname(lctx, "custom-two");
	ASSERT_NE(nullptr, two);
	EXPECT_NE(one->id, two->id);
	EXPECT_NE(oru_log_categorybyname(lctx, "general")->id, one->id);
	// Categories stay where they are while many more are added.
	std::vector<std::string> names;
	// One name at a time would not show what growth does; 50 more give the context cause to
	// enlarge its storage. The pointer taken earlier must still be the one the lookup returns.
	for (int i = 0; i < 50; i++)
		names.push_back("extra" + std::to_string(i));
	// Holds pointers into the strings of names, so it is filled only after names has stopped
	// growing; a reallocation there could leave them dangling.
	std::vector<const char *> list;
	for (const auto &n : names)
		list.push_back(n.c_str());
	list.push_back(nullptr);
	ASSERT_EQ(RESULT_SUCCESS, oru_log_registercategories(lctx, list.data()));
	EXPECT_EQ(one, oru_log_categorybyname(lctx, "custom-one"));
	EXPECT_NE(nullptr, oru_log_categorybyname(lctx, "extra49"));
}

TEST_F(LogTest, RegisterWithoutMemory) {
	const char *const more[] = {"custom-one", nullptr};
	// Makes the next allocation and those after it fail, so a retry inside the call could not
	// succeed either.
	oru_mem_failafter(mctx, 1, 1);
	EXPECT_EQ(RESULT_NOMEMORY, oru_log_registercategories(lctx, more));
	// Turns the failures off again before the lookup, which must find no trace of the refused
	// category.
	oru_mem_failafter(mctx, 0, 0);
	EXPECT_EQ(nullptr, oru_log_categorybyname(lctx, "custom-one"));
}

TEST_F(LogTest, RecordsReachTheSink) {
	// Written before a sink is set, so it is dropped and not kept for later: the count below is 2,
	// not 3.
	oru_log_write(lctx, "a.conf", 3, 0, LEVEL_ERROR, "dropped: no sink %d", 1);
	oru_log_setsink(lctx, capture_sink, &sink);
	oru_log_write(lctx, "morva.conf", 12, 5, LEVEL_ERROR, "zone '%s': %u", "example", 7u);
	oru_log_write(lctx, nullptr, 0, 0, LEVEL_WARNING, "plain");
	ASSERT_EQ(2u, sink.records.size());
	const captured &r = sink.records[0];
	EXPECT_EQ("morva.conf", r.file);
	EXPECT_EQ(12u, r.line);
	EXPECT_EQ(5u, r.column);
	EXPECT_EQ(LEVEL_ERROR, r.level);
	EXPECT_EQ("zone 'example': 7", r.text);
	EXPECT_EQ("(null)", sink.records[1].file);
	EXPECT_EQ(LEVEL_WARNING, sink.records[1].level);
	EXPECT_EQ("plain", sink.records[1].text);
}

TEST_F(LogTest, LongMessagesAreNotTruncated) {
	oru_log_setsink(lctx, capture_sink, &sink);
	// The angle brackets add 2 characters, so the messages are 2048, 2049, 2050 and 100002 long.
	// The first three step across 2048 one by one, where an error in counting the closing NUL
	// would show.
	for (size_t length : {2046u, 2047u, 2048u, 100000u}) {
		std::string text(length, 'q');
		oru_log_write(lctx, "f", 1, 0, LEVEL_ERROR, "<%s>", text.c_str());
		ASSERT_FALSE(sink.records.empty());
		EXPECT_EQ("<" + text + ">", sink.records.back().text) << length;
	}
	// Memory taken for a long message must be back by now, or the count would be above one.
	EXPECT_EQ(0u, oru_mem_outstanding(mctx) - 1); // only the log context itself
}

TEST_F(LogTest, ConcurrentWrites) {
	oru_log_setsink(lctx, capture_sink, &sink);
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([this, t] {
			for (int i = 0; i < 500; i++)
				oru_log_write(lctx, "f", static_cast<unsigned int>(i), 0,
				              LEVEL_ERROR, "thread %d", t);
		});
	}
	// Joining first makes it valid to read records below without taking the lock.
	for (auto &t : threads)
		t.join();
	// 4 threads times 500 writes; a lost or doubled record changes the count. Their order is left
	// open.
	EXPECT_EQ(2000u, sink.records.size());
}

// A record's code comes from its format and level; a format the table does
// not know gives none, and a caller that formats first names the code.
TEST_F(LogTest, RecordsCarryTheCodeOfTheirFormat) {
	oru_log_setsink(lctx, capture_sink, &sink);
	// Each write has its own line number, which ties the record to its row in want. The formats
	// must match the table's character for character, since the code is looked up by the format
	// and not by the finished text.
	oru_log_write(lctx, "a.conf", 3, 2, LEVEL_ERROR, "zone '%s': missing 'file' entry", "x");
	oru_log_write(lctx, "a.conf", 4, 0, LEVEL_WARNING,
	              "option '%s' is not allowed in '%s' zone '%s'", "notify", "stub", "x");
	// The same format as the write before but at error level, which gives a different code.
	oru_log_write(lctx, "a.conf", 5, 0, LEVEL_ERROR,
	              "option '%s' is not allowed in '%s' zone '%s'", "notify", "stub", "x");
	oru_log_write(lctx, "a.conf", 6, 0, LEVEL_WARNING, "zone '%s': missing 'file' entry", "x");
	oru_log_write(lctx, "a.conf", 7, 0, LEVEL_ERROR, "no such format %d", 1);
	// The finished text is only an argument here, so the format "%s" says nothing about the code;
	// oru_log_writecode below is given the code by its caller.
	oru_log_write(lctx, "a.conf", 8, 0, LEVEL_ERROR, "%s", "pre-formatted");
	oru_log_writecode(lctx, "zone-missing-file", "a.conf", 9, 1, LEVEL_ERROR, "%s",
	                  "zone 'y': missing 'file' entry");
	struct Row {
		unsigned line;
		const char *code;
		const char *text;
	};
	const Row want[] = {
	    {3, "zone-missing-file", "zone 'x': missing 'file' entry"},
	    {4, "zone-option-ignored", "option 'notify' is not allowed in 'stub' zone 'x'"},
	    {5, "zone-option-not-allowed", "option 'notify' is not allowed in 'stub' zone 'x'"},
	    {6, "(null)", "zone 'x': missing 'file' entry"}, // the table gives it as an error
	    {7, "(null)", "no such format 1"},
	    {8, "(null)", "pre-formatted"},
	    {9, "zone-missing-file", "zone 'y': missing 'file' entry"},
	};
	// An ASSERT, because the loop indexes records by the size of want and would run past the end
	// if one were missing.
	ASSERT_EQ(std::size(want), sink.records.size());
	for (size_t i = 0; i < std::size(want); ++i) {
		EXPECT_EQ(want[i].line, sink.records[i].line);
		EXPECT_EQ(want[i].code, sink.records[i].code) << want[i].text;
		EXPECT_EQ(want[i].text, sink.records[i].text);
	}
}

// The table is an interface: sorted by code, codes well formed, one level
// per code, each (format, level) once, and every row found by its format.
TEST(LogCodes, TableIsConsistent) {
	size_t count = 0;
	const oru_logcode *codes = oru_log_codes(&count);
	ASSERT_NE(nullptr, codes);
	ASSERT_GT(count, 0u);
	// At least two words joined by hyphens, starting with a letter: "zone-missing-file" matches,
	// while "zone" and "Zone-file" do not.
	const std::regex word("[a-z][a-z0-9]*(-[a-z0-9]+)+");
	std::map<std::string, int> level_of;
	std::set<std::pair<std::string, int>> formats;
	for (size_t i = 0; i < count; ++i) {
		const oru_logcode &row = codes[i];
		SCOPED_TRACE(row.code);
		EXPECT_TRUE(std::regex_match(row.code, word));
		EXPECT_TRUE(row.level == LEVEL_ERROR || row.level == LEVEL_WARNING);
		// Comparing neighbours is enough to prove the whole table sorted. Equal codes may stand
		// side by side, because several formats can share one code.
		if (i > 0) {
			EXPECT_LE(std::string_view(codes[i - 1].code), std::string_view(row.code));
		}
		// emplace keeps the level first seen for a code; when the code comes up again, added is
		// false and the row must agree with it.
		auto [at, added] = level_of.emplace(row.code, row.level);
		if (!added) {
			EXPECT_EQ(at->second, row.level) << "a code has one level";
		}
		// The key includes the level because one format may appear as an error and as a warning
		// with different codes, as in the test above.
		EXPECT_TRUE(formats.emplace(row.format, row.level).second) << row.format;
		// A "%s" row is left out since a lookup by that format gives no code, as checked after the
		// loop.
		if (std::string_view(row.format) != "%s") {
			EXPECT_STREQ(row.code, oru_log_codeof(row.level, row.format));
		}
	}
	// Inputs without an answer: a bare "%s", no format at all, an empty one, and bytes beyond
	// ASCII.
	EXPECT_EQ(nullptr, oru_log_codeof(LEVEL_ERROR, "%s"));
	EXPECT_EQ(nullptr, oru_log_codeof(LEVEL_ERROR, nullptr));
	EXPECT_EQ(nullptr, oru_log_codeof(LEVEL_ERROR, ""));
	EXPECT_EQ(nullptr, oru_log_codeof(LEVEL_ERROR, "\xff\xff"));
}

} // namespace

namespace {

// Misuse of the interface stops the process with the condition broken.
constexpr const char *kNullMemory =
    "^log:[0-9]+: REQUIRE\\(mctx != \\(\\(void \\*\\)0\\)\\) failed\n$";
// The condition is reported with NULL already expanded to ((void *)0), so the pattern spells that
// out with its parentheses escaped.
constexpr const char *kNullTarget =
    "^log:[0-9]+: REQUIRE\\(lctxp != \\(\\(void \\*\\)0\\)\\) failed\n$";
constexpr const char *kDestroyed = "^log:[0-9]+: REQUIRE\\(VALID_LOG\\(lctx\\)\\) failed\n$";

TEST(LogDeathTest, CreateWithoutAMemoryContextOrATarget) {
	oru_log *lctx = nullptr;
	EXPECT_DEATH(oru_log_create(nullptr, &lctx), kNullMemory);
	// A valid memory context, so that only the missing target can be the cause of the second stop.
	oru_mem *mctx = nullptr;
	ASSERT_EQ(RESULT_SUCCESS, oru_mem_create(&mctx));
	EXPECT_DEATH(oru_log_create(mctx, nullptr), kNullTarget);
	oru_mem_destroy(&mctx);
}

void ignore_record(void *, const oru_logrecord *) {}

// Each use of a context after it was destroyed, through a copy of the
// pointer that destroy could not clear.
TEST(LogDeathTest, ADestroyedContextStopsEveryUse) {
	// Lambdas without captures convert to plain function pointers, which lets one loop run them
	// all.
	const struct {
		const char *what;
		void (*use)(oru_log *);
	} uses[] = {
	    {"write", [](oru_log *l) { oru_log_write(l, "f", 1, 1, LEVEL_ERROR, "text"); }},
	    {"setsink", [](oru_log *l) { oru_log_setsink(l, ignore_record, nullptr); }},
	    {"categorybyname", [](oru_log *l) { (void)oru_log_categorybyname(l, "general"); }},
	    {"registercategories",
	     [](oru_log *l) {
		     const char *names[] = {"extra", nullptr};
		     (void)oru_log_registercategories(l, names);
	     }},
	    {"destroy", [](oru_log *l) { oru_log_destroy(&l); }},
	};
	for (const auto &u : uses) {
		// The expected report is the same for each use, so the trace is what tells which one
		// failed.
		SCOPED_TRACE(u.what);
		oru_mem *mctx = nullptr;
		ASSERT_EQ(RESULT_SUCCESS, oru_mem_create(&mctx));
		oru_log *lctx = nullptr;
		ASSERT_EQ(RESULT_SUCCESS, oru_log_create(mctx, &lctx));
		// A write without a sink is dropped; setting one rules that out as a reason for the write
		// to return quietly.
		oru_log_setsink(lctx, ignore_record, nullptr);
		// oru_log_destroy sets the caller's pointer to null, so the stale address has to be saved
		// beforehand.
		oru_log *copy = lctx;
		oru_log_destroy(&lctx);
		// The use dies in a child process; the parent goes on to destroy mctx and try the next
		// one.
		EXPECT_DEATH(u.use(copy), kDestroyed);
		oru_mem_destroy(&mctx);
	}
}

} // namespace
