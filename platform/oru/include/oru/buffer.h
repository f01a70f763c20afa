/* Buffers (storage with a used part) and regions. */
#ifndef ORU_BUFFER_H
#define ORU_BUFFER_H 1

#include <oru/export.h>
#include <oru/result.h>

ORU_BEGIN_DECLS

typedef struct oru_region {
	unsigned char *base;
	unsigned int length;
} oru_region;

typedef struct oru_textregion {
	const char *base;
	unsigned int length;
} oru_textregion;

typedef struct oru_buffer {
	unsigned char *base;
	unsigned int length;  /* capacity */
	unsigned int used;    /* bytes written */
	unsigned int current; /* read position within the used part */
} oru_buffer;

/* Init only records where the storage is; it never reads it. Saying so keeps
 * gcc from warning that storage not yet written "may be used uninitialized"
 * when it is passed as a pointer to const. */
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 11
#define ORU_BUFFER_STORAGE_UNREAD __attribute__((access(none, 2)))
#else
#define ORU_BUFFER_STORAGE_UNREAD
#endif

/* Wraps storage (or a text to be read: pass its bytes and mark them used). */
void oru__buffer_init(oru_buffer *b, const void *base,
                      unsigned int length) ORU_BUFFER_STORAGE_UNREAD;
/* Marks n more bytes used; n must fit. */
void oru__buffer_add(oru_buffer *b, unsigned int n);
void oru__buffer_usedregion(const oru_buffer *b, oru_region *r);
void oru__buffer_availableregion(const oru_buffer *b, oru_region *r);
unsigned int oru__buffer_availablelength(const oru_buffer *b);
/* Appends bytes; RESULT_NOSPACE when they do not fit (nothing written). */
oru_result oru__buffer_copyin(oru_buffer *b, const void *data, unsigned int n);

ORU_END_DECLS

#endif
