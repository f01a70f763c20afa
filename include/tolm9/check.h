/*
 * Checking a parsed configuration. Every problem is reported through the log
 * context against the object at fault, so each message carries that object's
 * file and line; the result says whether the configuration is usable.
 */
#ifndef TOLM9_CHECK_H
#define TOLM9_CHECK_H 1

#include <oru/export.h>
#include <oru/log.h>
#include <oru/mem.h>
#include <oru/result.h>
#include <orucfg/cfg.h>

ORU_BEGIN_DECLS

/* Checks a whole configuration tree. RESULT_SUCCESS when nothing failed
 * (warnings allowed), else the code of the last failing step. */
ORU_EXPORT oru_result tolm9_check_morvaconf(const cfg_obj *config, oru_log *logctx, oru_mem *mctx);

/* Checks one key statement: algorithm and secret. */
ORU_EXPORT oru_result tolm9_check_key(const cfg_obj *key, oru_log *logctx);

ORU_END_DECLS

#endif
