/* Buffers: storage with a used part and a read position; regions over them. */
#include <cstring>

#include <oru/assertions.h>
#include <oru/buffer.h>

extern "C" void oru__buffer_init(oru_buffer *b, const void *base, unsigned int length) {
	/* The struct holds the storage non-const; a text wrapped for reading is
	 * only ever read through it. */
	b->base = static_cast<unsigned char *>(const_cast<void *>(base));
	b->length = length;
	b->used = 0;
	b->current = 0;
}

extern "C" void oru__buffer_add(oru_buffer *b, unsigned int n) {
	if (n > b->length - b->used)
		oru_assertion_failed(__FILE__, __LINE__, oru_assertiontype_require,
		                     "b->used + n <= b->length");
	b->used += n;
}

extern "C" void oru__buffer_usedregion(const oru_buffer *b, oru_region *r) {
	r->base = b->base;
	r->length = b->used;
}

extern "C" void oru__buffer_availableregion(const oru_buffer *b, oru_region *r) {
	r->base = b->base + b->used;
	r->length = b->length - b->used;
}

extern "C" unsigned int oru__buffer_availablelength(const oru_buffer *b) {
	return b->length - b->used;
}

extern "C" oru_result oru__buffer_copyin(oru_buffer *b, const void *data, unsigned int n) {
	if (n > b->length - b->used) return RESULT_NOSPACE;
	if (n != 0) std::memcpy(b->base + b->used, data, n);
	b->used += n;
	return RESULT_SUCCESS;
}
