/*
 * Message codes for the layers of the library (not installed): the code of
 * a format, and writing a record whose code is given rather than found from
 * its format, for messages formatted before they are written.
 */
#ifndef ORU_LOGCODE_H
#define ORU_LOGCODE_H 1

#include <stdarg.h>

#include <oru/log.h>

ORU_BEGIN_DECLS

/* The code of messages made from 'fmt' at 'level'; null when the table has
 * none. A format that is only "%s" says nothing of its message and has no
 * code: such a message names its code with oru_log_writecode. */
const char *oru_log_codeof(int level, const char *fmt);

void oru_log_writecode(oru_log *lctx, const char *code, const char *file, unsigned int line,
                       unsigned int column, int level, const char *fmt, ...) ORU_PRINTF(7, 8);
void oru_log_vwritecode(oru_log *lctx, const char *code, const char *file, unsigned int line,
                        unsigned int column, int level, const char *fmt, va_list ap)
    ORU_PRINTF(7, 0);

ORU_END_DECLS

#endif
