/* Everything a caller of the library needs: parse, check, version, zone files. */
#ifndef TOLM9_TOLM9_H
#define TOLM9_TOLM9_H 1

#include <oru/log.h>
#include <oru/mem.h>
#include <oru/result.h>
#include <orucfg/cfg.h>
#include <orucfg/script.h>
#include <tolm9/check.h>
#include <tolm9/getaddresses.h>
#include <tolm9/version.h>
#include <tolm9/zone.h>

#endif
