/*
 * The arena a tree lives in: big chunks taken from the caller's memory
 * context (so it counts them and its leak check covers them), handed out by
 * bumping a pointer, and all given back at once when the tree goes.
 *
 * Also the parser's scratch stack, a growable array from the same memory
 * context that collects list elements and clauses until their list or map
 * is complete.
 */
#ifndef ORUCFG_ARENA_H
#define ORUCFG_ARENA_H 1

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <oru/mem.h>

namespace orucfg {

class arena {
      public:
	explicit arena(oru_mem *mctx) : mctx_(mctx) {}
	~arena() { release(); }
	arena(const arena &) = delete;
	arena &operator=(const arena &) = delete;

	/* 8-byte aligned memory (not cleared); null when the memory context refuses. */
	void *alloc(size_t size);
	/* Memory for an object that comes from the file 'file' (an interned name,
	 * or null): the arena keeps slots that point at the names of its
	 * objects' files, one within FILE_REACH bytes before every object, and
	 * sets *back to the distance from the memory back to that slot (0 for no
	 * file; else a multiple of 4), so that objects need no pointer of their
	 * own to it.
	 * 'packed' objects (no member wider than 4 bytes: strings, numbers) are
	 * only 4-byte aligned, which saves the padding of most short strings. */
	void *alloc_obj(size_t size, const char *file, uint32_t *back, bool packed = false);
	/* A NUL-terminated copy; null when out of memory. */
	char *strdup(const char *text, size_t length);
	void release();
	/* Takes over the chunks of 'other' (from the same memory context),
	 * which is left empty: they are released with this arena's. */
	void adopt(arena &other);
	/* A hint: about this many bytes will be wanted. Chunks are then sized to
	 * a fraction of it, so that the last one does not leave much unused. */
	void expect(size_t bytes);
	/* Bytes taken from the memory context. */
	size_t footprint() const { return footprint_; }
	/* The names of the files the tree was read from, in the order read. */
	void set_files(const char *const *names, unsigned count) {
		file_list_ = names;
		file_count_ = count;
	}
	unsigned files(const char *const **names) const {
		*names = file_list_;
		return file_count_;
	}
	oru_mem *mctx() const { return mctx_; }

	/* How far back an object's file slot may be. */
	static constexpr size_t FILE_REACH = 4084;

      private:
	struct chunk {
		chunk *next;
		size_t size; /* whole allocation, header included */
	};
	void *alloc_slow(size_t size);
	void *alloc_obj_slow(size_t size, const char *file, uint32_t *back);
	chunk *new_chunk(size_t size);

	oru_mem *mctx_;
	chunk *chunks_ = nullptr;
	char *cur_ = nullptr;
	char *end_ = nullptr;
	/* The file names that have a slot in the current chunk, and the last
	 * slot of each. */
	static constexpr unsigned FILES_CACHED = 4;
	const char *file_names_[FILES_CACHED] = {};
	const char *file_slots_[FILES_CACHED] = {};
	unsigned files_ = 0;
	size_t next_size_ = 16 * 1024;
	size_t footprint_ = 0;
	const char *const *file_list_ = nullptr;
	unsigned file_count_ = 0;
};

/* The bump pointer is kept 4-byte aligned; 8-byte requests round it up
 * (chunk ends are 8-byte aligned, so that never passes the end). */
inline char *align8(char *p) {
	return reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(p) + 7) & ~uintptr_t{7});
}

inline void *arena::alloc(size_t size) {
	size = (size + 7) & ~size_t{7};
	char *p = align8(cur_);
	if (static_cast<size_t>(end_ - p) >= size) {
		cur_ = p + size;
		return p;
	}
	return alloc_slow(size);
}

inline void *arena::alloc_obj(size_t size, const char *file, uint32_t *back, bool packed) {
	size_t unit = packed ? 3 : 7;
	size = (size + unit) & ~unit;
	char *p = packed ? cur_ : align8(cur_);
	bool fits = static_cast<size_t>(end_ - p) >= size;
	if (file == nullptr) {
		*back = 0;
		if (fits) {
			cur_ = p + size;
			return p;
		}
		return alloc_slow(size);
	}
	if (fits && files_ > 0 && file_names_[0] == file &&
	    static_cast<size_t>(p - file_slots_[0]) <= FILE_REACH) {
		cur_ = p + size;
		*back = static_cast<uint32_t>(p - file_slots_[0]);
		return p;
	}
	return alloc_obj_slow(size, file, back);
}

