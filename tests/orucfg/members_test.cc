// The members of maps and tuples: 32-bit distances from their holder while
// they are within reach, full pointers otherwise, and the void object in
// either form; and what a parsed tree holds, read back through both forms.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "shape.h"

namespace tolm9test {
namespace {

using orucfg::narrow_ref;
using orucfg::obj_refs;
using orucfg::void_object;
using orucfg::write_refs;

// Two pages more than 4 GiB apart, or none when the address space refuses.
struct FarPages {
	char *near = nullptr;
	char *far = nullptr;
	size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
	FarPages() {
		void *a =
		    mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (a == MAP_FAILED) return;
		near = static_cast<char *>(a);
		for (uintptr_t step :
		     {uintptr_t{5} << 30, uintptr_t{9} << 30, uintptr_t{17} << 30}) {
			void *want = near + step;
			void *b = mmap(want, page, PROT_READ | PROT_WRITE,
			               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
			if (b == want) {
				far = static_cast<char *>(b);
				return;
			}
			if (b != MAP_FAILED) munmap(b, page);
		}
	}
	~FarPages() {
		if (near != nullptr) munmap(near, page);
		if (far != nullptr) munmap(far, page);
	}
};

TEST(Members, NarrowWithinReachWideBeyond) {
	FarPages pages;
	if (pages.far == nullptr) GTEST_SKIP() << "no address 4 GiB away";
	auto *holder = pages.near;
	auto *close = reinterpret_cast<const cfg_obj *>(pages.near + 64);
	auto *behind = reinterpret_cast<const cfg_obj *>(pages.near + 16);
	auto *distant = reinterpret_cast<const cfg_obj *>(pages.far);
	const cfg_obj *members[] = {close, &void_object, behind};
	const cfg_obj *with_far[] = {close, distant, &void_object};

	int32_t d = 0;
	EXPECT_TRUE(narrow_ref(holder, close, &d));
	EXPECT_EQ(d, 64);
	EXPECT_TRUE(narrow_ref(holder, &void_object, &d));
	EXPECT_EQ(d, 0);
	EXPECT_FALSE(narrow_ref(holder, distant, &d));

	alignas(8) char narrow[3 * sizeof(int32_t)];
	ASSERT_TRUE(write_refs(holder, narrow, members, 3, false));
	EXPECT_FALSE(write_refs(holder, narrow, with_far, 3, false));
	alignas(8) char wide[3 * sizeof(void *)];
	ASSERT_TRUE(write_refs(holder, wide, with_far, 3, true));

	ASSERT_TRUE(write_refs(holder, narrow, members, 3, false));
	obj_refs n(holder, narrow, false);
	obj_refs w(holder, wide, true);
	for (size_t i = 0; i < 3; i++) {
		EXPECT_EQ(n[i], members[i]) << i;
		EXPECT_EQ(w[i], with_far[i]) << i;
	}
}

// List slots: a narrow list refuses an element out of reach, a wide one
// takes it, and handles of both forms read every element back in order.
TEST(Members, ListsNarrowWithinReachWideBeyond) {
	FarPages pages;
	if (pages.far == nullptr) GTEST_SKIP() << "no address 4 GiB away";
	auto *close = reinterpret_cast<const cfg_obj *>(pages.near + 16);
	auto *distant = reinterpret_cast<const cfg_obj *>(pages.far);
	auto *narrow = reinterpret_cast<orucfg::obj_list *>(pages.near + 256);
	narrow->count_wide = 2;
	EXPECT_TRUE(narrow->put(0, close));
	EXPECT_FALSE(narrow->put(1, distant));
	auto *wide = reinterpret_cast<orucfg::obj_list *>(pages.near + 1024);
	wide->count_wide = 2 | orucfg::obj_list::LIST_WIDE;
	ASSERT_TRUE(wide->put(0, close) && wide->put(1, distant) && wide->put(2, nullptr));
	ASSERT_TRUE(narrow->put(1, close) && narrow->put(2, nullptr));
	struct Case {
		const orucfg::obj_list *list;
		const cfg_obj *second;
	};
	for (const Case &c : {Case{narrow, close}, Case{wide, distant}}) {
		const cfg_listelt *e = c.list->first();
		ASSERT_NE(e, nullptr);
		EXPECT_EQ(orucfg::list_value(e), close);
		e = orucfg::list_next(e);
		ASSERT_NE(e, nullptr);
		EXPECT_EQ(orucfg::list_value(e), c.second);
		EXPECT_EQ(orucfg::list_next(e), nullptr);
	}
}

// A tree's maps and tuples give back every member they were built with:
// names, values, repeated clauses, and omitted fields as the void object.
TEST(Members, ParsedTreeReadsBack) {
	Parsed p(R"(
key "k" { algorithm hmac-sha256; secret "c2VjcmV0"; };
zone "a.example" { type master; file "a"; allow-query { 192.0.2.1; !key k; }; };
zone "b.example" in { type slave; masters { 192.0.2.2; }; };
options { directory "/var/lib/morva"; listen-on port 53 { any; }; };
)");
	ASSERT_EQ(p.result, RESULT_SUCCESS) << ::testing::PrintToString(p.messages());
	const cfg_obj *zones = clause(p.root(), "zone");
	ASSERT_EQ(cfg_list_length(zones), 2u);
	const cfg_obj *a = cfg_listelt_value(cfg_list_first(zones));
	const cfg_obj *b = cfg_listelt_value(cfg_list_next(cfg_list_first(zones)));
	EXPECT_STREQ(cfg_obj_asstring(cfg_tuple_get(a, "name")), "a.example");
	EXPECT_TRUE(cfg_obj_isvoid(cfg_tuple_get(a, "class")));
	EXPECT_STREQ(cfg_obj_asstring(cfg_tuple_get(b, "class")), "in");
	const cfg_obj *aopts = cfg_tuple_get(a, "options");
	EXPECT_STREQ(cfg_obj_asstring(clause(aopts, "type")), "master");
	EXPECT_STREQ(cfg_obj_asstring(clause(aopts, "file")), "a");
	EXPECT_EQ(cfg_list_length(clause(aopts, "allow-query")), 2u);
	const cfg_obj *key = first(clause(p.root(), "key"));
	EXPECT_STREQ(cfg_obj_asstring(cfg_map_getname(key)), "k");
	EXPECT_STREQ(cfg_obj_asstring(clause(key, "algorithm")), "hmac-sha256");
}

} // namespace
} // namespace tolm9test
