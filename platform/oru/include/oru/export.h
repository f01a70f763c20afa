/* Symbol visibility: everything is hidden unless marked ORU_EXPORT. */
#ifndef ORU_EXPORT_H
#define ORU_EXPORT_H 1

#if defined(__GNUC__)
#define ORU_EXPORT __attribute__((visibility("default")))
#define ORU_NORETURN __attribute__((noreturn))
/* Both arguments are parameter positions counted from 1, so the compiler can check calls against
   the format. */
#define ORU_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define ORU_EXPORT
#define ORU_NORETURN
#define ORU_PRINTF(fmt, args)
#endif

#ifdef __cplusplus
/* Opens a brace that ORU_END_DECLS must close. */
#define ORU_BEGIN_DECLS extern "C" {
#define ORU_END_DECLS }
#else
#define ORU_BEGIN_DECLS
#define ORU_END_DECLS
#endif

#endif
