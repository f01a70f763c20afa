/*
 * The memory context's hook for the tests and the fuzz targets. Not
 * installed and not exported: they link the layers statically.
 */
#ifndef ORU_MEM_INTERNAL_H
#define ORU_MEM_INTERNAL_H 1

#include <stddef.h>

#include <oru/mem.h>

ORU_BEGIN_DECLS

/* The nth allocation from now on (1 = the next one) fails and so does every
 * later one while 'sticky' is set; 0 turns failure injection off. */
void oru_mem_failafter(oru_mem *mctx, size_t nth, int sticky);

ORU_END_DECLS

#endif
