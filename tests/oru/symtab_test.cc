// Symbol tables: policies, letter case, the free action, growth, out of memory.
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <oru/mem_internal.h>
#include <oru/symtab.h>

namespace {

// Counts how often each key pointer was released, and frees copies made
// from the context.
struct releases {
	oru_mem *mctx = nullptr;
	bool free_keys = false;
	std::map<const char *, int> count;
	std::vector<std::string> order;
};

void count_release(char *key, unsigned int type, void *, void *arg) {
	auto *r = static_cast<releases *>(arg);
	r->count[key]++;
	r->order.push_back(std::string(key) + "/" + std::to_string(type));
	if (r->free_keys) oru_mem_free(r->mctx, key);
}

class SymtabTest : public ::testing::Test {
      protected:
	void SetUp() override {
		ASSERT_EQ(RESULT_SUCCESS, oru_mem_create(&mctx));
		rel.mctx = mctx;
	}
	void TearDown() override {
		oru_symtab_destroy(&table);
		EXPECT_EQ(0u, oru_mem_outstanding(mctx));
		oru_mem_destroy(&mctx);
	}
	void make(int case_sensitive, unsigned int size = 100) {
		ASSERT_EQ(RESULT_SUCCESS, oru_symtab_create(mctx, size, count_release, &rel,
		                                            case_sensitive, &table));
	}
	oru_mem *mctx = nullptr;
	oru_symtab *table = nullptr;
	releases rel;
};

TEST_F(SymtabTest, PolicyZeroRefusesAndKeepsTheCallersKey) {
	make(0);
	static char first[] = "example";
	static char second[] = "EXAMPLE";
	int one = 1, two = 2;
	EXPECT_EQ(RESULT_SUCCESS, oru_symtab_define(table, first, 1, &one, 0));
	EXPECT_EQ(RESULT_EXISTS, oru_symtab_define(table, second, 1, &two, 0));
	EXPECT_TRUE(rel.count.empty());
	void *value = nullptr;
	EXPECT_EQ(RESULT_SUCCESS, oru_symtab_lookup(table, "Example", 1, &value));
	EXPECT_EQ(&one, value);
	EXPECT_EQ(1u, oru_symtab_count(table));
	oru_symtab_destroy(&table);
	EXPECT_EQ(1, rel.count[first]);
	EXPECT_EQ(0, rel.count[second]);
}

TEST_F(SymtabTest, PolicyOneReplacesAndReleasesTheOldEntry) {
	make(1);
	static char first[] = "a";
	static char second[] = "a";
	int one = 1, two = 2;
	EXPECT_EQ(RESULT_SUCCESS, oru_symtab_define(table, first, 3, &one, 1));
	EXPECT_EQ(RESULT_SUCCESS, oru_symtab_define(table, second, 3, &two, 1));
	EXPECT_EQ(1, rel.count[first]);
	void *value = nullptr;
	EXPECT_EQ(RESULT_SUCCESS, oru_symtab_lookup(table, "a", 3, &value));
	EXPECT_EQ(&two, value);
	EXPECT_EQ(1u, oru_symtab_count(table));
	oru_symtab_destroy(&table);
	EXPECT_EQ(1, rel.count[first]);
	EXPECT_EQ(1, rel.count[second]);
}

// Which lookups find "Zone.Example" stored with type 1.
// Exchange stores like policy 1 and hands back what it replaced; a prefetch
// changes nothing. A table grown from one slot by exchanges (some refused
// for memory) keeps every name's latest value.
TEST_F(SymtabTest, ExchangeGivesTheReplacedValue) {
	make(0, 1);
	static char first[] = "Name";
	static char second[] = "NAME";
	int one = 1, two = 2;
	void *old = &one;
	oru_symtab_prefetch(table, "name", 1);
	EXPECT_EQ(RESULT_NOTFOUND, oru_symtab_exchange(table, first, 1, &one, &old));
	EXPECT_EQ(&one, old); // untouched when nothing was replaced
	EXPECT_EQ(RESULT_SUCCESS, oru_symtab_exchange(table, second, 1, &two, &old));
	EXPECT_EQ(&one, old);
	EXPECT_EQ(1, rel.count[first]); // the replaced entry is released
	EXPECT_EQ(RESULT_NOTFOUND, oru_symtab_exchange(table, first, 2, &one, nullptr));
	void *value = nullptr;
	EXPECT_EQ(RESULT_SUCCESS, oru_symtab_lookup(table, "name", 1, &value));
	EXPECT_EQ(&two, value);
	EXPECT_EQ(2u, oru_symtab_count(table));

	std::vector<std::string> keys;
	for (int i = 0; i < 300; i++)
		keys.push_back("k" + std::to_string(i % 100));
	unsigned int refused = 0;
	for (int i = 0; i < 300; i++) {
		oru_mem_failafter(mctx, 1, 0);
		oru_result r = oru_symtab_exchange(
		    table, keys[i].c_str(), 0, reinterpret_cast<void *>(uintptr_t(i + 1)), &old);
		oru_mem_failafter(mctx, 0, 0);
		if (r == RESULT_NOMEMORY) {
			refused++;
			r = oru_symtab_exchange(table, keys[i].c_str(), 0,
			                        reinterpret_cast<void *>(uintptr_t(i + 1)), &old);
		}
		ASSERT_EQ(i < 100 ? RESULT_NOTFOUND : RESULT_SUCCESS, r) << i;
		if (i >= 100) {
			EXPECT_EQ(reinterpret_cast<void *>(uintptr_t(i - 99)), old) << i;
		}
	}
	EXPECT_GE(refused, 3u);
	EXPECT_EQ(102u, oru_symtab_count(table));
	oru_symtab_destroy(&table); // while the keys still exist
}

TEST_F(SymtabTest, KeyComparisonByCaseFlag) {
	const struct {
		int case_sensitive;
		const char *key;
		unsigned int type;
		oru_result expected;
	} cases[] = {
	    {1, "Zone.Example", 1, RESULT_SUCCESS},  {1, "zone.example", 1, RESULT_NOTFOUND},
	    {1, "Zone.Example", 2, RESULT_NOTFOUND}, {0, "zone.example", 1, RESULT_SUCCESS},
	    {0, "ZONE.EXAMPLE", 1, RESULT_SUCCESS},  {0, "zone.example", 2, RESULT_NOTFOUND},
	    {0, "zone.exampl", 1, RESULT_NOTFOUND},  {0, "zone.examplee", 1, RESULT_NOTFOUND},
	};
	for (const auto &c : cases) {
		make(c.case_sensitive);
		ASSERT_EQ(RESULT_SUCCESS, oru_symtab_define(table, "Zone.Example", 1, nullptr, 0));
		EXPECT_EQ(c.expected, oru_symtab_lookup(table, c.key, c.type, nullptr))
		    << c.case_sensitive << " " << c.key << " " << c.type;
		oru_symtab_destroy(&table);
	}
}

// Without regard to case, only ASCII letters fold: every byte value, at the
// start, the end of the first eight bytes and past them, is found by the
// key in upper and in lower case, and a byte 0x20 away that is not the same
// letter is a different key.
TEST_F(SymtabTest, OnlyAsciiLettersFold) {
	auto ascii_case = [](std::string text, bool upper) {
		for (char &c : text) {
			if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
			if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
		}
		return text;
	};
	make(0);
	for (size_t position : {0u, 7u, 9u}) {
		for (int byte = 1; byte < 256; byte++) {
			std::string key = "mixedCase.Key";
			key[position] = static_cast<char>(byte);
			ASSERT_EQ(RESULT_SUCCESS,
			          oru_symtab_define(table, key.c_str(), 1, nullptr, 0));
			EXPECT_EQ(
			    RESULT_SUCCESS,
			    oru_symtab_lookup(table, ascii_case(key, true).c_str(), 1, nullptr))
			    << position << " " << byte;
			EXPECT_EQ(
			    RESULT_SUCCESS,
			    oru_symtab_lookup(table, ascii_case(key, false).c_str(), 1, nullptr))
			    << position << " " << byte;
			bool letter = (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z';
			std::string other = key;
			other[position] = static_cast<char>(byte ^ 0x20);
			if (!letter && (byte ^ 0x20) != 0) {
				EXPECT_EQ(RESULT_NOTFOUND,
				          oru_symtab_lookup(table, other.c_str(), 1, nullptr))
				    << position << " " << byte;
			}
			ASSERT_EQ(RESULT_SUCCESS, oru_symtab_undefine(table, key.c_str(), 1));
		}
	}
}

TEST_F(SymtabTest, SameKeyDifferentTypesAreSeparate) {
	make(1);
	int one = 1, two = 2;
	EXPECT_EQ(RESULT_SUCCESS, oru_symtab_define(table, "k", 1, &one, 0));
	EXPECT_EQ(RESULT_SUCCESS, oru_symtab_define(table, "k", 2, &two, 0));
	void *value = nullptr;
	EXPECT_EQ(RESULT_SUCCESS, oru_symtab_lookup(table, "k", 2, &value));
	EXPECT_EQ(&two, value);
	EXPECT_EQ(2u, oru_symtab_count(table));
}

TEST_F(SymtabTest, UndefineReleasesOnce) {
	make(0);
	static char key[] = "gone";
	EXPECT_EQ(RESULT_SUCCESS, oru_symtab_define(table, key, 1, nullptr, 0));
	EXPECT_EQ(RESULT_SUCCESS, oru_symtab_undefine(table, "GONE", 1));
	EXPECT_EQ(1, rel.count[key]);
	EXPECT_EQ(RESULT_NOTFOUND, oru_symtab_undefine(table, "gone", 1));
	EXPECT_EQ(RESULT_NOTFOUND, oru_symtab_lookup(table, "gone", 1, nullptr));
	EXPECT_EQ(0u, oru_symtab_count(table));
	oru_symtab_destroy(&table);
	EXPECT_EQ(1, rel.count[key]);
}

// A small starting size grows to 100000 entries; every key, copied from the
// context, is released exactly once (the context ends with nothing left).
TEST_F(SymtabTest, GrowsFarBeyondItsStartingSize) {
	make(0, 1);
	rel.free_keys = true;
	const unsigned int n = 100000;
	for (unsigned int i = 0; i < n; i++) {
		char *key = oru_mem_strdup(mctx, ("name" + std::to_string(i)).c_str());
		ASSERT_EQ(RESULT_SUCCESS, oru_symtab_define(table, key, i % 3, nullptr, 0));
	}
	EXPECT_EQ(n, oru_symtab_count(table));
	for (unsigned int i = 0; i < n; i += 997) {
		std::string key = "NAME" + std::to_string(i);
		EXPECT_EQ(RESULT_SUCCESS, oru_symtab_lookup(table, key.c_str(), i % 3, nullptr));
		EXPECT_EQ(RESULT_NOTFOUND,
		          oru_symtab_lookup(table, key.c_str(), (i + 1) % 3, nullptr));
	}
	for (unsigned int i = 0; i < n; i += 2) {
		std::string key = "name" + std::to_string(i);
		ASSERT_EQ(RESULT_SUCCESS, oru_symtab_undefine(table, key.c_str(), i % 3));
	}
	EXPECT_EQ(n / 2, oru_symtab_count(table));
	oru_symtab_destroy(&table);
	EXPECT_EQ(n, rel.order.size());
	for (const auto &entry : rel.count)
		EXPECT_EQ(1, entry.second);
}

// Growth is the only allocation a define makes; when it fails the define is
// refused with RESULT_NOMEMORY, and the table stays usable and complete.
TEST_F(SymtabTest, OutOfMemoryLeavesTheTableConsistent) {
	make(1, 1);
	std::vector<std::string> keys;
	for (int i = 0; i < 200; i++)
		keys.push_back("k" + std::to_string(i));
	unsigned int refused = 0;
	for (int i = 0; i < 200; i++) {
		oru_mem_failafter(mctx, 1, 0);
		unsigned int before = oru_symtab_count(table);
		oru_result r = oru_symtab_define(table, keys[i].c_str(), 0, nullptr, 0);
		oru_mem_failafter(mctx, 0, 0);
		if (r == RESULT_NOMEMORY) {
			refused++;
			EXPECT_EQ(before, oru_symtab_count(table));
			EXPECT_EQ(RESULT_NOTFOUND,
			          oru_symtab_lookup(table, keys[i].c_str(), 0, nullptr));
			r = oru_symtab_define(table, keys[i].c_str(), 0, nullptr, 0);
		}
		ASSERT_EQ(RESULT_SUCCESS, r) << i;
		for (int k = 0; k <= i; k++)
			ASSERT_EQ(RESULT_SUCCESS,
			          oru_symtab_lookup(table, keys[k].c_str(), 0, nullptr));
	}
	EXPECT_GE(refused, 3u); // the table grew several times on the way
	EXPECT_EQ(200u, oru_symtab_count(table));
	EXPECT_TRUE(rel.count.empty());
	oru_symtab_destroy(&table); // while the keys still exist
	EXPECT_EQ(200u, rel.order.size());
}

// Defines and removals in random order, checked against a plain set: removal
// in the middle of probe runs (also across the end of the array) keeps every
// other entry reachable.
TEST_F(SymtabTest, MatchesASetUnderRandomDefinesAndRemovals) {
	make(1, 1);
	std::vector<std::string> pool;
	for (int i = 0; i < 300; i++)
		pool.push_back("entry-" + std::to_string(i));
	std::set<int> present;
	std::mt19937 random(12345);
	for (int step = 0; step < 20000; step++) {
		int k = static_cast<int>(random() % pool.size());
		const char *key = pool[k].c_str();
		if (random() % 2 == 0) {
			oru_result r = oru_symtab_define(table, key, 1, nullptr, 0);
			EXPECT_EQ(present.count(k) != 0 ? RESULT_EXISTS : RESULT_SUCCESS, r);
			present.insert(k);
		} else {
			oru_result r = oru_symtab_undefine(table, key, 1);
			EXPECT_EQ(present.count(k) != 0 ? RESULT_SUCCESS : RESULT_NOTFOUND, r);
			present.erase(k);
		}
		if (step % 1000 == 0) {
			for (size_t i = 0; i < pool.size(); i++)
				ASSERT_EQ(present.count(static_cast<int>(i)) != 0 ? RESULT_SUCCESS
				                                                  : RESULT_NOTFOUND,
				          oru_symtab_lookup(table, pool[i].c_str(), 1, nullptr))
				    << pool[i] << " at step " << step;
		}
	}
	EXPECT_EQ(present.size(), oru_symtab_count(table));
	oru_symtab_destroy(&table);
}

TEST_F(SymtabTest, CreateFailsWithoutMemory) {
	for (size_t nth = 1; nth <= 2; nth++) {
		oru_mem_failafter(mctx, nth, 0);
		oru_symtab *t = nullptr;
		EXPECT_EQ(RESULT_NOMEMORY, oru_symtab_create(mctx, 100, nullptr, nullptr, 0, &t));
		EXPECT_EQ(nullptr, t);
	}
	oru_mem_failafter(mctx, 0, 0);
}

TEST_F(SymtabTest, NoFreeActionIsFine) {
	ASSERT_EQ(RESULT_SUCCESS, oru_symtab_create(mctx, 1000, nullptr, nullptr, 1, &table));
	EXPECT_EQ(RESULT_SUCCESS, oru_symtab_define(table, "x", 0, nullptr, 0));
	EXPECT_EQ(RESULT_SUCCESS, oru_symtab_define(table, "x", 0, nullptr, 1));
	EXPECT_EQ(RESULT_SUCCESS, oru_symtab_undefine(table, "x", 0));
}

} // namespace
