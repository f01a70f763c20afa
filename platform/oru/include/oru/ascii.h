/*
 * ASCII letter case for names and keywords that compare without regard to
 * it: only A-Z and a-z change, whatever the locale; every other byte,
 * bytes beyond ASCII among them, stays as it is. For the C++ sources of the
 * layers; no installed header includes it.
 */
#ifndef ORU_ASCII_H
#define ORU_ASCII_H 1

#include <stddef.h>
#include <stdint.h>

#include <string_view>

constexpr unsigned char oru_ascii_lower(unsigned char c) {
	return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

constexpr unsigned char oru_ascii_upper(unsigned char c) {
	return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

/* Eight bytes of a word at once, each as oru_ascii_lower makes it: a byte
 * gets 0x20 when its low seven bits lie in 'A'..'Z' and its high bit is
 * clear. */
constexpr uint64_t oru_ascii_lower8(uint64_t w) {
	constexpr uint64_t ONES = 0x0101010101010101u;
	constexpr uint64_t HIGHS = ONES * 0x80;
	uint64_t low7 = w & ~HIGHS;
	uint64_t from_a = low7 + ONES * (0x80 - 'A');
	uint64_t past_z = low7 + ONES * (0x80 - 'Z' - 1);
	uint64_t upper = from_a & ~past_z & ~w & HIGHS;
	return w | (upper >> 2);
}

/* The first n bytes of a and b are the same without regard to case. */
constexpr bool oru_ascii_same_n(const char *a, const char *b, size_t n) {
	for (size_t i = 0; i < n; i++)
		if (oru_ascii_lower(static_cast<unsigned char>(a[i])) !=
		    oru_ascii_lower(static_cast<unsigned char>(b[i])))
			return false;
	return true;
}

/* Two texts of known length are the same without regard to case. */
constexpr bool oru_ascii_same_view(std::string_view a, std::string_view b) {
	return a.size() == b.size() && oru_ascii_same_n(a.data(), b.data(), a.size());
}

/* Two NUL-terminated texts are the same without regard to case. */
constexpr bool oru_ascii_same(const char *a, const char *b) {
	for (; *a != '\0'; a++, b++)
		if (oru_ascii_lower(static_cast<unsigned char>(*a)) !=
		    oru_ascii_lower(static_cast<unsigned char>(*b)))
			return false;
	return *b == '\0';
}

/* 'text' is 'word', a word in lower case, without regard to case: half the
 * work of oru_ascii_same where one side is known. */
constexpr bool oru_ascii_is_word(const char *text, const char *word) {
	for (;; text++, word++) {
		unsigned char c = oru_ascii_lower(static_cast<unsigned char>(*text));
		if (c != static_cast<unsigned char>(*word)) return false;
		if (c == '\0') return true;
	}
}

#endif
