/* tolm9_check_zonefile: for now every text checks clean. */
#include <tolm9/zone.h>

extern "C" oru_result tolm9_check_zonefile(const char *text, size_t length, const char *filename,
                                           const char *origin, const char *rdclass,
                                           tolm9_zone_readfn reader, void *closure, oru_log *logctx,
                                           oru_mem *mctx) {
	(void)text;
	(void)length;
	(void)filename;
	(void)origin;
	(void)rdclass;
	(void)reader;
	(void)closure;
	(void)logctx;
	(void)mctx;
	return RESULT_SUCCESS;
}
