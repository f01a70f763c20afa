/*
 * What scripts read from a configuration tree: its JSON form (whole, or the
 * value one JSON pointer names), zone names and classes in canonical form,
 * the files it was read from, and what changed between two trees as the
 * server sees it.
 */
#ifndef ORUCFG_SCRIPT_H
#define ORUCFG_SCRIPT_H 1

#include <stdbool.h>
#include <stddef.h>

#include <oru/export.h>
#include <oru/mem.h>
#include <oru/result.h>
#include <orucfg/cfg.h>

ORU_BEGIN_DECLS

/* ---- the JSON form ---------------------------------------------------- */

/* Writes the JSON form of a whole tree (as cfg_parse_* gave it): one object
 * whose members are the top-level statements. A block is an object keyed by
 * its clause names; a clause that may be given more than once is an array
 * of its values; statements known by their names (zone, view, key, acl,
 * kal, masters, server, dlz) are one object keyed by those names (a zone by
 * its name as the name printer gives it, "NAME/CLASS" for a class other
 * than IN); lists are arrays, tuples objects keyed by their field names
 * (fields left out are absent); numbers, sizes and booleans are JSON
 * numbers and booleans; strings, names, addresses and prefixes are strings
 * of their printed text; keywords are lower case; a clause with no value is
 * null. Every statement's object carries "@file" and "@line". In an
 * address-match list an element is a string, a nested array, {"key": NAME}
 * or {"not": ELEMENT}. CFG_PRINTER_XKEY writes every key secret and trust
 * anchor's key data as "****"; CFG_PRINTER_ONELINE writes the document on
 * one line (else members and elements each on a line of their own).
 *
 * With 'pointer' neither null nor "", only the value that RFC 6901 JSON
 * pointer names in that document is written. RESULT_SUCCESS; RESULT_NOTFOUND
 * when the pointer names nothing (nothing is written); RESULT_FAILURE when
 * 'tree' is not a whole tree or fn is null. */
ORU_EXPORT oru_result cfg_print_json(const cfg_obj *tree, const char *pointer, unsigned int flags,
                                     cfg_printfn fn, void *closure);

/* ---- names and classes ------------------------------------------------ */

/* A zone statement's name as the name printer gives it (no final dot; the
 * root is "."), or as written when it is not a domain name; "" for an
 * object that is not a zone statement. Always NUL-terminated. */
ORU_EXPORT void cfg_zone_name(const cfg_obj *zone, char *buf, size_t size);
/* The class written in a zone or view statement as its mnemonic in capitals
 * (IN, CH, HS, NONE, ANY, CLASSnnn). False, with "", when none is written. */
ORU_EXPORT bool cfg_statement_class(const cfg_obj *statement, char *buf, size_t size);

/* ---- the files read --------------------------------------------------- */

/* How many files a whole tree was read from, and the i-th of them in the
 * order they were first read (the main file first), named as its objects
 * name them; null past the end or for an object that is not a whole tree. */
ORU_EXPORT unsigned int cfg_tree_filecount(const cfg_obj *tree);
ORU_EXPORT const char *cfg_tree_file(const cfg_obj *tree, unsigned int i);

/* ---- differences ------------------------------------------------------ */

#define CFG_CHANGE_ADDED 1
#define CFG_CHANGE_REMOVED 2
#define CFG_CHANGE_CHANGED 3

/* One difference. A statement added or removed has 'clause' null, as has a
 * statement of one value that changed (an acl); a clause added, removed or
 * changed in a statement present in both has it set (the clause's name,
 * after the names of the blocks it stands in when it is inside a block of a
 * block, such as "rate-limit window"). Values are given in the
 * configuration's syntax on one line ('old_text', 'new_text') and in the
 * JSON form ('old_json', 'new_json'), null where there is none; key secrets
 * and trust anchors' key data are always shown as "****". A clause that may
 * be given more than once is compared as a set of its values: each value
 * that only one side has is one change. 'view' is the view a statement
 * stands in ("_default" for a zone outside views), null for other statements
 * outside views. 'zone_type' is the type of a zone added or removed, or
 * null. 'old_obj' and 'new_obj' are the objects compared (for their file and
 * line), null where absent. Every pointer is valid during the call only. */
typedef struct cfg_change {
	int kind; /* CFG_CHANGE_* */
	const char *statement;
	const char *name;
	const char *view;
	const char *clause;
	const char *old_text;
	const char *new_text;
	const char *old_json;
	const char *new_json;
	const char *zone_type;
	const cfg_obj *old_obj;
	const cfg_obj *new_obj;
} cfg_change;

typedef void (*cfg_changefn)(void *closure, const cfg_change *change);

/* Compares two whole trees as the server reads them and calls fn once per
 * difference. The top level and each view both trees have are walked in
 * turn: the statements added, then those removed, then what changed in the
 * statements both have (a view both have is one: its own clauses, then its
 * statements the same way); each in the order of the configuration (the new
 * one for additions and changes, the old one for removals). A view added or
 * removed is followed by its zones, added or removed with it. The order of
 * statements and clauses, layout, comments and the files the text is split
 * into are no difference; the order inside lists whose order counts
 * (address-match lists, rrset-order, forwarders and every other list but the
 * sets of ports, keys, algorithms, digests, log destinations, update types,
 * excluded names, server names and trust anchors) is; zone names, keywords
 * and a zone's type and a key's algorithm compare without regard to case.
 * Scratch memory comes from mctx. RESULT_SUCCESS (*changes, when not null,
 * set to the number of differences), RESULT_NOMEMORY, or RESULT_FAILURE for
 * arguments that are not whole trees. */
ORU_EXPORT oru_result cfg_diff(const cfg_obj *old_tree, const cfg_obj *new_tree, oru_mem *mctx,
                               cfg_changefn fn, void *closure, size_t *changes);

ORU_END_DECLS

#endif
