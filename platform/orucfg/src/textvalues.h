/*
 * Reading the text of one token as a number, a size or an address. Pure
 * functions: they say what is wrong, the parser words the message.
 */
#ifndef ORUCFG_TEXTVALUES_H
#define ORUCFG_TEXTVALUES_H 1

#include <cstddef>
#include <cstdint>

namespace orucfg {

enum value_result { VAL_OK, VAL_BAD, VAL_RANGE, VAL_BADSCOPE, VAL_BADLENGTH };

/* The largest port and the largest plain number the language takes. */
inline constexpr uint32_t PORT_MAX = 65535;
inline constexpr uint32_t NUMBER_MAX = UINT32_MAX;

/* C notation: decimal, octal with a leading 0, hexadecimal with 0x. Sets
 * FLAG_OCTAL / FLAG_HEX in *flags. */
value_result parse_number(const char *s, size_t n, uint64_t max, uint64_t *value, uint8_t *flags);
/* A number with an optional k/m/g suffix (64-bit); the suffix is recorded in
 * *flags (FLAG_UNIT_*). */
value_result parse_size(const char *s, size_t n, uint64_t *value, uint8_t *flags);
/* A time value with units (60s, 1h30m, P1D, PT1H), which this version of the
 * language does not have. */
bool looks_like_duration(const char *s, size_t n);

struct ip_value {
	uint8_t family; /* AF_INET or AF_INET6 */
	uint8_t addr[16];
	uint32_t zone;
};

/* Address families to accept. */
enum { IP_V4 = 1, IP_V6 = 2 };

/* True for words that can only mean an address or a prefix (so an error in
 * them is an address error, not a name). */
bool looks_like_address(const char *s, size_t n);
/* A whole numeric address; IPv6 may carry %scope. */
value_result parse_address(const char *s, size_t n, unsigned families, ip_value *out);
/* ADDR[/LEN]; IPv4 may be written short (10/8, 192.168/16). VAL_BADLENGTH when
 * LEN is not a number up to the family's width. */
value_result parse_prefix(const char *s, size_t n, ip_value *out, unsigned *prefixlen);

} // namespace orucfg

#endif
