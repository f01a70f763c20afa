// The exported version data of the library.
#include <tolm9/version.h>

extern "C" {
const char tolm9_version[] = "9.9.0";
const unsigned int tolm9_libinterface = 90;
const unsigned int tolm9_librevision = 2;
const unsigned int tolm9_libage = 0;
}
