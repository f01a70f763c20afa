/* Fatal run-time checks: report file, line, kind and condition, then abort. */
#ifndef ORU_ASSERTIONS_H
#define ORU_ASSERTIONS_H 1

#include <oru/export.h>

ORU_BEGIN_DECLS

typedef enum {
	oru_assertiontype_require = 0,
	oru_assertiontype_ensure = 1,
	oru_assertiontype_insist = 2,
	oru_assertiontype_invariant = 3
} oru_assertiontype;

/* Writes "FILE:LINE: KIND(COND) failed" to standard error and aborts. */
ORU_NORETURN void oru_assertion_failed(const char *file, int line, oru_assertiontype type,
                                       const char *cond);
/* Writes "FILE:LINE: fatal error: RUNTIME_CHECK(COND) failed" and aborts. */
ORU_NORETURN void oru_error_runtimecheck(const char *file, int line, const char *cond);

ORU_END_DECLS

#endif
