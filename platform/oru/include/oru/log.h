/*
 * Log context: the set of log categories a configuration may name, and a sink
 * that receives every message as a record. The library never writes to a
 * stream itself; formatting for people happens at the edge.
 */
#ifndef ORU_LOG_H
#define ORU_LOG_H 1

#include <stdarg.h>
#include <stddef.h>

#include <oru/export.h>
#include <oru/mem.h>
#include <oru/result.h>

ORU_BEGIN_DECLS

#define LEVEL_CRITICAL (-5)
#define LEVEL_ERROR (-4)
#define LEVEL_WARNING (-3)
#define LEVEL_NOTICE (-2)
#define LEVEL_INFO (-1)

typedef struct oru_log oru_log;

typedef struct oru_logcategory {
	const char *name;
	unsigned int id;
} oru_logcategory;

typedef struct oru_logrecord {
	const char *file;    /* may be null */
	unsigned int line;   /* 0 when unknown */
	unsigned int column; /* 1-based column of the token pointed at; 0 when none */
	int level;           /* LEVEL_* */
	const char *text;    /* formatted message, NUL-terminated, as formatted */
	/* The kind of message: a stable name in lower case with hyphens, the
	 * same for every message made from the same format (see
	 * oru_log_codes); null when its format has none. */
	const char *code;
} oru_logrecord;

/* One kind of message: its code, the level it is given at and a format it
 * is made from (printf style). A code given with more than one wording has
 * a row for each. */
typedef struct oru_logcode {
	const char *code;
	int level;
	const char *format;
} oru_logcode;

/* Every kind of message of the library, sorted by code; *countp receives
 * the number of rows. The table is static. */
ORU_EXPORT const oru_logcode *oru_log_codes(size_t *countp);

/* The record and its texts live only for the call. */
typedef void (*oru_logsink)(void *arg, const oru_logrecord *record);

/* A context holding the default categories and no sink (messages dropped).
 * A null argument, or any use of a context after oru_log_destroy (a write,
 * setsink, registercategories, a second destroy through a copy of the
 * pointer), stops the process through the fatal report. A null lctx where
 * the functions below allow one drops the message. */
ORU_EXPORT oru_result oru_log_create(oru_mem *mctx, oru_log **lctxp);
ORU_EXPORT void oru_log_destroy(oru_log **lctxp);
ORU_EXPORT void oru_log_setsink(oru_log *lctx, oru_logsink sink, void *arg);

/* Null when the context has no category of that name (compared without
 * regard to letter case). */
ORU_EXPORT const oru_logcategory *oru_log_categorybyname(const oru_log *lctx, const char *name);
/* Adds categories (a null-terminated array of names) beyond the defaults. */
ORU_EXPORT oru_result oru_log_registercategories(oru_log *lctx, const char *const *names);

/* Hands one record to the sink. Safe to call from several threads when the
 * sink is. */
ORU_EXPORT void oru_log_write(oru_log *lctx, const char *file, unsigned int line,
                              unsigned int column, int level, const char *fmt, ...)
    ORU_PRINTF(6, 7);
ORU_EXPORT void oru_log_vwrite(oru_log *lctx, const char *file, unsigned int line,
                               unsigned int column, int level, const char *fmt, va_list ap)
    ORU_PRINTF(6, 0);

ORU_END_DECLS

#endif
