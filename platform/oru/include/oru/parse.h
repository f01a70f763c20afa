/* Number parsing. */
#ifndef ORU_PARSE_H
#define ORU_PARSE_H 1

#include <stdint.h>

#include <oru/result.h>

ORU_BEGIN_DECLS

/* Parses the whole text as an unsigned number in 'base' (2..36).
 * RESULT_RANGE above 65535; RESULT_BADNUMBER for an empty text or any
 * character that is not a digit of the base. */
oru_result oru_parse_uint16(uint16_t *value, const char *text, int base);
oru_result oru_parse_uint32(uint32_t *value, const char *text, int base);

ORU_END_DECLS

#endif
