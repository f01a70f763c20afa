// Memory context: counters, leak reports with file and line, failure injection.
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <oru/mem.h>
#include <oru/mem_array.h>
#include <oru/mem_internal.h>

namespace {

struct leak {
	std::string file;
	unsigned int line;
	size_t size;
};

void collect_leak(void *arg, const char *file, unsigned int line, size_t size) {
	static_cast<std::vector<leak> *>(arg)->push_back({file, line, size});
}

class MemTest : public ::testing::Test {
      protected:
	void SetUp() override { ASSERT_EQ(RESULT_SUCCESS, oru_mem_create(&mctx)); }
	void TearDown() override {
		if (mctx != nullptr) {
			EXPECT_EQ(0u, oru_mem_outstanding(mctx));
			oru_mem_destroy(&mctx);
		}
	}
	oru_mem *mctx = nullptr;
};

TEST_F(MemTest, CountersFollowGetPutStrdupFree) {
	void *a = oru_mem_get(mctx, 10);
	char *s = oru_mem_strdup(mctx, "hello");
	void *z = oru_mem_get(mctx, 0);
	ASSERT_NE(nullptr, a);
	ASSERT_NE(nullptr, s);
	ASSERT_NE(nullptr, z);
	EXPECT_STREQ("hello", s);
	EXPECT_EQ(3u, oru_mem_outstanding(mctx));
	EXPECT_EQ(16u, oru_mem_inuse(mctx));
	EXPECT_EQ(3u, oru_mem_allocations(mctx));
	oru_mem_put(mctx, a, 10);
	oru_mem_free(mctx, s);
	oru_mem_free(mctx, z);
	oru_mem_free(mctx, nullptr);
	EXPECT_EQ(0u, oru_mem_outstanding(mctx));
	EXPECT_EQ(0u, oru_mem_inuse(mctx));
	EXPECT_EQ(3u, oru_mem_allocations(mctx));
}

TEST_F(MemTest, BlocksAreAlignedAndUsable) {
	for (size_t size : {1u, 7u, 16u, 1000u}) {
		auto *p = static_cast<unsigned char *>(oru_mem_get(mctx, size));
		ASSERT_NE(nullptr, p);
		EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t));
		std::memset(p, 0xab, size);
		oru_mem_put(mctx, p, size);
	}
}

TEST_F(MemTest, DestroyReportsEachLeakWithFileAndLine) {
	std::vector<leak> leaks;
	oru_mem_setleakfn(mctx, collect_leak, &leaks);
	void *kept = oru___mem_get(mctx, 24, "zone.cc", 41);
	char *copy = oru___mem_strdup(mctx, "abc", "keys.cc", 7);
	void *released = oru___mem_get(mctx, 5, "view.cc", 3);
	oru___mem_put(mctx, released, 5, "view.cc", 4);
	ASSERT_NE(nullptr, kept);
	ASSERT_NE(nullptr, copy);
	oru_mem_destroy(&mctx);
	EXPECT_EQ(nullptr, mctx);
	ASSERT_EQ(2u, leaks.size());
	// Order of the reports is not promised; sort by file.
	if (leaks[0].file > leaks[1].file) std::swap(leaks[0], leaks[1]);
	EXPECT_EQ("keys.cc", leaks[0].file);
	EXPECT_EQ(7u, leaks[0].line);
	EXPECT_EQ(4u, leaks[0].size);
	EXPECT_EQ("zone.cc", leaks[1].file);
	EXPECT_EQ(41u, leaks[1].line);
	EXPECT_EQ(24u, leaks[1].size);
}

