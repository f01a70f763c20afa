/*
 * Checking one zone file: the master-file text of a zone, read the way the
 * server reads it when it loads the zone. Every problem is reported through
 * the log context against the file and line at fault; the result says
 * whether the server would load the zone. The function does no input or
 * output of its own: the caller gives the text, and the texts of the files
 * its $INCLUDE lines name come from the caller's reader.
 */
#ifndef TOLM9_ZONE_H
#define TOLM9_ZONE_H 1

#include <stddef.h>

#include <oru/export.h>
#include <oru/log.h>
#include <oru/mem.h>
#include <oru/result.h>

ORU_BEGIN_DECLS

/* Where the texts of $INCLUDE files come from. 'path' is the file name as
 * the $INCLUDE line gives it (the reader resolves relative names; under a
 * root it keeps them inside). Returns 0 with *textp and *lengthp set to the
 * text, which stays valid until tolm9_check_zonefile returns (it need not be
 * NUL-terminated); else an errno value, reported at the $INCLUDE line as the
 * reason the file could not be read. A null reader: every $INCLUDE fails
 * with ENOENT. */
typedef int (*tolm9_zone_readfn)(void *closure, const char *path, const char **textp,
                                 size_t *lengthp);

/* Checks one zone file's text for a zone of the given origin (a domain name
 * in text form, e.g. "example.com" or "example.com.") and class mnemonic
 * ("IN"; null means IN). Every problem goes to logctx against 'filename'
 * (or, for $INCLUDEd text, the name the $INCLUDE line gives) and the line
 * (and column where known); every allocation from mctx. RESULT_SUCCESS when
 * the server would load the zone (warnings allowed), else a failure code.
 * No I/O, no threads. For the root zone ("."), a file without SOA is taken
 * as the root hints of a hint zone, which need none. */
ORU_EXPORT oru_result tolm9_check_zonefile(const char *text, size_t length, const char *filename,
                                           const char *origin, const char *rdclass,
                                           tolm9_zone_readfn reader, void *closure, oru_log *logctx,
                                           oru_mem *mctx);

ORU_END_DECLS

#endif
