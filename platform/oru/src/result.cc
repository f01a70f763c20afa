/* Result codes to their texts: one table row per code. */
#include <oru/result.h>

namespace {

// Turns a result code into fixed English text by scanning a table of pairs from the top until a
// code matches. The texts are string literals, so a returned pointer stays valid for the life of
// the process and is not the caller's to free.
struct result_text {
	oru_result code;
	const char *text;
};

// Matching goes by the code field, not by position, so rows may stand in any order.
constexpr result_text result_texts[] = {
    {RESULT_SUCCESS, "success"},
    {RESULT_NOMEMORY, "out of memory"},
    {RESULT_IOERROR, "I/O error"},
    {RESULT_FILENOTFOUND, "file not found"},
    {RESULT_NOPERM, "permission denied"},
    {RESULT_INVALIDFILE, "invalid file"},
    {RESULT_UNEXPECTEDEND, "unexpected end of input"},
    {RESULT_UNEXPECTEDTOKEN, "unexpected token"},
    {RESULT_BADNUMBER, "bad number"},
    {RESULT_BADBASE64, "bad base64 encoding"},
    {RESULT_BADESCAPE, "bad escape"},
    {RESULT_EMPTYLABEL, "empty label"},
    {RESULT_LABELTOOLONG, "label too long"},
    {RESULT_NAMETOOLONG, "name too long"},
    {RESULT_BADDOTTEDQUAD, "bad dotted quad"},
    {RESULT_BADADDRESSFORM, "bad address form"},
    {RESULT_SYNTAX, "syntax error"},
    {RESULT_TOODEEP, "nested too deeply"},
    {RESULT_EXISTS, "exists"},
    {RESULT_NOSPACE, "ran out of space"},
    {RESULT_CYCLE, "cycle detected"},
    {RESULT_BADNETADDR, "bad network address"},
    {RESULT_NOTIMPLEMENTED, "not implemented"},
    {RESULT_NOTFOUND, "not found"},
    {RESULT_UNKNOWN, "unknown"},
    {RESULT_FAILURE, "failure"},
    {RESULT_BADSCOPE, "bad scope"},
    {RESULT_RANGE, "out of range"},
    {RESULT_FAMILYUNAVAILABLE, "address family not available"},
};

} // namespace

extern "C" const char *oru_result_totext(oru_result result) {
	for (const result_text &row : result_texts) {
		if (row.code == result) return row.text;
	}
	// A code without a row ends here, so the caller still gets a printable string, never null.
	return "unknown result code";
}
