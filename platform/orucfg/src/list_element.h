/*
 * Element i of a list at once, for the checks inside the library that index
 * long lists by position (not part of the installed interface).
 */
#ifndef ORUCFG_LIST_ELEMENT_H
#define ORUCFG_LIST_ELEMENT_H 1

#include <orucfg/cfg.h>

namespace orucfg {

/* Element i (from 0) of a list; null when i is past its end or 'list' is not
 * a list. */
const cfg_obj *list_element(const cfg_obj *list, unsigned int i);

} // namespace orucfg

#endif
