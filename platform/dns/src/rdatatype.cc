/*
 * Record-type mnemonics of the IANA registry as known in 2012, and TYPEnnn.
 * Types that were assigned but never given a presentation format by a
 * standard (EID, NIMLOC, ATMA, SINK, NINFO, RKEY, TALINK) are included: the
 * registry names them, and a type list in a configuration may too.
 */
#include <dns/rdata.h>

#include "mnemonic.h"

namespace {

constexpr dns_mnemonic::entry type_names[] = {
    {"A", 1},           {"NS", 2},      {"MD", 3},        {"MF", 4},     {"CNAME", 5},
    {"SOA", 6},         {"MB", 7},      {"MG", 8},        {"MR", 9},     {"NULL", 10},
    {"WKS", 11},        {"PTR", 12},    {"HINFO", 13},    {"MINFO", 14}, {"MX", 15},
    {"TXT", 16},        {"RP", 17},     {"AFSDB", 18},    {"X25", 19},   {"ISDN", 20},
    {"RT", 21},         {"NSAP", 22},   {"NSAP-PTR", 23}, {"SIG", 24},   {"KEY", 25},
    {"PX", 26},         {"GPOS", 27},   {"AAAA", 28},     {"LOC", 29},   {"NXT", 30},
    {"EID", 31},        {"NIMLOC", 32}, {"SRV", 33},      {"ATMA", 34},  {"NAPTR", 35},
    {"KX", 36},         {"CERT", 37},   {"A6", 38},       {"DNAME", 39}, {"SINK", 40},
    {"OPT", 41},        {"APL", 42},    {"DS", 43},       {"SSHFP", 44}, {"IPSECKEY", 45},
    {"RRSIG", 46},      {"NSEC", 47},   {"DNSKEY", 48},   {"DHCID", 49}, {"NSEC3", 50},
    {"NSEC3PARAM", 51}, {"TLSA", 52},   {"HIP", 55},      {"NINFO", 56}, {"RKEY", 57},
    {"TALINK", 58},     {"SPF", 99},    {"UINFO", 100},   {"UID", 101},  {"GID", 102},
    {"UNSPEC", 103},    {"TKEY", 249},  {"TSIG", 250},    {"IXFR", 251}, {"AXFR", 252},
    {"MAILB", 253},     {"MAILA", 254}, {"ANY", 255},     {"URI", 256},  {"CAA", 257},
    {"TA", 32768},      {"DLV", 32769},
};

} // namespace

extern "C" oru_result dns_rdatatype_fromtext(dns_rdatatype *typep, const oru_textregion *source) {
	unsigned int value = 0;
	oru_result r = dns_mnemonic::lookup(type_names, "TYPE", 65535, source, &value);
	if (r == RESULT_SUCCESS) *typep = static_cast<dns_rdatatype>(value);
	return r;
}
