/*
 * A growable array of plain entries (copied as bytes, never constructed or
 * destroyed) in memory from a memory context: it doubles when it is full and
 * gives its memory back when it goes. A refused allocation is a false from
 * push() or reserve(), and leaves the array as it was. For the C++ sources
 * of the layers and the checks; no installed header includes it.
 */
#ifndef ORU_MEM_ARRAY_H
#define ORU_MEM_ARRAY_H 1

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include <oru/mem.h>

template <typename T> class oru_mem_array {
	static_assert(std::is_trivially_copyable_v<T>, "entries are copied as bytes");

      public:
	/* 'first': the room taken when the first entry comes. */
	explicit oru_mem_array(oru_mem *mctx, size_t first = 16)
	    : mctx_(mctx), first_(first > 0 ? first : 1) {}
	~oru_mem_array() {
		if (data_ != nullptr) oru_mem_put(mctx_, data_, cap_ * sizeof(T));
	}
	oru_mem_array(const oru_mem_array &) = delete;
	oru_mem_array &operator=(const oru_mem_array &) = delete;

	bool push(const T &v) {
		if (size_ == cap_ && !reserve(cap_ == 0 ? first_ : cap_ * 2)) return false;
		data_[size_++] = v;
		return true;
	}
	/* Room for at least n entries. */
	bool reserve(size_t n) {
		if (n <= cap_) return true;
		if (n > SIZE_MAX / sizeof(T)) return false;
		T *d = static_cast<T *>(oru_mem_get(mctx_, n * sizeof(T)));
		if (d == nullptr) return false;
		if (size_ > 0) memcpy(static_cast<void *>(d), data_, size_ * sizeof(T));
		if (data_ != nullptr) oru_mem_put(mctx_, data_, cap_ * sizeof(T));
		data_ = d;
		cap_ = n;
		return true;
	}
	/* The last entry, taken off; the array must not be empty. */
	T pop() { return data_[--size_]; }
	size_t size() const { return size_; }
	bool empty() const { return size_ == 0; }
	T &operator[](size_t i) { return data_[i]; }
	const T &operator[](size_t i) const { return data_[i]; }
	T *begin() { return data_; }
	T *end() { return data_ + size_; }
	const T *begin() const { return data_; }
	const T *end() const { return data_ + size_; }

      private:
	oru_mem *mctx_;
	size_t first_;
	T *data_ = nullptr;
	size_t size_ = 0;
	size_t cap_ = 0;
};

#endif
