/*
 * Memory context. Every block carries a 16-byte header (file, line, size)
 * so put can check the size and destroy can name every block still
 * outstanding. Small blocks (up to 256 bytes) are carved from slabs, one
 * size class per 16 bytes, and freed blocks go on their class's free list:
 * a get or free is a few stores under the lock, and destroy releases the
 * slabs whole. Leak reports walk the slabs' blocks and name those not marked
 * free. Bigger blocks come from malloc (the largest straight from the
 * system, mapped) with a longer header that links them into a list of
 * outstanding big blocks. Large slabs and blocks are advised onto huge
 * pages.
 *
 * Under AddressSanitizer the slab blocks are poisoned while free (and their
 * headers and unused tails always), so overruns and use after free in the
 * callers are still caught.
 */
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/mman.h>

#include <oru/assertions.h>
#include <oru/mem_internal.h>

#if defined(__SANITIZE_ADDRESS__)
#define ORU_MEM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORU_MEM_ASAN 1
#endif
#endif

#ifdef ORU_MEM_ASAN
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr size_t GRANULE = alignof(std::max_align_t);
constexpr size_t SMALL_MAX = 256;
constexpr size_t CLASS_COUNT = SMALL_MAX / GRANULE;
/* Slabs of a class start small (a context may make few blocks) and double
 * up to the largest size. */
constexpr size_t FIRST_SLAB_BYTES = 4096;
constexpr size_t LAST_SLAB_BYTES = 8 * 1024 * 1024;
/* Slabs and big blocks at least this large are advised onto huge pages. */
constexpr size_t HUGE_PAGE_BYTES = 2 * 1024 * 1024;
constexpr size_t ADVISE_HUGE_FROM = 2 * HUGE_PAGE_BYTES;

/* The header in front of every block. In a free slab block, 'file' links the
 * class's free list and 'size' is FREE_MARK; a big block has BIG_MARK. */
struct alignas(GRANULE) block_header {
	const char *file;
	uint32_t line;
	uint32_t size;
};
static_assert(sizeof(block_header) == GRANULE);

constexpr uint32_t BIG_MARK = UINT32_MAX;
constexpr uint32_t FREE_MARK = UINT32_MAX - 1;

/* In front of a big block's header: the list of outstanding big blocks. */
struct alignas(GRANULE) big_header {
	big_header *prev;
	big_header *next;
	size_t size;
};

struct alignas(GRANULE) slab {
	slab *next;   /* the class's older slabs */
	char *carved; /* end of the blocks carved so far, once retired */
	size_t bytes; /* including this header */
};

struct size_class {
	block_header *free = nullptr; /* free blocks, most recently freed first */
	char *bump = nullptr;         /* next block to carve from the newest slab */
	char *end = nullptr;          /* end of the newest slab */
	slab *slabs = nullptr;        /* newest first */
	size_t next_slab_bytes = FIRST_SLAB_BYTES;
};

constexpr size_t class_of(size_t size) {
	return size == 0 ? 0 : (size - 1) / GRANULE;
}
constexpr size_t block_bytes(size_t cls) {
	return sizeof(block_header) + (cls + 1) * GRANULE;
}

/* A big table or slab is touched all over (a hash table at random), so with
 * small pages nearly every access misses the TLB: where the system allows,
 * ask for huge pages over the aligned inside of the region. Only advice. */
void advise_huge(void *p, size_t size) {
#ifdef MADV_HUGEPAGE
	if (size < ADVISE_HUGE_FROM) return;
	uintptr_t begin =
	    (reinterpret_cast<uintptr_t>(p) + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
	uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(HUGE_PAGE_BYTES - 1);
	if (end > begin) (void)madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
	(void)p;
	(void)size;
#endif
}

/* Blocks this large are mapped rather than taken from malloc, whose own
 * choice between its heap and mappings moves with what was freed before:
 * mapped, the large blocks of a context (a tree's chunks among them) lie
 * together, and go back to the system as soon as they are freed. Under
 * AddressSanitizer they stay with malloc, whose redzones catch overruns. */
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t MAP_BIG_FROM = SIZE_MAX;
#else
constexpr size_t MAP_BIG_FROM = 1024 * 1024;
#endif

void *big_alloc(size_t bytes) {
	if (bytes < MAP_BIG_FROM) return std::malloc(bytes);
	void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	return p != MAP_FAILED ? p : nullptr;
}

void big_free(void *p, size_t bytes) {
	if (bytes < MAP_BIG_FROM)
		std::free(p);
	else if (p != nullptr)
		(void)munmap(p, bytes);
}

constexpr size_t big_bytes(size_t size) {
	return sizeof(big_header) + sizeof(block_header) + size;
}

void default_leak_report(void *, const char *file, unsigned int line, size_t size) {
	std::fprintf(stderr, "%s:%u: leaked %zu bytes\n", file != nullptr ? file : "<unknown>",
	             line, size);
}

} // namespace

