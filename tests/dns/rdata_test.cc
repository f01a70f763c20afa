// Class, type and algorithm mnemonics over a region (not NUL-terminated).
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <dns/rdata.h>

namespace {

// The region covers exactly the text; a trailing character outside it must
// not be looked at.
struct region {
	std::string storage;
	oru_textregion r;
	// "IN" is stored as "INX" with a length of 2, so a lookup that reads too far sees another word
	// and fails. base points into storage, so the object is used in place and not copied.
	explicit region(const char *text) : storage(std::string(text) + "X") {
		r.base = storage.data();
		r.length = static_cast<unsigned int>(std::strlen(text));
	}
};

struct mnemonic_case {
	const char *text;
	oru_result result;
	// Compared only in rows that succeed; the 0 in failing rows is a filler.
	unsigned int value;
};

// Names match in any letter case and only as a whole, so "I", "INN" and "HESIOD " with its
// trailing space are unknown. The CLASSn form covers 0 to 65535. A well-formed number above that
// is RESULT_RANGE, while missing digits or other characters after the prefix give RESULT_UNKNOWN.
TEST(RdataTest, Classes) {
	const mnemonic_case cases[] = {
	    {"IN", RESULT_SUCCESS, 1},       {"in", RESULT_SUCCESS, 1},
	    {"CH", RESULT_SUCCESS, 3},       {"chaos", RESULT_SUCCESS, 3},
	    {"HS", RESULT_SUCCESS, 4},       {"Hesiod", RESULT_SUCCESS, 4},
	    {"NONE", RESULT_SUCCESS, 254},   {"ANY", RESULT_SUCCESS, 255},
	    {"CLASS0", RESULT_SUCCESS, 0},   {"class65535", RESULT_SUCCESS, 65535},
	    {"CLASS65536", RESULT_RANGE, 0}, {"CLASS", RESULT_UNKNOWN, 0},
	    {"CLASS1x", RESULT_UNKNOWN, 0},  {"CLASS-1", RESULT_UNKNOWN, 0},
	    {"I", RESULT_UNKNOWN, 0},        {"INN", RESULT_UNKNOWN, 0},
	    {"", RESULT_UNKNOWN, 0},         {"1", RESULT_UNKNOWN, 0},
	    {"HESIOD ", RESULT_UNKNOWN, 0},
	};
	for (const auto &c : cases) {
		region r(c.text);
		// A failed lookup must leave the output alone, so the variable starts at 77, a value no
		// row expects, and must still be 77 after an error.
		dns_rdataclass v = 77;
		EXPECT_EQ(c.result, dns_rdataclass_fromtext(&v, &r.r)) << c.text;
		EXPECT_EQ(c.result == RESULT_SUCCESS ? c.value : 77u, v) << c.text;
	}
}

// Follows the same rules as the classes, with TYPEn as the numeric form. Near misses guard against
// prefix matching: "AA" is neither A nor AAAA, and "NSEC4" must not be taken for NSEC. The hyphen
// in NSAP-PTR is part of the name, and an underscore does not replace it. A bare "28" is unknown
// even though AAAA has that number.
TEST(RdataTest, Types) {
	const mnemonic_case cases[] = {
	    {"A", RESULT_SUCCESS, 1},
	    {"a", RESULT_SUCCESS, 1},
	    {"NS", RESULT_SUCCESS, 2},
	    {"CNAME", RESULT_SUCCESS, 5},
	    {"SOA", RESULT_SUCCESS, 6},
	    {"NULL", RESULT_SUCCESS, 10},
	    {"MX", RESULT_SUCCESS, 15},
	    {"TXT", RESULT_SUCCESS, 16},
	    {"NSAP-PTR", RESULT_SUCCESS, 23},
	    {"AAAA", RESULT_SUCCESS, 28},
	    {"SRV", RESULT_SUCCESS, 33},
	    {"NAPTR", RESULT_SUCCESS, 35},
	    {"A6", RESULT_SUCCESS, 38},
	    {"DNAME", RESULT_SUCCESS, 39},
	    {"OPT", RESULT_SUCCESS, 41},
	    {"DS", RESULT_SUCCESS, 43},
	    {"RRSIG", RESULT_SUCCESS, 46},
	    {"NSEC", RESULT_SUCCESS, 47},
	    {"DNSKEY", RESULT_SUCCESS, 48},
	    {"NSEC3", RESULT_SUCCESS, 50},
	    {"nsec3param", RESULT_SUCCESS, 51},
	    {"TLSA", RESULT_SUCCESS, 52},
	    {"HIP", RESULT_SUCCESS, 55},
	    {"SPF", RESULT_SUCCESS, 99},
	    {"TKEY", RESULT_SUCCESS, 249},
	    {"TSIG", RESULT_SUCCESS, 250},
	    {"IXFR", RESULT_SUCCESS, 251},
	    {"AXFR", RESULT_SUCCESS, 252},
	    {"MAILB", RESULT_SUCCESS, 253},
	    {"MAILA", RESULT_SUCCESS, 254},
	    {"ANY", RESULT_SUCCESS, 255},
	    {"URI", RESULT_SUCCESS, 256},
	    {"CAA", RESULT_SUCCESS, 257},
	    {"TA", RESULT_SUCCESS, 32768},
	    {"DLV", RESULT_SUCCESS, 32769},
	    {"TYPE0", RESULT_SUCCESS, 0},
	    {"type65535", RESULT_SUCCESS, 65535},
	    {"TYPE65536", RESULT_RANGE, 0},
	    {"TYPE", RESULT_UNKNOWN, 0},
	    {"TYPE 1", RESULT_UNKNOWN, 0},
	    {"AA", RESULT_UNKNOWN, 0},
	    {"NSEC4", RESULT_UNKNOWN, 0},
	    {"", RESULT_UNKNOWN, 0},
	    {"28", RESULT_UNKNOWN, 0},
	    {"NSAP_PTR", RESULT_UNKNOWN, 0},
	};
	for (const auto &c : cases) {
		region r(c.text);
		dns_rdatatype v = 77;
		EXPECT_EQ(c.result, dns_rdatatype_fromtext(&v, &r.r)) << c.text;
		// For "TYPE65536" the result is RESULT_RANGE and v stays 77, so a truncated 0 would be
		// caught.
		EXPECT_EQ(c.result == RESULT_SUCCESS ? c.value : 77u, v) << c.text;
	}
}

// Unlike classes and types, an algorithm may be a bare number, from 0 to 255. Digits beyond that
// give RESULT_RANGE, even 99999999999, which does not fit in 32 bits and must not wrap into a
// valid value. "-1" and "8a" are not plain digits and so count as unknown names. Algorithms 6 and
// 7 each have two accepted spellings.
TEST(RdataTest, Algorithms) {
	const mnemonic_case cases[] = {
	    {"RSAMD5", RESULT_SUCCESS, 1},
	    {"DH", RESULT_SUCCESS, 2},
	    {"DSA", RESULT_SUCCESS, 3},
	    {"ECC", RESULT_SUCCESS, 4},
	    {"RSASHA1", RESULT_SUCCESS, 5},
	    {"DSA-NSEC3-SHA1", RESULT_SUCCESS, 6},
	    {"NSEC3DSA", RESULT_SUCCESS, 6},
	    {"RSASHA1-NSEC3-SHA1", RESULT_SUCCESS, 7},
	    {"nsec3rsasha1", RESULT_SUCCESS, 7},
	    {"RSASHA256", RESULT_SUCCESS, 8},
	    {"RSASHA512", RESULT_SUCCESS, 10},
	    {"ECCGOST", RESULT_SUCCESS, 12},
	    {"ECDSAP256SHA256", RESULT_SUCCESS, 13},
	    {"ECDSAP384SHA384", RESULT_SUCCESS, 14},
	    {"INDIRECT", RESULT_SUCCESS, 252},
	    {"PRIVATEDNS", RESULT_SUCCESS, 253},
	    {"PRIVATEOID", RESULT_SUCCESS, 254},
	    {"0", RESULT_SUCCESS, 0},
	    {"8", RESULT_SUCCESS, 8},
	    {"255", RESULT_SUCCESS, 255},
	    {"256", RESULT_RANGE, 0},
	    {"99999999999", RESULT_RANGE, 0},
	    {"-1", RESULT_UNKNOWN, 0},
	    {"8a", RESULT_UNKNOWN, 0},
	    {"RSASHA", RESULT_UNKNOWN, 0},
	    {"HMAC-MD5", RESULT_UNKNOWN, 0},
	    {"", RESULT_UNKNOWN, 0},
	};
	for (const auto &c : cases) {
		region r(c.text);
		// Starts at 77 for the same reason as in the other tables: an error must not write to it.
		dns_secalg v = 77;
		EXPECT_EQ(c.result, dns_secalg_fromtext(&v, &r.r)) << c.text;
		EXPECT_EQ(c.result == RESULT_SUCCESS ? c.value : 77u, v) << c.text;
	}
}

// Only the region's length counts: "INX" cut to two characters is "IN".
TEST(RdataTest, RegionLengthIsTheWholeText) {
	const char text[] = "INX";
	oru_textregion r = {text, 2};
	// Starts at 0, so the 1 checked below can only come from the lookup.
	dns_rdataclass v = 0;
	EXPECT_EQ(RESULT_SUCCESS, dns_rdataclass_fromtext(&v, &r));
	EXPECT_EQ(1, v);
	// Same characters, now with the X inside the region: the whole text is "INX", which is no
	// class.
	r.length = 3;
	EXPECT_EQ(RESULT_UNKNOWN, dns_rdataclass_fromtext(&v, &r));
}

} // namespace
