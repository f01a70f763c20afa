/* The tree arena: chunks from the memory context, bump allocation. */
#include "arena.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace orucfg {

/* Chunks grow to this size; larger requests get a chunk of their own. */
static constexpr size_t CHUNK_MAX = 8 * 1024 * 1024;
static constexpr size_t HUGE_PAGE = 2 * 1024 * 1024;

/* A big tree touches many pages once each; where the system allows, ask for
 * huge pages over the aligned inside of a large chunk so that it faults a
 * few times instead of thousands. Only advice: nothing depends on it. */
static void advise_huge(void *p, size_t size) {
#ifdef MADV_HUGEPAGE
	if (size < 2 * HUGE_PAGE) return;
	uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
	uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(HUGE_PAGE - 1);
	if (end > begin) (void)madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
	(void)p;
	(void)size;
#endif
}

void *arena::alloc_slow(size_t size) {
	size_t header = (sizeof(chunk) + 7) & ~size_t{7};
	bool own = size > next_size_ / 4;
	size_t csize = own ? header + size : next_size_;
	auto *c = static_cast<chunk *>(oru_mem_get(mctx_, csize));
	if (c == nullptr) return nullptr;
	c->size = csize;
	footprint_ += csize;
	advise_huge(c, csize);
	char *base = reinterpret_cast<char *>(c) + header;
	if (own) {
		/* Keep the current chunk for the small objects that follow. */
		if (chunks_ == nullptr) {
			c->next = nullptr;
			chunks_ = c;
		} else {
			c->next = chunks_->next;
			chunks_->next = c;
		}
		return base;
	}
	c->next = chunks_;
	chunks_ = c;
	cur_ = base + size;
	end_ = reinterpret_cast<char *>(c) + csize;
	if (next_size_ < CHUNK_MAX) next_size_ *= 2;
	return base;
}

char *arena::strdup(const char *text, size_t length) {
	auto *p = static_cast<char *>(alloc(length + 1));
	if (p == nullptr) return nullptr;
	std::memcpy(p, text, length);
	p[length] = '\0';
	return p;
}

void arena::release() {
	chunk *c = chunks_;
	while (c != nullptr) {
		chunk *next = c->next;
		oru_mem_put(mctx_, c, c->size);
		c = next;
	}
	chunks_ = nullptr;
	cur_ = end_ = nullptr;
	footprint_ = 0;
}

} // namespace orucfg