struct oru_mem {
	mutable std::mutex lock;
	size_class classes[CLASS_COUNT];
	big_header *big = nullptr; /* outstanding big blocks, most recent first */
	size_t outstanding = 0;
	size_t inuse = 0;
	size_t allocations = 0;
	/* Failure injection: countdown to the failing allocation, and whether
	 * every allocation fails from then on. */
	std::atomic<bool> fail_armed{false}; /* lets allocations skip the check */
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

/* A new slab for the class, under the lock; false when malloc fails. */
bool add_slab(size_class &c) {
	size_t bytes = c.next_slab_bytes;
	auto *s = static_cast<slab *>(std::malloc(bytes));
	if (s == nullptr) return false;
	advise_huge(s, bytes);
	if (c.slabs != nullptr) c.slabs->carved = c.bump;
	s->next = c.slabs;
	s->carved = nullptr;
	s->bytes = bytes;
	c.slabs = s;
	c.bump = reinterpret_cast<char *>(s + 1);
	c.end = reinterpret_cast<char *>(s) + bytes;
	POISON(c.bump, static_cast<size_t>(c.end - c.bump));
	if (bytes < LAST_SLAB_BYTES) c.next_slab_bytes = bytes * 2;
	return true;
}

/* A block of the size class, under the lock; null when out of memory. */
block_header *take_small(oru_mem *m, size_t cls) {
	size_class &c = m->classes[cls];
	block_header *h = c.free;
	if (h != nullptr) {
		UNPOISON(h, sizeof *h);
		c.free = reinterpret_cast<block_header *>(const_cast<char *>(h->file));
		return h;
	}
	size_t n = block_bytes(cls);
	if (static_cast<size_t>(c.end - c.bump) < n && !add_slab(c)) return nullptr;
	h = reinterpret_cast<block_header *>(c.bump);
	c.bump += n;
	UNPOISON(h, sizeof *h);
	return h;
}

void *allocate(oru_mem *m, size_t size, const char *file, unsigned int line) {
	bool small = size <= SMALL_MAX;
	if (!small && size > SIZE_MAX - sizeof(big_header) - sizeof(block_header)) return nullptr;
	big_header *b = nullptr;
	if (!small) {
		/* malloc outside the lock; a failure injected below frees it. */
		b = static_cast<big_header *>(big_alloc(big_bytes(size)));
		if (b == nullptr) return nullptr;
		advise_huge(b, big_bytes(size));
	}
	block_header *h;
	{
		std::lock_guard<std::mutex> guard(m->lock);
		if (m->fail_armed.load(std::memory_order_relaxed) && injected_failure(m)) {
			h = nullptr;
		} else if (small) {
			h = take_small(m, class_of(size));
		} else {
			b->prev = nullptr;
			b->next = m->big;
			if (m->big != nullptr) m->big->prev = b;
			m->big = b;
			b->size = size;
			h = reinterpret_cast<block_header *>(b + 1);
		}
		if (h != nullptr) {
			m->outstanding++;
			m->inuse += size;
			m->allocations++;
		}
	}
	if (h == nullptr) {
		if (b != nullptr) big_free(b, big_bytes(size));
		return nullptr;
	}
	h->file = file;
	h->line = line;
	h->size = small ? static_cast<uint32_t>(size) : BIG_MARK;
	POISON(h, sizeof *h);
	UNPOISON(h + 1, size);
	return h + 1;
}

/* The header of a block given back; stops on a block that is not outstanding
 * (freed twice) or, when 'expected' is given, was made with another size. */
block_header *header_of(void *ptr, const size_t *expected, const char *file, unsigned int line) {
	block_header *h = static_cast<block_header *>(ptr) - 1;
	UNPOISON(h, sizeof *h);
	if (h->size == FREE_MARK)
		oru_assertion_failed(file, static_cast<int>(line), oru_assertiontype_require,
		                     "block is outstanding");
	if (expected != nullptr) {
		size_t size =
		    h->size != BIG_MARK ? h->size : (reinterpret_cast<big_header *>(h) - 1)->size;
		if (size != *expected)
			oru_assertion_failed(file, static_cast<int>(line),
			                     oru_assertiontype_require, "size == allocated size");
	}
	return h;
}

void release(oru_mem *m, block_header *h) {
	if (h->size == BIG_MARK) {
		big_header *b = reinterpret_cast<big_header *>(h) - 1;
		{
			std::lock_guard<std::mutex> guard(m->lock);
			if (b->prev != nullptr)
				b->prev->next = b->next;
			else
				m->big = b->next;
			if (b->next != nullptr) b->next->prev = b->prev;
			m->outstanding--;
			m->inuse -= b->size;
		}
		big_free(b, big_bytes(b->size));
		return;
	}
	size_t size = h->size;
	size_class &c = m->classes[class_of(size)];
	POISON(h + 1, (class_of(size) + 1) * GRANULE);
	std::lock_guard<std::mutex> guard(m->lock);
	h->file = reinterpret_cast<const char *>(c.free);
	h->size = FREE_MARK;
	POISON(h, sizeof *h);
	c.free = h;
	m->outstanding--;
	m->inuse -= size;
}

/* Reports the outstanding blocks of one slab. */
void report_slab(const oru_mem *m, const slab *s, const char *carved, size_t cls) {
	size_t n = block_bytes(cls);
	for (const char *p = reinterpret_cast<const char *>(s + 1); p + n <= carved; p += n) {
		const auto *h = reinterpret_cast<const block_header *>(p);
		UNPOISON(h, sizeof *h);
		if (h->size != FREE_MARK) m->leakfn(m->leakarg, h->file, h->line, h->size);
	}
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
	/* Blocks still out are a caller's mistake (a tree or a log context
	 * outliving its memory). With the default report the process stops
	 * after naming them: going on would free memory they still use and the
	 * lock their release takes. A leak function of the caller's own is told
	 * of each and the blocks are released. */
	bool stop = m->outstanding != 0 && m->leakfn == default_leak_report;
	if (m->outstanding != 0) {
		for (big_header *b = m->big; b != nullptr; b = b->next) {
			const auto *h = reinterpret_cast<const block_header *>(b + 1);
			UNPOISON(h, sizeof *h);
			m->leakfn(m->leakarg, h->file, h->line, b->size);
		}
		for (size_t cls = 0; cls < CLASS_COUNT; cls++) {
			const size_class &c = m->classes[cls];
			const char *carved = c.bump;
			for (const slab *s = c.slabs; s != nullptr; s = s->next) {
				report_slab(m, s, carved, cls);
				carved = s->next != nullptr ? s->next->carved : nullptr;
			}
		}
	}
	if (stop)
		oru_assertion_failed("mem", __LINE__, oru_assertiontype_require,
		                     "oru_mem_outstanding(mctx) == 0");
	for (big_header *b = m->big; b != nullptr;) {
		big_header *next = b->next;
		big_free(b, big_bytes(b->size));
		b = next;
	}
	for (size_class &c : m->classes) {
		for (slab *s = c.slabs; s != nullptr;) {
			slab *next = s->next;
			UNPOISON(s, s->bytes);
			std::free(s);
			s = next;
		}
	}
	delete m;
}

extern "C" void *oru___mem_get(oru_mem *mctx, size_t size, const char *file, unsigned int line) {
	return allocate(mctx, size, file, line);
}

extern "C" void oru___mem_put(oru_mem *mctx, void *ptr, size_t size, const char *file,
                              unsigned int line) {
	if (ptr == nullptr) return;
	release(mctx, header_of(ptr, &size, file, line));
}

extern "C" char *oru___mem_strdup(oru_mem *mctx, const char *s, const char *file,
                                  unsigned int line) {
	size_t n = std::strlen(s) + 1;
	auto *copy = static_cast<char *>(allocate(mctx, n, file, line));
	if (copy != nullptr) std::memcpy(copy, s, n);
	return copy;
}

extern "C" void oru___mem_free(oru_mem *mctx, void *ptr, const char *file, unsigned int line) {
	if (ptr == nullptr) return;
	release(mctx, header_of(ptr, nullptr, file, line));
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
