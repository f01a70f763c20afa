/* Class mnemonics: IN, CH/CHAOS, HS/HESIOD, NONE, ANY and CLASSnnn. */
#include <dns/rdata.h>

#include "mnemonic.h"

namespace {

constexpr dns_mnemonic::entry class_names[] = {
    {"IN", dns_rdataclass_in},   {"CH", dns_rdataclass_chaos},  {"CHAOS", dns_rdataclass_chaos},
    {"HS", dns_rdataclass_hs},   {"HESIOD", dns_rdataclass_hs}, {"NONE", dns_rdataclass_none},
    {"ANY", dns_rdataclass_any},
};

} // namespace

extern "C" oru_result dns_rdataclass_fromtext(dns_rdataclass *classp,
                                              const oru_textregion *source) {
	unsigned int value = 0;
	// A name in the table wins before the numeric form is tried: CLASS3 gives 3, CLASS65536 gives
	// RESULT_RANGE, and CLASS with no digits gives RESULT_UNKNOWN.
	oru_result r = dns_mnemonic::lookup(class_names, "CLASS", 65535, source, &value);
	// On failure *classp keeps what the caller had there.
	if (r == RESULT_SUCCESS) *classp = static_cast<dns_rdataclass>(value);
	return r;
}
