/*
 * Memory context: every allocation is tagged with the file and line that made
 * it, counted while outstanding, and reported as a leak when the context is
 * destroyed with allocations outstanding. A context may be used from several
 * threads. (The failure-injection hook of the tests is in oru/mem_internal.h,
 * which is not installed.)
 */
#ifndef ORU_MEM_H
#define ORU_MEM_H 1

#include <stddef.h>

#include <oru/export.h>
#include <oru/result.h>

ORU_BEGIN_DECLS

typedef struct oru_mem oru_mem;

/* Called once per leaked block at destroy; the default writes to stderr. */
typedef void (*oru_mem_leakfn)(void *arg, const char *file, unsigned int line, size_t size);

ORU_EXPORT oru_result oru_mem_create(oru_mem **mctxp);
/* Reports every outstanding block (file, line, size) and sets *mctxp to null.
 * With the default report (standard error) outstanding blocks then stop the
 * process through the fatal report; with a leak function of the caller's
 * they are freed. */
ORU_EXPORT void oru_mem_destroy(oru_mem **mctxp);

/* Called through the macros below, which tag each block with the caller's
 * file and line. A block from get is given back with put and the same size;
 * one from strdup with free. Null blocks are ignored by put and free. */
ORU_EXPORT void *oru___mem_get(oru_mem *mctx, size_t size, const char *file, unsigned int line);
ORU_EXPORT void oru___mem_put(oru_mem *mctx, void *ptr, size_t size, const char *file,
                              unsigned int line);
ORU_EXPORT char *oru___mem_strdup(oru_mem *mctx, const char *s, const char *file,
                                  unsigned int line);
ORU_EXPORT void oru___mem_free(oru_mem *mctx, void *ptr, const char *file, unsigned int line);

#define oru_mem_get(m, s) oru___mem_get((m), (s), __FILE__, __LINE__)
#define oru_mem_put(m, p, s) oru___mem_put((m), (p), (s), __FILE__, __LINE__)
#define oru_mem_strdup(m, s) oru___mem_strdup((m), (s), __FILE__, __LINE__)
#define oru_mem_free(m, p) oru___mem_free((m), (p), __FILE__, __LINE__)

/* Where leak reports go (null restores the default). */
ORU_EXPORT void oru_mem_setleakfn(oru_mem *mctx, oru_mem_leakfn fn, void *arg);

/* What the context holds now, and how often it has handed out a block. */
ORU_EXPORT size_t oru_mem_outstanding(const oru_mem *mctx); /* blocks not yet released */
ORU_EXPORT size_t oru_mem_inuse(const oru_mem *mctx);       /* bytes not yet released */
ORU_EXPORT size_t oru_mem_allocations(const oru_mem *mctx); /* successful allocations so far */

ORU_END_DECLS

#endif
