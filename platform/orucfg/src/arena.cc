/* The tree arena: chunks from the memory context, bump allocation. */
#include "arena.h"

#include <cstring>

namespace orucfg {

/* Chunks grow to this size; larger requests get a chunk of their own. */
static constexpr size_t CHUNK_MAX = 1024 * 1024;

void *arena::alloc_slow(size_t size) {
	size_t header = (sizeof(chunk) + 7) & ~size_t{7};
	bool own = size > next_size_ / 4;
	size_t csize = own ? header + size : next_size_;
	auto *c = static_cast<chunk *>(oru_mem_get(mctx_, csize));
	if (c == nullptr) return nullptr;
	std::memset(static_cast<void *>(c), 0, csize);
	c->size = csize;
	footprint_ += csize;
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
