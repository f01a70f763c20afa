/*
 * UTF-8 as the JSON writers take it: the length of a valid sequence, so
 * that every byte that does not start one can be replaced. For the C++
 * sources of the layers and the command; no installed header includes it.
 */
#ifndef ORU_UTF8_H
#define ORU_UTF8_H 1

#include <stddef.h>
#include <stdint.h>

/* The length (1 to 4) of the valid UTF-8 sequence at s, of which 'avail'
 * bytes (at least one) may be read; 0 when it is not one: a stray
 * continuation byte, an overlong form, a surrogate, a code point beyond
 * U+10FFFF or a sequence cut off. */
constexpr size_t oru_utf8_length(const unsigned char *s, size_t avail) {
	unsigned char lead = s[0];
	size_t length = 0;
	uint32_t code = 0;
	if (lead < 0x80) return 1;
	if (lead >= 0xC2 && lead <= 0xDF) {
		length = 2;
		code = lead & 0x1Fu;
	} else if (lead >= 0xE0 && lead <= 0xEF) {
		length = 3;
		code = lead & 0x0Fu;
	} else if (lead >= 0xF0 && lead <= 0xF4) {
		length = 4;
		code = lead & 0x07u;
	} else {
		return 0;
	}
	if (length > avail) return 0;
	for (size_t k = 1; k < length; k++) {
		if ((s[k] & 0xC0) != 0x80) return 0;
		code = (code << 6) | (s[k] & 0x3Fu);
	}
	if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return 0;
	if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
	return length;
}

#endif
