// The parser's scratch stack: entries keep their values while it grows,
// truncation keeps the room for the entries that follow, and a refused
// growth leaves it as it was.
#include <gtest/gtest.h>

#include <cstdint>

#include <oru/mem_internal.h>

#include "arena.h"
#include "capture.h"

namespace tolm9test {
namespace {

using orucfg::scratch_stack;

TEST(ScratchStack, EntriesStayWhileItGrows) {
	Capture cap;
	scratch_stack<uint64_t> stack(cap.mem());
	const size_t n = 300000; // past many growths
	for (size_t i = 0; i < n; i++)
		ASSERT_TRUE(stack.push(i * 7 + 1));
	EXPECT_EQ(stack.size(), n);
	for (size_t i = 0; i < n; i++)
		ASSERT_EQ(stack[i], i * 7 + 1) << i;
	// Where each growth happened (segments of 256, 512, 1024, ... entries):
	// the last entry before it and the first after.
	for (size_t seg = 256, end = 256; end < n; seg *= 2, end += seg) {
		EXPECT_EQ(stack[end - 1], (end - 1) * 7 + 1) << end;
		EXPECT_EQ(stack[end], end * 7 + 1) << end;
	}
	size_t allocations = oru_mem_allocations(cap.mem());
	stack.truncate(100);
	for (size_t i = 100; i < n; i++)
		ASSERT_TRUE(stack.push(i));
	EXPECT_EQ(oru_mem_allocations(cap.mem()), allocations); // the room is kept
	EXPECT_EQ(stack[99], 99u * 7 + 1);
	EXPECT_EQ(stack[n - 1], n - 1);
}

TEST(ScratchStack, RefusedGrowthKeepsTheEntries) {
	Capture cap;
	scratch_stack<uint32_t> stack(cap.mem());
	for (uint32_t i = 0; i < 256; i++)
		ASSERT_TRUE(stack.push(i));
	oru_mem_failafter(cap.mem(), 1, 1);
	EXPECT_FALSE(stack.push(256));
	oru_mem_failafter(cap.mem(), 0, 0);
	EXPECT_EQ(stack.size(), 256u);
	for (uint32_t i = 0; i < 256; i++)
		ASSERT_EQ(stack[i], i);
	EXPECT_TRUE(stack.push(256));
	EXPECT_EQ(stack[256], 256u);
}

} // namespace
} // namespace tolm9test
