// pending: aclgai. Temporary definition so the library links; the owner
// deletes this file when the real one lands.
#include <tolm9/getaddresses.h>

extern "C" oru_result tolm9_getaddresses(const char *, in_port_t, oru_sockaddr *, int, int *) {
	return RESULT_NOTIMPLEMENTED;
}
