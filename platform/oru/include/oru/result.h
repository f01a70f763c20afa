/* Result codes shared by every layer, and their texts. */
#ifndef ORU_RESULT_H
#define ORU_RESULT_H 1

#include <oru/export.h>

ORU_BEGIN_DECLS

typedef unsigned int oru_result;

/* Codes with fixed numbers (callers and stored outputs rely on them). */
#define RESULT_SUCCESS 0u
#define RESULT_NOMEMORY 1u
#define RESULT_EXISTS 18u
#define RESULT_NOSPACE 19u
#define RESULT_NOTFOUND 23u
#define RESULT_FAILURE 25u
#define RESULT_RANGE 41u
#define RESULT_FAMILYUNAVAILABLE 48u

/* Further codes of this implementation. */
#define RESULT_IOERROR 2u
#define RESULT_FILENOTFOUND 3u
#define RESULT_NOPERM 4u
#define RESULT_INVALIDFILE 5u
#define RESULT_UNEXPECTEDEND 6u
#define RESULT_UNEXPECTEDTOKEN 7u
#define RESULT_BADNUMBER 8u
#define RESULT_BADBASE64 9u
#define RESULT_BADESCAPE 10u
#define RESULT_EMPTYLABEL 11u
#define RESULT_LABELTOOLONG 12u
#define RESULT_NAMETOOLONG 13u
#define RESULT_BADDOTTEDQUAD 14u
#define RESULT_BADADDRESSFORM 15u
#define RESULT_SYNTAX 16u
#define RESULT_TOODEEP 17u
#define RESULT_CYCLE 20u
#define RESULT_BADNETADDR 21u
#define RESULT_NOTIMPLEMENTED 22u
#define RESULT_UNKNOWN 24u
#define RESULT_BADSCOPE 26u
#define RESULT_LAST 49u /* one past the highest code */

/* Printable text of any result; never null, also for codes not listed. */
ORU_EXPORT const char *oru_result_totext(oru_result result);

ORU_END_DECLS

#endif
