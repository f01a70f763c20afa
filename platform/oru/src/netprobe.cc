/*
 * Address-family probes. IPv4 is usable when a datagram socket of the family
 * can be made. IPv6 is usable when a datagram socket can be made and bound to
 * the loopback address ::1: a kernel with IPv6 compiled in but switched off
 * (no addresses) still creates the socket, but cannot bind it. Each probe
 * runs once per process; a test override takes precedence.
 */
#include <atomic>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

#include <oru/net_internal.h>

namespace {

std::atomic<int> ipv4_override{-1};
std::atomic<int> ipv6_override{-1};

bool probe_ipv4() {
	int fd = socket(AF_INET, SOCK_DGRAM, 0);
	if (fd < 0) return false;
	close(fd);
	return true;
}

bool probe_ipv6() {
	int fd = socket(AF_INET6, SOCK_DGRAM, 0);
	if (fd < 0) return false;
	struct sockaddr_in6 sin6;
	std::memset(&sin6, 0, sizeof(sin6));
	sin6.sin6_family = AF_INET6;
	sin6.sin6_addr = in6addr_loopback;
	bool usable = bind(fd, reinterpret_cast<struct sockaddr *>(&sin6), sizeof(sin6)) == 0;
	close(fd);
	return usable;
}

oru_result answer(const std::atomic<int> &override_value, std::once_flag &once, bool &probed,
                  bool (*probe)()) {
	int forced = override_value.load();
	if (forced >= 0) return forced != 0 ? RESULT_SUCCESS : RESULT_NOTFOUND;
	std::call_once(once, [&] { probed = probe(); });
	return probed ? RESULT_SUCCESS : RESULT_NOTFOUND;
}

std::once_flag ipv4_once;
std::once_flag ipv6_once;
bool ipv4_usable = false;
bool ipv6_usable = false;

} // namespace

extern "C" oru_result oru_net_probeipv4(void) {
	return answer(ipv4_override, ipv4_once, ipv4_usable, probe_ipv4);
}

extern "C" oru_result oru_net_probeipv6(void) {
	return answer(ipv6_override, ipv6_once, ipv6_usable, probe_ipv6);
}

extern "C" void oru_net_setprobes(int ipv4_usable_value, int ipv6_usable_value) {
	ipv4_override.store(ipv4_usable_value < 0 ? -1 : ipv4_usable_value != 0);
	ipv6_override.store(ipv6_usable_value < 0 ? -1 : ipv6_usable_value != 0);
}
