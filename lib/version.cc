// The exported version data of the library.
#include <tolm9/version.h>

extern "C" {
ORU_EXPORT const char tolm9_version[] = "9.9.0";
ORU_EXPORT const unsigned int tolm9_libinterface = 90;
ORU_EXPORT const unsigned int tolm9_librevision = 2;
ORU_EXPORT const unsigned int tolm9_libage = 0;
}
