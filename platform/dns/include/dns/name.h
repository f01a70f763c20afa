/* Domain names: parse from text, print, compare. */
#ifndef DNS_NAME_H
#define DNS_NAME_H 1

#include <stdbool.h>

#include <oru/buffer.h>
#include <oru/export.h>
#include <oru/result.h>

ORU_BEGIN_DECLS

/* Most octets a name takes in wire form, and most octets a label holds. */
#define DNS_NAME_MAXWIRE 255
#define DNS_NAME_MAXLABEL 63
/* Room for the printed form of any name. */
#define DNS_NAME_FORMATSIZE 1024

/* dns_name_fromtext option: hold the parsed name in lower case. */
#define DNS_NAME_DOWNCASE 0x0001u

typedef unsigned char dns_offsets_t[128];

typedef struct dns_name {
	unsigned char *ndata; /* wire form: length-prefixed labels */
	unsigned int length;  /* octets of ndata in use */
	unsigned int labels;  /* labels, the root label included */
	unsigned int attributes;
	unsigned char *offsets; /* may be null */
	oru_buffer *buffer;     /* where fromtext writes the wire form */
} dns_name;

extern const dns_name *const dns_rootname;

void dns_name_init(dns_name *name, unsigned char *offsets);
void dns_name_setbuffer(dns_name *name, oru_buffer *buffer);

/* Parses the used part of 'source' (after its current position) as a name.
 * A name without a final dot is completed with 'origin' (null: left
 * relative). "@" is the origin. Escapes "\X" and "\DDD" are understood.
 * Labels of at most 63 octets, at most 255 octets in wire form, no empty
 * label. Non-zero results: RESULT_EMPTYLABEL, RESULT_LABELTOOLONG,
 * RESULT_NAMETOOLONG, RESULT_BADESCAPE, RESULT_UNEXPECTEDEND (empty text),
 * RESULT_NOSPACE (the name's buffer is too small). target must be null. */
oru_result dns_name_fromtext(dns_name *name, oru_buffer *source, const dns_name *origin,
                             unsigned int options, oru_buffer *target);

/* Printable form without the final dot; the root prints as ".". Special and
 * non-printable octets are escaped as "\X" and "\DDD". Always NUL-terminated. */
void dns_name_format(const dns_name *name, char *buf, unsigned int size);

/* The text of a name that needs no parse to be made canonical: 'length'
 * bytes of printable octets without escapes or characters that print
 * escaped, labels of 1 to 63 octets, at most 253 bytes before an optional
 * final dot, or "." alone. For such a text, parsing with DNS_NAME_DOWNCASE
 * and printing gives the text itself in lower case without its final dot;
 * *keylength is set to the length of that part. False for every other text,
 * which must take the parse (it may still be a valid name). */
bool dns_name_isplaintext(const char *text, unsigned int length, unsigned int *keylength);

/* Comparisons ignore letter case, as DNS names do. */
bool dns_name_equal(const dns_name *a, const dns_name *b);
/* a is b or lies below it. */
bool dns_name_issubdomain(const dns_name *a, const dns_name *b);
/* The first label is "*". */
bool dns_name_iswildcard(const dns_name *name);
bool dns_name_isabsolute(const dns_name *name);

ORU_END_DECLS

#endif