// With the default report, blocks left when the context goes are named on
// standard error and the process stops: whatever still holds them (a tree, a
// log context) would go on to use freed memory and a freed lock.
TEST(MemDeathTest, DefaultLeakReportGoesToStandardErrorAndStops) {
	EXPECT_DEATH(
	    {
		    oru_mem *mctx = nullptr;
		    oru_mem_create(&mctx);
		    oru___mem_get(mctx, 12, "options.cc", 99);
		    oru_mem_destroy(&mctx);
	    },
	    "^options\\.cc:99: leaked 12 bytes\nmem:[0-9]+: "
	    "REQUIRE\\(oru_mem_outstanding\\(mctx\\) == 0\\) failed\n$");
}

// For each setting: which of the next six allocations succeed.
TEST_F(MemTest, FailAfter) {
	const struct {
		size_t nth;
		int sticky;
		const char *outcome; // one letter per allocation: o ok, x failed
	} cases[] = {
	    {1, 0, "xooooo"}, {3, 0, "ooxooo"}, {1, 1, "xxxxxx"},
	    {4, 1, "oooxxx"}, {0, 1, "oooooo"},
	};
	for (const auto &c : cases) {
		oru_mem_failafter(mctx, c.nth, c.sticky);
		std::string got;
		for (int i = 0; i < 6; i++) {
			// Alternate get and strdup: both count as allocations.
			void *p = i % 2 == 0 ? oru_mem_get(mctx, 8)
			                     : static_cast<void *>(oru_mem_strdup(mctx, "x"));
			got += p != nullptr ? 'o' : 'x';
			oru_mem_free(mctx, p);
		}
		EXPECT_EQ(c.outcome, got) << "nth " << c.nth << " sticky " << c.sticky;
		oru_mem_failafter(mctx, 0, 0);
	}
	EXPECT_NE(nullptr, mctx);
}

TEST_F(MemTest, FailedAllocationsAreNotCounted) {
	oru_mem_failafter(mctx, 1, 0);
	EXPECT_EQ(nullptr, oru_mem_get(mctx, 4));
	EXPECT_EQ(0u, oru_mem_allocations(mctx));
	EXPECT_EQ(0u, oru_mem_outstanding(mctx));
}

TEST_F(MemTest, ImpossibleSizeFails) {
	EXPECT_EQ(nullptr, oru_mem_get(mctx, SIZE_MAX));
	EXPECT_EQ(nullptr, oru_mem_get(mctx, SIZE_MAX - 8));
}

TEST_F(MemTest, ConcurrentUseKeepsCountsRight) {
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([this] {
			for (int i = 0; i < 10000; i++) {
				char *s = oru_mem_strdup(mctx, "name");
				ASSERT_NE(nullptr, s);
				oru_mem_free(mctx, s);
			}
		});
	}
	for (auto &t : threads)
		t.join();
	EXPECT_EQ(40000u, oru_mem_allocations(mctx));
	EXPECT_EQ(0u, oru_mem_outstanding(mctx));
}

// Many blocks of every small size and some big ones, over many slabs; half
// are freed and their room reused. Destroy reports exactly the rest, each
// with its own line and size, and the counters agree all along.
TEST_F(MemTest, LeakReportNamesExactlyTheOutstandingBlocks) {
	std::vector<leak> leaks;
	oru_mem_setleakfn(mctx, collect_leak, &leaks);
	std::vector<std::pair<void *, size_t>> blocks;
	for (unsigned int i = 0; i < 6000; i++) {
		size_t size = i % 300;
		void *p = oru___mem_get(mctx, size, "many.cc", i);
		ASSERT_NE(nullptr, p);
		std::memset(p, static_cast<int>(i), size);
		blocks.push_back({p, size});
	}
	std::map<unsigned int, size_t> expected;
	size_t inuse = 0;
	for (unsigned int i = 0; i < blocks.size(); i++) {
		if (i % 2 == 0) {
			oru_mem_put(mctx, blocks[i].first, blocks[i].second);
			continue;
		}
		// Nothing written since has reached this block.
		auto *bytes = static_cast<unsigned char *>(blocks[i].first);
		for (size_t k = 0; k < blocks[i].second; k++)
			ASSERT_EQ(static_cast<unsigned char>(i), bytes[k]) << i;
		expected[i] = blocks[i].second;
		inuse += blocks[i].second;
	}
	for (unsigned int i = 0; i < 1000; i++) // reuses freed room
		oru_mem_free(mctx, oru_mem_get(mctx, i % 300));
	EXPECT_EQ(expected.size(), oru_mem_outstanding(mctx));
	EXPECT_EQ(inuse, oru_mem_inuse(mctx));
	EXPECT_EQ(7000u, oru_mem_allocations(mctx));
	oru_mem_destroy(&mctx);
	std::map<unsigned int, size_t> reported;
	for (const auto &l : leaks) {
		EXPECT_EQ("many.cc", l.file);
		EXPECT_TRUE(reported.emplace(l.line, l.size).second)
		    << "reported twice: " << l.line;
	}
	EXPECT_EQ(expected, reported);
}

