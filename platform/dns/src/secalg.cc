/* DNSSEC algorithm mnemonics, and the decimal numbers 0..255. */
#include <dns/rdata.h>

#include "mnemonic.h"

namespace {

// Order is free, since a name must match the whole region: DSA never catches DSA-NSEC3-SHA1.
// Values 6 and 7 have two spellings each.
constexpr dns_mnemonic::entry algorithm_names[] = {
    {"RSAMD5", 1},
    {"DH", 2},
    {"DSA", 3},
    {"ECC", 4},
    {"RSASHA1", 5},
    {"DSA-NSEC3-SHA1", 6},
    {"NSEC3DSA", 6},
    {"RSASHA1-NSEC3-SHA1", 7},
    {"NSEC3RSASHA1", 7},
    {"RSASHA256", 8},
    {"RSASHA512", 10},
    {"ECCGOST", 12},
    {"ECDSAP256SHA256", 13},
    {"ECDSAP384SHA384", 14},
    {"INDIRECT", 252},
    {"PRIVATEDNS", 253},
    {"PRIVATEOID", 254},
};

} // namespace

extern "C" oru_result dns_secalg_fromtext(dns_secalg *secalgp, const oru_textregion *source) {
	unsigned int value = 0;
	// With a null prefix the whole region is read as digits: 9, which has no name here, still
	// succeeds, while 256 gives RESULT_RANGE.
	oru_result r = dns_mnemonic::lookup(algorithm_names, nullptr, 255, source, &value);
	if (r == RESULT_SUCCESS) *secalgp = static_cast<dns_secalg>(value);
	return r;
}
