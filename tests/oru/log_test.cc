// Log context: categories, records handed to the sink, long messages.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <oru/log.h>

namespace {

struct captured {
	std::string file;
	unsigned int line;
	unsigned int column;
	int level;
	std::string text;
};

struct capture {
	std::mutex lock;
	std::vector<captured> records;
};

void capture_sink(void *arg, const oru_logrecord *r) {
	auto *c = static_cast<capture *>(arg);
	std::lock_guard<std::mutex> guard(c->lock);
	c->records.push_back(
	    {r->file != nullptr ? r->file : "(null)", r->line, r->column, r->level, r->text});
}

class LogTest : public ::testing::Test {
      protected:
	void SetUp() override {
		ASSERT_EQ(RESULT_SUCCESS, oru_mem_create(&mctx));
		ASSERT_EQ(RESULT_SUCCESS, oru_log_create(mctx, &lctx));
	}
	void TearDown() override {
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
	EXPECT_EQ(oru_log_categorybyname(lctx, "xfer-in"), oru_log_categorybyname(lctx, "XFER-IN"));
	for (const char *unknown : {"", "xfer", "xfer-in ", "lame-server", "fictional"})
		EXPECT_EQ(nullptr, oru_log_categorybyname(lctx, unknown)) << unknown;
}

TEST_F(LogTest, RegisteredCategories) {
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
	for (int i = 0; i < 50; i++)
		names.push_back("extra" + std::to_string(i));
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
	oru_mem_failafter(mctx, 1, 1);
	EXPECT_EQ(RESULT_NOMEMORY, oru_log_registercategories(lctx, more));
	oru_mem_failafter(mctx, 0, 0);
	EXPECT_EQ(nullptr, oru_log_categorybyname(lctx, "custom-one"));
}

TEST_F(LogTest, RecordsReachTheSink) {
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
	for (size_t length : {2046u, 2047u, 2048u, 100000u}) {
		std::string text(length, 'q');
		oru_log_write(lctx, "f", 1, 0, LEVEL_ERROR, "<%s>", text.c_str());
		ASSERT_FALSE(sink.records.empty());
		EXPECT_EQ("<" + text + ">", sink.records.back().text) << length;
	}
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
	for (auto &t : threads)
		t.join();
	EXPECT_EQ(2000u, sink.records.size());
}

} // namespace