/* Entries kept in segments that never move, each twice the size of the one
 * before: segment k holds FIRST << k entries, so a few segments hold any
 * number of them and entry i is found without a search. */
template <size_t FIRST> struct doubling_segments {
	static constexpr size_t MAX = 40;
	static size_t of(size_t i) {
		return static_cast<size_t>(63 - __builtin_clzll(i / FIRST + 1));
	}
	static size_t start(size_t k) { return FIRST * ((size_t{1} << k) - 1); }
	static size_t size(size_t k) { return FIRST << k; }
};

/* A LIFO stack of fixed-size entries in memory from the memory context. It
 * grows by segments, each twice the size of the one before, and never moves
 * an entry: a stack of a million entries is never copied, nor held twice
 * while it grows. Segments stay until the stack goes, for the entries that
 * follow a truncation. */
template <typename T> class scratch_stack {
      public:
	explicit scratch_stack(oru_mem *mctx) : mctx_(mctx) {}
	~scratch_stack() {
		for (size_t k = 0; k < segments_; k++)
			oru_mem_put(mctx_, segment_[k], segments::size(k) * sizeof(T));
	}
	scratch_stack(const scratch_stack &) = delete;
	scratch_stack &operator=(const scratch_stack &) = delete;

	/* False when the memory context refuses to grow the stack. */
	bool push(const T &v) {
		if (top_ == top_end_ && !advance()) return false;
		*top_++ = v;
		size_++;
		return true;
	}
	size_t size() const { return size_; }
	void truncate(size_t n) {
		if (n >= size_) return;
		size_ = n;
		if (n - near_start_ < near_size_) {
			top_ = near_ + (n - near_start_);
			top_end_ = near_ + near_size_;
		} else {
			top_ = top_end_ = nullptr; /* found again by the next push */
		}
	}
	/* Calls f(i, entry) for every entry from 'from' up, in order. */
	template <typename F> void each(size_t from, F f) {
		size_t i = from;
		while (i < size_) {
			size_t k = segments::of(i), start = segments::start(k);
			size_t end =
			    start + segments::size(k) < size_ ? start + segments::size(k) : size_;
			for (T *e = segment_[k] + (i - start); i < end; i++, e++)
				f(i, *e);
		}
	}
	T &operator[](size_t i) { return at(i); }
	const T &operator[](size_t i) const { return const_cast<scratch_stack *>(this)->at(i); }

      private:
	using segments = doubling_segments<256>;
	T &at(size_t i) {
		/* Most reads are of entries near the top, in its segment. */
		if (i - near_start_ < near_size_) return near_[i - near_start_];
		size_t k = segments::of(i);
		return segment_[k][i - segments::start(k)];
	}
	/* Points the top at entry size_, making its segment when it is new. */
	bool advance() {
		size_t k = segments::of(size_);
		if (k >= segments::MAX) return false;
		if (k == segments_) {
			T *seg =
			    static_cast<T *>(oru_mem_get(mctx_, segments::size(k) * sizeof(T)));
			if (seg == nullptr) return false;
			segment_[segments_++] = seg;
		}
		top_ = segment_[k] + (size_ - segments::start(k));
		top_end_ = segment_[k] + segments::size(k);
		near_ = segment_[k];
		near_start_ = segments::start(k);
		near_size_ = segments::size(k);
		return true;
	}
	oru_mem *mctx_;
	T *segment_[segments::MAX] = {};
	size_t segments_ = 0;
	size_t size_ = 0;
	T *top_ = nullptr;
	T *top_end_ = nullptr;
	/* The segment of the last push. */
	T *near_ = nullptr;
	size_t near_start_ = 0;
	size_t near_size_ = 0;
};

} // namespace orucfg

#endif
