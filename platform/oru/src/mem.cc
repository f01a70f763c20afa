/*
 * Memory context. Every block carries a small header (size, file, line and
 * the links of an intrusive list of outstanding blocks), so get, put and
 * free are O(1) and destroy can name every block still outstanding.
 */
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <oru/assertions.h>
#include <oru/mem.h>

namespace {

struct alignas(alignof(std::max_align_t)) block_header {
	size_t size;
	const char *file;
	unsigned int line;
	block_header *prev;
	block_header *next;
};

void default_leak_report(void *, const char *file, unsigned int line, size_t size) {
	std::fprintf(stderr, "%s:%u: leaked %zu bytes\n", file != nullptr ? file : "<unknown>",
	             line, size);
}

} // namespace

struct oru_mem {
	mutable std::mutex lock;
	block_header *blocks = nullptr; /* outstanding, most recent first */
	size_t outstanding = 0;
	size_t inuse = 0;
	size_t allocations = 0;
	/* Failure injection: countdown to the failing allocation, and whether
	 * every allocation fails from then on. */
	std::atomic<bool> fail_armed{false}; /* lets allocations skip the lock */
	size_t fail_countdown = 0;
	bool fail_sticky = false;
	bool failing = false;
	oru_mem_leakfn leakfn = default_leak_report;
	void *leakarg = nullptr;
};

namespace {

/* Decides, under the lock, whether this allocation is made to fail. */
bool injected_failure(oru_mem *m) {
	if (m->failing) return true;
	if (m->fail_countdown == 0) return false;
	if (--m->fail_countdown != 0) return false;
	m->failing = m->fail_sticky;
	return true;
}

void *allocate(oru_mem *m, size_t size, const char *file, unsigned int line) {
	if (size > SIZE_MAX - sizeof(block_header)) return nullptr;
	if (m->fail_armed.load(std::memory_order_relaxed)) {
		std::lock_guard<std::mutex> guard(m->lock);
		if (injected_failure(m)) return nullptr;
	}
	auto *h = static_cast<block_header *>(std::malloc(sizeof(block_header) + size));
	if (h == nullptr) return nullptr;
	h->size = size;
	h->file = file;
	h->line = line;
	h->prev = nullptr;
	std::lock_guard<std::mutex> guard(m->lock);
	h->next = m->blocks;
	if (m->blocks != nullptr) m->blocks->prev = h;
	m->blocks = h;
	m->outstanding++;
	m->inuse += size;
	m->allocations++;
	return h + 1;
}

void release(oru_mem *m, block_header *h) {
	{
		std::lock_guard<std::mutex> guard(m->lock);
		if (h->prev != nullptr)
			h->prev->next = h->next;
		else
			m->blocks = h->next;
		if (h->next != nullptr) h->next->prev = h->prev;
		m->outstanding--;
		m->inuse -= h->size;
	}
	std::free(h);
}

} // namespace

extern "C" oru_result oru_mem_create(oru_mem **mctxp) {
	if (mctxp == nullptr) return RESULT_FAILURE;
	*mctxp = new (std::nothrow) oru_mem;
	return *mctxp != nullptr ? RESULT_SUCCESS : RESULT_NOMEMORY;
}

extern "C" void oru_mem_destroy(oru_mem **mctxp) {
	if (mctxp == nullptr || *mctxp == nullptr) return;
	oru_mem *m = *mctxp;
	*mctxp = nullptr;
	block_header *h = m->blocks;
	while (h != nullptr) {
		block_header *next = h->next;
		m->leakfn(m->leakarg, h->file, h->line, h->size);
		std::free(h);
		h = next;
	}
	delete m;
}

extern "C" void *oru___mem_get(oru_mem *mctx, size_t size, const char *file, unsigned int line) {
	return allocate(mctx, size, file, line);
}

extern "C" void oru___mem_put(oru_mem *mctx, void *ptr, size_t size, const char *file,
                              unsigned int line) {
	if (ptr == nullptr) return;
	block_header *h = static_cast<block_header *>(ptr) - 1;
	if (h->size != size)
		oru_assertion_failed(file, static_cast<int>(line), oru_assertiontype_require,
		                     "size == allocated size");
	release(mctx, h);
}

extern "C" char *oru___mem_strdup(oru_mem *mctx, const char *s, const char *file,
                                  unsigned int line) {
	size_t n = std::strlen(s) + 1;
	auto *copy = static_cast<char *>(allocate(mctx, n, file, line));
	if (copy != nullptr) std::memcpy(copy, s, n);
	return copy;
}

extern "C" void oru___mem_free(oru_mem *mctx, void *ptr, const char *, unsigned int) {
	if (ptr == nullptr) return;
	release(mctx, static_cast<block_header *>(ptr) - 1);
}

extern "C" void oru_mem_setleakfn(oru_mem *mctx, oru_mem_leakfn fn, void *arg) {
	std::lock_guard<std::mutex> guard(mctx->lock);
	mctx->leakfn = fn != nullptr ? fn : default_leak_report;
	mctx->leakarg = fn != nullptr ? arg : nullptr;
}

extern "C" void oru_mem_failafter(oru_mem *mctx, size_t nth, int sticky) {
	std::lock_guard<std::mutex> guard(mctx->lock);
	mctx->fail_countdown = nth;
	mctx->fail_sticky = nth != 0 && sticky != 0;
	mctx->failing = false;
	mctx->fail_armed.store(nth != 0, std::memory_order_relaxed);
}

extern "C" size_t oru_mem_outstanding(const oru_mem *mctx) {
	std::lock_guard<std::mutex> guard(mctx->lock);
	return mctx->outstanding;
}

extern "C" size_t oru_mem_inuse(const oru_mem *mctx) {
	std::lock_guard<std::mutex> guard(mctx->lock);
	return mctx->inuse;
}

extern "C" size_t oru_mem_allocations(const oru_mem *mctx) {
	std::lock_guard<std::mutex> guard(mctx->lock);
	return mctx->allocations;
}
