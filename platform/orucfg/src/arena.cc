/* The tree arena: chunks from the memory context, bump allocation. */
#include "arena.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace orucfg {

/* Chunks grow to this size; larger requests get a chunk of their own. */
static constexpr size_t CHUNK_MAX = 8 * 1024 * 1024;
static constexpr size_t CHUNK_HEADER = 16;

arena::chunk *arena::new_chunk(size_t csize) {
	auto *c = static_cast<chunk *>(oru_mem_get(mctx_, csize));
	if (c == nullptr) return nullptr;
	c->size = csize;
	footprint_ += csize;
	/* Large chunks get huge-page advice from the memory context itself. */
	return c;
}

void *arena::alloc_slow(size_t size) {
	static_assert(sizeof(chunk) <= CHUNK_HEADER);
	bool own = size > next_size_ / 4;
	chunk *c = new_chunk(own ? CHUNK_HEADER + size : next_size_);
	if (c == nullptr) return nullptr;
	char *base = reinterpret_cast<char *>(c) + CHUNK_HEADER;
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
	end_ = reinterpret_cast<char *>(c) + c->size;
	files_ = 0;
	if (next_size_ < CHUNK_MAX) next_size_ *= 2;
	return base;
}

void *arena::alloc_obj_slow(size_t size, const char *file, uint32_t *back) {
	constexpr size_t SLOT = sizeof(const char *);
	/* From here on every position is 8-byte aligned, which suits all objects. */
	cur_ = align8(cur_);
	unsigned found = files_;
	for (unsigned i = 0; i < files_; i++) {
		if (file_names_[i] != file) continue;
		found = i;
		if (static_cast<size_t>(end_ - cur_) >= size &&
		    static_cast<size_t>(cur_ - file_slots_[i]) <= FILE_REACH) {
			char *p = cur_;
			cur_ += size;
			*back = static_cast<uint32_t>(p - file_slots_[i]);
			/* Keep the name last asked for first. */
			std::swap(file_names_[i], file_names_[0]);
			std::swap(file_slots_[i], file_slots_[0]);
			return p;
		}
		break;
	}
	size_t need = SLOT + size;
	if (need > next_size_ / 4) {
		/* A large object: a chunk of its own with the slot before it. */
		chunk *c = new_chunk(CHUNK_HEADER + need);
		if (c == nullptr) return nullptr;
		if (chunks_ == nullptr) {
			c->next = nullptr;
			chunks_ = c;
		} else {
			c->next = chunks_->next;
			chunks_->next = c;
		}
		char *slot = reinterpret_cast<char *>(c) + CHUNK_HEADER;
		std::memcpy(slot, &file, SLOT);
		*back = static_cast<uint32_t>(SLOT);
		return slot + SLOT;
	}
	if (static_cast<size_t>(end_ - cur_) < need) {
		if (alloc_slow(0) == nullptr) return nullptr; /* a fresh chunk */
		found = files_ = 0;
	}
	/* A new slot, in place of the one too far back (or the oldest). */
	char *slot = cur_;
	std::memcpy(slot, &file, SLOT);
	cur_ += SLOT;
	unsigned i = found < files_ ? found : files_ < FILES_CACHED ? files_++ : FILES_CACHED - 1;
	file_names_[i] = file;
	file_slots_[i] = slot;
	std::swap(file_names_[i], file_names_[0]);
	std::swap(file_slots_[i], file_slots_[0]);
	char *p = cur_;
	cur_ += size;
	*back = static_cast<uint32_t>(SLOT);
	return p;
}

void arena::expect(size_t bytes) {
	size_t size = next_size_;
	while (size < bytes / 8 && size < CHUNK_MAX)
		size *= 2;
	next_size_ = size;
}

char *arena::strdup(const char *text, size_t length) {
	auto *p = static_cast<char *>(alloc(length + 1));
	if (p == nullptr) return nullptr;
	std::memcpy(p, text, length);
	p[length] = '\0';
	return p;
}

void arena::adopt(arena &other) {
	if (other.chunks_ == nullptr) return;
	chunk *last = other.chunks_;
	while (last->next != nullptr)
		last = last->next;
	/* This arena's first chunk stays first: it is the one being filled. */
	if (chunks_ == nullptr) {
		chunks_ = other.chunks_;
	} else {
		last->next = chunks_->next;
		chunks_->next = other.chunks_;
	}
	footprint_ += other.footprint_;
	other.chunks_ = nullptr;
	other.cur_ = other.end_ = nullptr;
	other.files_ = 0;
	other.footprint_ = 0;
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
	files_ = 0;
	footprint_ = 0;
}

} // namespace orucfg
