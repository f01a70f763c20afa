/*
 * The configuration tree: parse a file or a text into a tree of cfg_obj,
 * read it through total accessors (asking a list operation of a non-list, a
 * field of a non-tuple or a clause of a non-map gives null or the "absent"
 * answer, never a crash), print it back, log against its objects.
 *
 * A tree lives in one arena and is never written after parsing, so many
 * threads may read one tree at once.
 */
#ifndef ORUCFG_CFG_H
#define ORUCFG_CFG_H 1

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <oru/export.h>
#include <oru/log.h>
#include <oru/mem.h>
#include <oru/net.h>
#include <oru/result.h>

ORU_BEGIN_DECLS

typedef struct cfg_obj cfg_obj;
typedef struct cfg_listelt cfg_listelt;

/* ---- parsing ---------------------------------------------------------- */

typedef struct cfg_parseopts {
	/* When not null, every absolute path (the file given, when absolute, and
	 * absolute include paths) is taken under this directory, as if it were
	 * the root. Relative paths are taken from the current directory. */
	const char *root;
	unsigned int flags; /* CFG_PARSE_* */
} cfg_parseopts;

/* When every error was one the parser recovered from inside a statement (a
 * clause it skipped: unknown, of a later version, misplaced, or with a bad
 * value, whose loss no other part of the configuration notices), the parse
 * still fails but *treep is set to the tree of what parsed, so that it can
 * be checked too; the caller destroys it. No tree when a statement failed
 * as a whole, or a definition or a clause that the checks require was lost.
 * An include that could not be read is recovered too: what it held is
 * unknown, so the map it stands in says so (cfg_map_unread), and a check
 * reports nothing as missing or undefined that the file may have held; a
 * map that lost a clause says so too (cfg_map_incomplete). */
#define CFG_PARSE_PARTIAL 0x1u
/* The file given must be a regular file too, as every include must be: a
 * named pipe, a device or a directory is refused without being waited on or
 * read (a language server whose own input is /dev/stdin). Without it the
 * file given may be a pipe (`<(command)`), read to its end. */
#define CFG_PARSE_REGULAR 0x2u

/* Parses a whole configuration file (with its includes). Every problem is
 * reported through lctx with its file and line; the parser goes on past
 * errors where it can. RESULT_SUCCESS with *treep set when the text parsed
 * without errors; otherwise a failure code and *treep left null (or, with
 * CFG_PARSE_PARTIAL, set to the tree of what parsed). 'filename' is the name
 * objects carry; opts may be null. */
ORU_EXPORT oru_result cfg_parse_file(const char *filename, const cfg_parseopts *opts, oru_log *lctx,
                                     oru_mem *mctx, cfg_obj **treep);
/* The same over a text in memory (it need not be NUL-terminated); objects
 * carry 'filename' (may be null: then they carry no file name). */
ORU_EXPORT oru_result cfg_parse_buffer(const char *text, size_t length, const char *filename,
                                       const cfg_parseopts *opts, oru_log *lctx, oru_mem *mctx,
                                       cfg_obj **treep);
/* Where the parser takes the texts of files from, in place of the disk: an
 * editor's unsaved buffers. Called for the top file and for every include,
 * with the path the parser would open (under the root when one is given).
 * Returns 0 with *textp and *lengthp set to a text, which the parser copies
 * before the call returns (it need not be NUL-terminated); CFG_READ_FROMDISK
 * to read the file from disk as usual; or an errno value, reported as the
 * reason the file could not be opened. */
#define CFG_READ_FROMDISK (-1)
/* What a reader returns when the path names something other than a regular
 * file; the parser reports it as such. cfg_file_open returns it too. */
#define CFG_READ_NOTREGULAR (-2)
typedef int (*cfg_readfn)(void *closure, const char *path, const char **textp, size_t *lengthp);
/* cfg_parse_file, with the texts of files asked of 'reader' first (a null
 * reader reads every file from disk). */
ORU_EXPORT oru_result cfg_parse_file_reader(const char *filename, const cfg_parseopts *opts,
                                            cfg_readfn reader, void *closure, oru_log *lctx,
                                            oru_mem *mctx, cfg_obj **treep);
