/* Whole-text unsigned number parsing in bases 2..36. */
#include <cstdint>

#include <oru/parse.h>

namespace {

int digit_value(unsigned char c) {
	if (c >= '0' && c <= '9') return c - '0';
	if (c >= 'a' && c <= 'z') return c - 'a' + 10;
	if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
	return 99;
}

/* Every character must be a digit of the base (BADNUMBER otherwise, which
 * wins over RANGE); values above max give RANGE without overflowing. */
oru_result parse_unsigned(uint64_t *value, const char *text, int base, uint64_t max) {
	if (text == nullptr || *text == 0 || base < 2 || base > 36) return RESULT_BADNUMBER;
	uint64_t v = 0;
	bool too_big = false;
	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; p++) {
		int d = digit_value(*p);
		if (d >= base) return RESULT_BADNUMBER;
		if (!too_big) {
			v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
			too_big = v > max;
		}
	}
	if (too_big) return RESULT_RANGE;
	*value = v;
	return RESULT_SUCCESS;
}

} // namespace

extern "C" oru_result oru_parse_uint16(uint16_t *value, const char *text, int base) {
	uint64_t v = 0;
	oru_result r = parse_unsigned(&v, text, base, UINT16_MAX);
	if (r == RESULT_SUCCESS) *value = static_cast<uint16_t>(v);
	return r;
}

extern "C" oru_result oru_parse_uint32(uint32_t *value, const char *text, int base) {
	uint64_t v = 0;
	oru_result r = parse_unsigned(&v, text, base, UINT32_MAX);
	if (r == RESULT_SUCCESS) *value = static_cast<uint32_t>(v);
	return r;
}
