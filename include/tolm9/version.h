/* Version of the library. */
#ifndef TOLM9_VERSION_H
#define TOLM9_VERSION_H 1

#include <oru/export.h>

ORU_BEGIN_DECLS

ORU_EXPORT extern const char tolm9_version[];
/* Declarations only: callers read the values from the library they link with, not from this
   header. */
ORU_EXPORT extern const unsigned int tolm9_libinterface;
ORU_EXPORT extern const unsigned int tolm9_librevision;
ORU_EXPORT extern const unsigned int tolm9_libage;

ORU_END_DECLS

#endif
