/* The shared library is the static layers linked whole; this unit only gives
 * the linker a source of its own. */
typedef int libtolm9_translation_unit_is_not_empty;
