/*
 * Base64 decoding of a whole text. White space anywhere is skipped (key data
 * in configurations spans lines); padding may only close the last group.
 * On any failure the target's used part is left as it was.
 */
#include <cstdint>

#include <oru/base64.h>

namespace {

constexpr char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* Value of each alphabet character, -1 for the rest. */
struct decode_table {
	int8_t value[256];
	constexpr decode_table() : value() {
		for (int i = 0; i < 256; i++)
			value[i] = -1;
		for (int i = 0; i < 64; i++)
			value[static_cast<unsigned char>(base64_alphabet[i])] =
			    static_cast<int8_t>(i);
	}
};
constexpr decode_table decode;

bool is_space(unsigned char c) {
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

oru_result decode_text(const unsigned char *p, oru_buffer *target) {
	unsigned int group[4];
	unsigned int n = 0;    /* characters of the current group */
	unsigned int pads = 0; /* '=' seen in the current group */
	bool ended = false;    /* a padded group closed the data */
	for (; *p != 0; p++) {
		if (is_space(*p)) continue;
		if (ended) return RESULT_BADBASE64;
		if (*p == '=') {
			if (n < 2) return RESULT_BADBASE64;
			pads++;
			group[n++] = 0;
		} else {
			int v = decode.value[*p];
			if (v < 0 || pads != 0) return RESULT_BADBASE64;
			group[n++] = static_cast<unsigned int>(v);
		}
		if (n < 4) continue;
		unsigned int bits =
		    (group[0] << 18) | (group[1] << 12) | (group[2] << 6) | group[3];
		unsigned char bytes[3] = {static_cast<unsigned char>(bits >> 16),
		                          static_cast<unsigned char>(bits >> 8),
		                          static_cast<unsigned char>(bits)};
		oru_result r = oru__buffer_copyin(target, bytes, 3 - pads);
		if (r != RESULT_SUCCESS) return r;
		ended = pads != 0;
		n = 0;
		pads = 0;
	}
	return n == 0 ? RESULT_SUCCESS : RESULT_UNEXPECTEDEND;
}

} // namespace

extern "C" oru_result oru_base64_decodestring(const char *text, oru_buffer *target) {
	unsigned int used = target->used;
	oru_result r = decode_text(reinterpret_cast<const unsigned char *>(text), target);
	if (r != RESULT_SUCCESS) target->used = used;
	return r;
}