/* Parsing on the caller's threads. The library starts no thread of its own;
 * a caller that has threads may lend them, and a long text is then parsed in
 * pieces at once: it is cut after top-level statements (where a ';' outside
 * every brace, string and comment ends a line), each piece is parsed on its
 * own into a part of the tree (an include where it stands), and the pieces
 * are joined in the order of the text. The tree, every message and their
 * order, and the result are those of the parse on one thread: what depends
 * on the statements before (a statement defined twice, too many errors) is
 * decided as the pieces are joined, and a text that cannot be cut so that
 * its pieces parse as they would in place is parsed whole. While the pieces
 * are parsed, the reader of cfg_parse_file_tasks is called from the tasks,
 * never from two at once; memory still comes from the memory context,
 * which is used from the tasks at once. */
typedef void (*cfg_taskfn)(void *arg, unsigned int task);
/* Runs task(arg, 0) .. task(arg, count - 1), each exactly once, in any
 * order and as many at once as it likes (on the calling thread alone is
 * fine), and returns when every one has returned. */
typedef void (*cfg_runtasksfn)(void *closure, unsigned int count, cfg_taskfn task, void *arg);
typedef struct cfg_tasks {
	cfg_runtasksfn run;
	void *closure;
	/* How many tasks may run at once; below 2 the text is parsed whole. */
	unsigned int threads;
	/* The least bytes of text a piece holds; 0 for the parser's own
	 * measure, which parses a text under CFG_PIECES_FROM bytes whole. */
	size_t piece_bytes;
} cfg_tasks;
#define CFG_PIECES_FROM ((size_t)1 << 20)

/* cfg_parse_file_reader and cfg_parse_buffer with the top file's text parsed
 * in pieces on the caller's tasks (a null 'tasks': on the calling thread). */
ORU_EXPORT oru_result cfg_parse_file_tasks(const char *filename, const cfg_parseopts *opts,
                                           cfg_readfn reader, void *closure, const cfg_tasks *tasks,
                                           oru_log *lctx, oru_mem *mctx, cfg_obj **treep);
ORU_EXPORT oru_result cfg_parse_buffer_tasks(const char *text, size_t length, const char *filename,
                                             const cfg_parseopts *opts, const cfg_tasks *tasks,
                                             oru_log *lctx, oru_mem *mctx, cfg_obj **treep);
/* Releases a whole tree; *treep becomes null. */
ORU_EXPORT void cfg_obj_destroy(cfg_obj **treep);

/* ---- files ------------------------------------------------------------ */

/* Only a regular file: anything else is refused without waiting on it. */
#define CFG_FILE_REGULAR 0x1u
/* Opens a file that a configuration names for reading, as the parser opens
 * it (close-on-exec, never as a controlling terminal). When 'root' is
 * neither null nor empty and 'path' is absolute, the path is resolved as
 * for a process whose root directory 'root' is: '..' at the root stays
 * there, and symbolic links, absolute ones too, are resolved inside it; a
 * path ending in '/' names a directory. Where the system offers no such way
 * to open, the path is walked one step at a time with the same result.
 * With CFG_FILE_REGULAR (flags), anything but a regular file gives
 * CFG_READ_NOTREGULAR; it is opened without waiting (a named pipe without a
 * writer), and the descriptor then blocks as usual. Returns 0 with *fdp set
 * to the descriptor, which the caller closes; else an errno value or
 * CFG_READ_NOTREGULAR, *fdp -1. */
ORU_EXPORT int cfg_file_open(const char *root, const char *path, unsigned int flags, int *fdp);

/* ---- printing --------------------------------------------------------- */

/* Print every key secret as "****". */
#define CFG_PRINTER_XKEY 0x1u
/* Print everything on one line (blocks and lists too). */
#define CFG_PRINTER_ONELINE 0x2u

typedef void (*cfg_printfn)(void *closure, const char *text, size_t length);
/* Writes the tree as canonical text that parses back to the same tree. */
ORU_EXPORT void cfg_print(const cfg_obj *obj, unsigned int flags, cfg_printfn fn, void *closure);

/* ---- accessors -------------------------------------------------------- */

/* RESULT_SUCCESS and *obj set when the clause is present; else
 * RESULT_NOTFOUND and *obj untouched. */
