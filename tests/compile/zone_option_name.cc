/*
 * Compiled by compile_names.cmake with ZONE_OPTION_NAME set to a zone
 * clause of the grammar (it must compile) and to names that are not (it
 * must not).
 */
#include "check/zone_options.h"

constexpr zone_option row{ZONE_OPTION_NAME, ZTYPE_MASTER};
static_assert(row.allowed == ZTYPE_MASTER);
