/* Fatal reports: one line on standard error, then the process stops. */
#include <cstdio>
#include <cstdlib>

#include <oru/assertions.h>

namespace {

// Indexed by the numeric value of oru_assertiontype, so the order of these words decides what each
// report prints.
constexpr const char *assertion_kinds[] = {"REQUIRE", "ENSURE", "INSIST", "INVARIANT"};

// The cast to unsigned lets one comparison catch every value outside the table, since a negative
// one becomes very large; such a type prints as "ASSERTION".
const char *kind_text(oru_assertiontype type) {
	unsigned int i = static_cast<unsigned int>(type);
	return i < sizeof(assertion_kinds) / sizeof(assertion_kinds[0]) ? assertion_kinds[i]
	                                                                : "ASSERTION";
}

const char *or_unknown(const char *text) {
	return text != nullptr ? text : "<unknown>";
}

} // namespace

extern "C" void oru_assertion_failed(const char *file, int line, oru_assertiontype type,
                                     const char *cond) {
	std::fprintf(stderr, "%s:%d: %s(%s) failed\n", or_unknown(file), line, kind_text(type),
	             or_unknown(cond));
	// abort need not flush open streams, so the line is pushed out first.
	std::fflush(stderr);
	std::abort();
}

extern "C" void oru_error_runtimecheck(const char *file, int line, const char *cond) {
	std::fprintf(stderr, "%s:%d: fatal error: RUNTIME_CHECK(%s) failed\n", or_unknown(file),
	             line, or_unknown(cond));
	std::fflush(stderr);
	std::abort();
}