ORU_EXPORT oru_result cfg_map_get(const cfg_obj *map, const char *name, const cfg_obj **obj);
/* The clauses of a map in the order of their first appearance: how many
 * (0 when 'map' is not a map), and the i-th one's value with the name
 * cfg_map_get knows it by in *name when name is not null (null when 'map' is
 * not a map or i is past the end, *name then untouched). */
ORU_EXPORT unsigned int cfg_map_count(const cfg_obj *map);
ORU_EXPORT const cfg_obj *cfg_map_clause(const cfg_obj *map, unsigned int i, const char **name);
/* The map's own name (a string or a network prefix), or null. */
ORU_EXPORT const cfg_obj *cfg_map_getname(const cfg_obj *map);
/* True when an include among the map's clauses (for the whole configuration:
 * at its top level) could not be read, so that any clause may be missing
 * from it, a definition too: only a tree given despite errors
 * (CFG_PARSE_PARTIAL) has such a map. */
ORU_EXPORT bool cfg_map_unread(const cfg_obj *map);
/* True when clauses may be missing from the map: an include among them
 * could not be read, or a clause was lost to a parse error. A lost clause is
 * one whose loss leaves a tree (never a definition, never a clause the
 * parser knows the checks require), but a check that reports the absence of
 * another setting of the map asks this rather than cfg_map_unread. */
ORU_EXPORT bool cfg_map_incomplete(const cfg_obj *map);
/* The field's object; an omitted optional field is a void object. Null only
 * when 'tuple' is not a tuple or has no such field. */
ORU_EXPORT const cfg_obj *cfg_tuple_get(const cfg_obj *tuple, const char *name);

/* First element; null for an empty list, a null list or a non-list. */
ORU_EXPORT const cfg_listelt *cfg_list_first(const cfg_obj *list);
ORU_EXPORT const cfg_listelt *cfg_list_next(const cfg_listelt *elt);
ORU_EXPORT const cfg_obj *cfg_listelt_value(const cfg_listelt *elt);
ORU_EXPORT unsigned int cfg_list_length(const cfg_obj *list);

ORU_EXPORT bool cfg_obj_ismap(const cfg_obj *obj);
ORU_EXPORT bool cfg_obj_istuple(const cfg_obj *obj);
ORU_EXPORT bool cfg_obj_islist(const cfg_obj *obj);
ORU_EXPORT bool cfg_obj_isstring(const cfg_obj *obj);
ORU_EXPORT bool cfg_obj_isuint32(const cfg_obj *obj);
ORU_EXPORT bool cfg_obj_isuint64(const cfg_obj *obj);
ORU_EXPORT bool cfg_obj_isboolean(const cfg_obj *obj);
ORU_EXPORT bool cfg_obj_issockaddr(const cfg_obj *obj);
ORU_EXPORT bool cfg_obj_isnetprefix(const cfg_obj *obj);
ORU_EXPORT bool cfg_obj_isvoid(const cfg_obj *obj);

/* Values. For an object of another kind: "" / 0 / false / a zeroed address. */
ORU_EXPORT const char *cfg_obj_asstring(const cfg_obj *obj);
ORU_EXPORT uint32_t cfg_obj_asuint32(const cfg_obj *obj);
ORU_EXPORT uint64_t cfg_obj_asuint64(const cfg_obj *obj);
ORU_EXPORT bool cfg_obj_asboolean(const cfg_obj *obj);
ORU_EXPORT const oru_sockaddr *cfg_obj_assockaddr(const cfg_obj *obj);
/* The prefix length is never longer than the family's address. */
ORU_EXPORT void cfg_obj_asnetprefix(const cfg_obj *obj, oru_netaddr *netaddr,
                                    unsigned int *prefixlen);

/* Origin: file name as given (may be null), 1-based line and column (0 when
 * unknown; an object that starts more than 262143 bytes into its line has
 * no column). */
ORU_EXPORT const char *cfg_obj_file(const cfg_obj *obj);
ORU_EXPORT unsigned int cfg_obj_line(const cfg_obj *obj);
ORU_EXPORT unsigned int cfg_obj_column(const cfg_obj *obj);

/* One message from fmt, tagged with obj's file, line and column (none when
 * obj is null), through lctx. */
ORU_EXPORT void cfg_obj_log(const cfg_obj *obj, oru_log *lctx, int level, const char *fmt, ...)
    ORU_PRINTF(4, 5);

ORU_END_DECLS

#endif