TEST(MemDeathTest, FreeingTwiceStops) {
	oru_mem *mctx = nullptr;
	ASSERT_EQ(RESULT_SUCCESS, oru_mem_create(&mctx));
	char *s = oru_mem_strdup(mctx, "twice");
	oru___mem_free(mctx, s, "c.cc", 5);
	EXPECT_DEATH(oru___mem_free(mctx, s, "c.cc", 6),
	             "c\\.cc:6: REQUIRE\\(block is outstanding\\) failed");
	oru_mem_destroy(&mctx);
}

#if defined(__SANITIZE_ADDRESS__)
#define MEM_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEM_TEST_ASAN 1
#endif
#endif

#ifdef MEM_TEST_ASAN
// The context's own blocks stay visible to AddressSanitizer: a write past
// the size asked for, or into a freed block, is caught.
TEST(MemDeathTest, SanitizerSeesOverrunAndUseAfterFree) {
	oru_mem *mctx = nullptr;
	ASSERT_EQ(RESULT_SUCCESS, oru_mem_create(&mctx));
	auto *p = static_cast<volatile char *>(oru_mem_get(mctx, 20));
	EXPECT_DEATH(p[20] = 1, "AddressSanitizer");
	oru_mem_put(mctx, const_cast<char *>(p), 20);
	EXPECT_DEATH(p[0] = 1, "AddressSanitizer");
	oru_mem_destroy(&mctx);
}
#endif

TEST(MemDeathTest, PutWithWrongSizeStops) {
	oru_mem *mctx = nullptr;
	ASSERT_EQ(RESULT_SUCCESS, oru_mem_create(&mctx));
	void *p = oru___mem_get(mctx, 8, "a.cc", 1);
	EXPECT_DEATH(oru___mem_put(mctx, p, 9, "b.cc", 2),
	             "b\\.cc:2: REQUIRE\\(size == allocated size\\) failed");
	oru_mem_put(mctx, p, 8);
	oru_mem_destroy(&mctx);
}

// A growable array keeps every entry across its growth, a refused growth
// leaves it as it was, and it gives all its memory back.
TEST_F(MemTest, ArrayGrowsKeepsItsEntriesAndSurvivesARefusal) {
	{
		oru_mem_array<uint32_t> a(mctx, 4);
		for (uint32_t i = 0; i < 4; i++)
			ASSERT_TRUE(a.push(i));
		oru_mem_failafter(mctx, 1, 0); // the growth to 8
		EXPECT_FALSE(a.push(4));
		EXPECT_EQ(4u, a.size());
		for (uint32_t i = 4; i < 1000; i++)
			ASSERT_TRUE(a.push(i));
		for (uint32_t i = 0; i < 1000; i++)
			ASSERT_EQ(i, a[i]);
		EXPECT_EQ(999u, a.pop());
		EXPECT_EQ(999u, a.size());
		EXPECT_EQ(1u, oru_mem_outstanding(mctx));
	}
	EXPECT_EQ(0u, oru_mem_outstanding(mctx)); // TearDown checks it too
}

} // namespace
