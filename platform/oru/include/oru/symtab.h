/*
 * Symbol table: (key text, type) to one pointer. The table holds the caller's
 * key pointer, not a copy. The size given at creation is a starting size; the
 * table grows, so lookups stay constant-time however many entries it holds.
 */
#ifndef ORU_SYMTAB_H
#define ORU_SYMTAB_H 1

#include <oru/export.h>
#include <oru/mem.h>
#include <oru/result.h>

ORU_BEGIN_DECLS

typedef struct oru_symtab oru_symtab;

/* Called for every entry the table drops: replaced, refused never (the caller
 * keeps a refused key), and every entry left at destroy. */
typedef void (*oru_symtabaction)(char *key, unsigned int type, void *value, void *userarg);

/* case_sensitive: 1 keys compare with regard to letter case, 0 without. */
oru_result oru_symtab_create(oru_mem *mctx, unsigned int size, oru_symtabaction free_action,
                             void *free_arg, int case_sensitive, oru_symtab **symtabp);
void oru_symtab_destroy(oru_symtab **symtabp);

/* valuep may be null. RESULT_SUCCESS or RESULT_NOTFOUND. */
oru_result oru_symtab_lookup(oru_symtab *symtab, const char *key, unsigned int type, void **valuep);

/* policy 0: RESULT_EXISTS when (key, type) is present, nothing stored and no
 * free action run; policy 1: the old entry is dropped (free action) and the
 * new one stored. RESULT_NOMEMORY when the table cannot grow. */
oru_result oru_symtab_define(oru_symtab *symtab, const char *key, unsigned int type, void *value,
                             int policy);

/* Removes (key, type), running the free action. RESULT_NOTFOUND when absent. */
oru_result oru_symtab_undefine(oru_symtab *symtab, const char *key, unsigned int type);

unsigned int oru_symtab_count(const oru_symtab *symtab);

/* Brings the first probe slot of (key, type) into the cache, so that a
 * define or lookup of it a little later does not wait for memory: a table
 * much larger than the cache otherwise costs a miss per key. Only a hint. */
void oru_symtab_prefetch(const oru_symtab *symtab, const char *key, unsigned int type);

/* Stores value for (key, type) as policy 1 of define does, and gives the
 * value it replaces in *oldp: RESULT_SUCCESS when there was one (its entry
 * is dropped, free action run), RESULT_NOTFOUND when the key is new,
 * RESULT_NOMEMORY when the table cannot grow. One probe instead of a lookup
 * and a define. */
oru_result oru_symtab_exchange(oru_symtab *symtab, const char *key, unsigned int type, void *value,
                               void **oldp);

ORU_END_DECLS

#endif
