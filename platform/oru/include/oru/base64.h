/* Base64 decoding. */
#ifndef ORU_BASE64_H
#define ORU_BASE64_H 1

#include <oru/buffer.h>
#include <oru/result.h>

ORU_BEGIN_DECLS

/* Decodes the whole NUL-terminated text into the free part of target,
 * skipping white space. RESULT_SUCCESS only when everything decoded and
 * fitted; RESULT_NOSPACE when the bytes do not fit; RESULT_BADBASE64 for a
 * character outside the alphabet or bad padding; RESULT_UNEXPECTEDEND when
 * the text ends inside a group. */
oru_result oru_base64_decodestring(const char *text, oru_buffer *target);

ORU_END_DECLS

#endif
