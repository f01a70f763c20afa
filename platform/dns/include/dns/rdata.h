/* Class, record type and DNSSEC algorithm mnemonics. */
#ifndef DNS_RDATA_H
#define DNS_RDATA_H 1

#include <stdint.h>

#include <oru/buffer.h>
#include <oru/export.h>
#include <oru/result.h>

ORU_BEGIN_DECLS

typedef uint16_t dns_rdataclass;
typedef uint16_t dns_rdatatype;
typedef uint8_t dns_secalg;

#define dns_rdataclass_in 1
#define dns_rdataclass_chaos 3
#define dns_rdataclass_hs 4
#define dns_rdataclass_none 254
#define dns_rdataclass_any 255

/* Each compares without regard to letter case over the whole region and
 * returns RESULT_SUCCESS, or RESULT_UNKNOWN when the text is not recognised
 * (RESULT_RANGE for a number that is too large). */
/* IN, CH, CHAOS, HS, HESIOD, NONE, ANY, CLASSnnn. */
oru_result dns_rdataclass_fromtext(dns_rdataclass *classp, const oru_textregion *source);
/* The mnemonics of the type registry, and TYPEnnn. */
oru_result dns_rdatatype_fromtext(dns_rdatatype *typep, const oru_textregion *source);
/* DNSSEC algorithm mnemonics, and the numbers 0..255. */
oru_result dns_secalg_fromtext(dns_secalg *secalgp, const oru_textregion *source);

ORU_END_DECLS

#endif
