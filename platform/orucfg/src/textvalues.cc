/* Numbers, sizes and addresses from token text. */
#include "textvalues.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include <oru/ascii.h>
#include <oru/net.h>
#include <oru/net_internal.h>

#include "tree.h"

namespace orucfg {
namespace {

// Converts one token's text, given as pointer and length, into a number, size, address or prefix,
// or says which kind of failure stopped it. parse_size strips a unit and leaves the digits to
// parse_number; parse_address and parse_prefix pick the IPv6 or IPv4 reader by whether the address
// part has a colon. The looks_like functions judge only the shape of a word and convert nothing.
// Address outputs can be partly written on failure, so they mean something only with VAL_OK.
inline bool is_digit(char c) {
	return c >= '0' && c <= '9';
}
inline int hex_value(char c) {
	if (c >= '0' && c <= '9') return c - '0';
	if (c >= 'a' && c <= 'f') return c - 'a' + 10;
	if (c >= 'A' && c <= 'F') return c - 'A' + 10;
	return -1;
}
inline char lower(char c) {
	return static_cast<char>(oru_ascii_lower(static_cast<unsigned char>(c)));
}

/* IPv4 dotted decimal with 1..4 parts (max_parts); missing parts are 0. */
bool parse_ipv4(const char *s, size_t n, size_t min_parts, uint8_t out[4]) {
	size_t parts = 0, i = 0;
	std::memset(out, 0, 4);
	while (i < n) {
		if (parts == 4 || !is_digit(s[i])) return false;
		unsigned v = 0;
		size_t start = i;
		while (i < n && is_digit(s[i])) {
			v = v * 10 + static_cast<unsigned>(s[i] - '0');
			// Checking after each digit also keeps v far from overflow, however long the run of
			// digits.
			if (v > 255) return false;
			i++;
		}
		/* A leading zero would read as octal elsewhere; refuse it. */
		if (i - start > 1 && s[start] == '0') return false;
		out[parts++] = static_cast<uint8_t>(v);
		if (i < n) {
			// A dot must have something after it, so "10." fails here, while "10..1" fails the
			// digit test of the next round.
			if (s[i] != '.' || i + 1 == n) return false;
			i++;
		}
	}
	return parts >= min_parts && parts > 0;
}

value_result parse_ipv6(const char *s, size_t n, bool allow_scope, ip_value *out) {
	char buf[INET6_ADDRSTRLEN + 64];
	const char *pct = static_cast<const char *>(std::memchr(s, '%', n));
	size_t alen = pct != nullptr ? static_cast<size_t>(pct - s) : n;
	// INET6_ADDRSTRLEN counts the NUL, so an address part of that length is already too long.
	if (alen == 0 || alen >= INET6_ADDRSTRLEN) return VAL_BAD;
	std::memcpy(buf, s, alen);
	buf[alen] = '\0';
	struct in6_addr a6;
	if (inet_pton(AF_INET6, buf, &a6) != 1) return VAL_BAD;
	out->family = AF_INET6;
	std::memcpy(out->addr, &a6, 16);
	out->zone = 0;
	if (pct != nullptr) {
		size_t slen = n - alen - 1;
		if (!allow_scope || slen == 0 || slen >= sizeof(buf)) return VAL_BADSCOPE;
		// The address is already in a6 and out, so buf can be reused for the scope, which also
		// needs a NUL.
		std::memcpy(buf, pct + 1, slen);
		buf[slen] = '\0';
		uint32_t zone = 0;
		if (oru_netscope_pton(AF_INET6, buf, &a6, &zone) != 0) return VAL_BADSCOPE;
		out->zone = zone;
	}
	return VAL_OK;
}

} // namespace

value_result parse_number(const char *s, size_t n, uint64_t max, uint64_t *value, uint8_t *flags) {
	if (n == 0) return VAL_BAD;
	uint64_t v = 0;
	bool range = false;
	// Tests before multiplying, so v never wraps. Overflow is only noted, letting the loops go on:
	// a bad digit further along still gives VAL_BAD rather than VAL_RANGE.
	auto add = [&](unsigned base, unsigned d) {
		if (v > (UINT64_MAX - d) / base)
			range = true;
		else
			v = v * base + d;
	};
	// A bare "0x" is too short for this branch and fails as octal at the x. A lone "0" goes to the
	// decimal branch and gets no octal flag, while "08" is VAL_BAD.
	if (n > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
		for (size_t i = 2; i < n; i++) {
			int d = hex_value(s[i]);
			if (d < 0) return VAL_BAD;
			add(16, static_cast<unsigned>(d));
		}
		*flags = FLAG_HEX;
	} else if (n > 1 && s[0] == '0') {
		for (size_t i = 1; i < n; i++) {
			if (s[i] < '0' || s[i] > '7') return VAL_BAD;
			add(8, static_cast<unsigned>(s[i] - '0'));
		}
		*flags = FLAG_OCTAL;
	} else {
		for (size_t i = 0; i < n; i++) {
			if (!is_digit(s[i])) return VAL_BAD;
			add(10, static_cast<unsigned>(s[i] - '0'));
		}
		*flags = 0;
	}
	if (range || v > max) return VAL_RANGE;
	*value = v;
	return VAL_OK;
}

value_result parse_size(const char *s, size_t n, uint64_t *value, uint8_t *flags) {
	if (n == 0) return VAL_BAD;
	uint64_t unit = 1;
	uint8_t uflag = 0;
	switch (lower(s[n - 1])) {
	case 'k':
		unit = 1024;
		uflag = FLAG_UNIT_K;
		break;
	case 'm':
		unit = 1024 * 1024;
		uflag = FLAG_UNIT_M;
		break;
	case 'g':
		unit = 1024 * 1024 * 1024;
		uflag = FLAG_UNIT_G;
		break;
	default:
		break;
	}
	/* k, m and g are no hexadecimal digits, so 0x10k is 16 kilobytes. */
	if (uflag != 0) n--;
	uint64_t v = 0;
	// A lone "k" leaves n at 0 here, which parse_number refuses.
	value_result r = parse_number(s, n, UINT64_MAX, &v, flags);
	if (r != VAL_OK) return r;
	// Dividing avoids the overflow being tested for: with g the largest count is 17179869183, and
	// one more is VAL_RANGE.
	if (v > UINT64_MAX / unit) return VAL_RANGE;
	*value = v * unit;
	*flags = static_cast<uint8_t>(*flags | uflag);
	return VAL_OK;
}

bool looks_like_duration(const char *s, size_t n) {
	if (n < 2) return false;
	size_t i = 0;
	if (lower(s[0]) == 'p') {
		/* ISO 8601: P[nY][nM][nW][nD][T[nH][nM][nS]] */
		i = 1;
		bool any = false, in_time = false;
		while (i < n) {
			// After the T, m is read as minutes instead of months. A second T finds no digits
			// before it and fails.
			if (!in_time && lower(s[i]) == 't') {
				in_time = true;
				i++;
				continue;
			}
			size_t start = i;
			while (i < n && is_digit(s[i]))
				i++;
			// Digits must be followed by a unit, so a plain "60" is not a duration.
			if (i == start || i == n) return false;
			char u = lower(s[i]);
			bool ok = in_time ? (u == 'h' || u == 'm' || u == 's')
			                  : (u == 'y' || u == 'm' || u == 'w' || u == 'd');
			if (!ok) return false;
			any = true;
			i++;
		}
		// Stays false for "PT", which has no number with a unit.
		return any;
	}
	/* 60s, 1h30m, 2w */
	while (i < n) {
		size_t start = i;
		while (i < n && is_digit(s[i]))
			i++;
		if (i == start || i == n) return false;
		char u = lower(s[i]);
		if (u != 's' && u != 'm' && u != 'h' && u != 'd' && u != 'w') return false;
		i++;
	}
	return true;
}

bool looks_like_address(const char *s, size_t n) {
	if (n == 0) return false;
	if (std::memchr(s, ':', n) != nullptr) return true;
	if (!is_digit(s[0])) return false;
	/* 10.0.0.0/x is a bad prefix; 1and1.example is a host name. */
	if (std::memchr(s, '/', n) != nullptr) return true;
	// Digits and dots alone suffice, so "10" and "1.2.3.4.5" count as addresses even though
	// parse_address refuses them.
	for (size_t i = 0; i < n; i++)
		if (!is_digit(s[i]) && s[i] != '.') return false;
	return true;
}

value_result parse_address(const char *s, size_t n, unsigned families, ip_value *out) {
	if (std::memchr(s, ':', n) != nullptr) {
		// A well-formed address of a family the caller did not ask for is VAL_BAD too.
		if ((families & IP_V6) == 0) return VAL_BAD;
		return parse_ipv6(s, n, true, out);
	}
	if ((families & IP_V4) == 0) return VAL_BAD;
	if (!parse_ipv4(s, n, 4, out->addr)) return VAL_BAD;
	// An IPv4 address fills the first four bytes; clearing the rest leaves no stale bytes in out.
	std::memset(out->addr + 4, 0, 12);
	out->family = AF_INET;
	out->zone = 0;
	return VAL_OK;
}

value_result parse_prefix(const char *s, size_t n, ip_value *out, unsigned *prefixlen) {
	const char *slash = static_cast<const char *>(std::memchr(s, '/', n));
	size_t alen = slash != nullptr ? static_cast<size_t>(slash - s) : n;
	bool v6 = std::memchr(s, ':', alen) != nullptr;
	if (v6) {
		value_result r = parse_ipv6(s, alen, true, out);
		if (r != VAL_OK) return r;
	} else {
		if (!parse_ipv4(s, alen, slash != nullptr ? 1 : 4, out->addr)) return VAL_BAD;
		std::memset(out->addr + 4, 0, 12);
		out->family = AF_INET;
		out->zone = 0;
	}
	unsigned width = v6 ? 128 : 32;
	if (slash == nullptr) {
		*prefixlen = width;
		return VAL_OK;
	}
	const char *l = slash + 1;
	size_t llen = n - alen - 1;
	// Three digits are enough for 128 and hold len to 999, so the sum below cannot overflow.
	if (llen == 0 || llen > 3) return VAL_BADLENGTH;
	unsigned len = 0;
	for (size_t i = 0; i < llen; i++) {
		if (!is_digit(l[i])) return VAL_BADLENGTH;
		len = len * 10 + static_cast<unsigned>(l[i] - '0');
	}
	if (len > width) return VAL_BADLENGTH;
	*prefixlen = len;
	return VAL_OK;
}

} // namespace orucfg
