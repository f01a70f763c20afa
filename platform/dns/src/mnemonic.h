/* Shared by the mnemonic tables: a case-blind comparison of a region with a
 * word, and "PREFIXnnn" numbers. */
#ifndef DNS_SRC_MNEMONIC_H
#define DNS_SRC_MNEMONIC_H 1

#include <cstddef>
#include <cstdint>

#include <oru/ascii.h>
#include <oru/buffer.h>
#include <oru/result.h>

namespace dns_mnemonic {

struct entry {
	const char *text;
	unsigned int value;
};

/* The region holds exactly 'word' (a NUL-terminated upper-case text). */
inline bool region_is(const oru_textregion *r, const char *word) {
	unsigned int i = 0;
	for (; i < r->length; i++) {
		if (word[i] == 0 || oru_ascii_upper(static_cast<unsigned char>(r->base[i])) !=
		                        static_cast<unsigned char>(word[i]))
			return false;
	}
	return word[i] == 0;
}

/* Decimal digits from 'start' to the end of the region, at most 'max'.
 * RESULT_UNKNOWN when there are none or a non-digit; RESULT_RANGE above max. */
inline oru_result region_number(const oru_textregion *r, unsigned int start, unsigned int max,
                                unsigned int *value) {
	if (start >= r->length) return RESULT_UNKNOWN;
	uint64_t v = 0;
	bool too_big = false;
	for (unsigned int i = start; i < r->length; i++) {
		unsigned char c = static_cast<unsigned char>(r->base[i]);
		if (c < '0' || c > '9') return RESULT_UNKNOWN;
		if (!too_big) {
			v = v * 10 + (c - '0');
			too_big = v > max;
		}
	}
	if (too_big) return RESULT_RANGE;
	*value = static_cast<unsigned int>(v);
	return RESULT_SUCCESS;
}

/* The region begins with 'prefix' (upper case), compared without regard to case. */
inline bool region_startswith(const oru_textregion *r, const char *prefix) {
	unsigned int i = 0;
	for (; prefix[i] != 0; i++) {
		if (i >= r->length || oru_ascii_upper(static_cast<unsigned char>(r->base[i])) !=
		                          static_cast<unsigned char>(prefix[i]))
			return false;
	}
	return true;
}

/* Looks the region up in a table, then as PREFIXnnn (prefix may be null). */
template <size_t N>
oru_result lookup(const entry (&table)[N], const char *prefix, unsigned int max,
                  const oru_textregion *r, unsigned int *value) {
	for (const entry &e : table) {
		if (region_is(r, e.text)) {
			*value = e.value;
			return RESULT_SUCCESS;
		}
	}
	if (prefix == nullptr) return region_number(r, 0, max, value);
	if (!region_startswith(r, prefix)) return RESULT_UNKNOWN;
	unsigned int len = 0;
	while (prefix[len] != 0)
		len++;
	return region_number(r, len, max, value);
}

} // namespace dns_mnemonic

#endif
