// The command's worker pool (workers.h).
#include "workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace checkconf {

unsigned available_processors() {
	cpu_set_t set;
	CPU_ZERO(&set);
	// This can fail where the system has more processors than cpu_set_t holds;
	// hardware_concurrency may then answer 0 for unknown, hence the floor of 1.
	if (sched_getaffinity(0, sizeof set, &set) == 0) {
		int count = CPU_COUNT(&set);
		if (count > 0) return static_cast<unsigned>(count);
	}
	unsigned count = std::thread::hardware_concurrency();
	return count > 0 ? count : 1;
}

void run_tasks(size_t count, unsigned threads, const std::function<void(size_t)> &task) {
	// Relaxed order is enough: fetch_add hands out each index once, and the joins below make the
	// tasks' writes visible to the caller.
	std::atomic<size_t> next{0};
	auto work = [&next, count, &task] {
		for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
		     i = next.fetch_add(1, std::memory_order_relaxed))
			task(i);
	};
	size_t wanted = std::min<size_t>(threads, count);
	std::vector<std::thread> pool;
	if (wanted > 1) {
		try {
			pool.reserve(wanted - 1);
			while (pool.size() < wanted - 1)
				pool.emplace_back(work);
		} catch (const std::system_error &) {
			// No more threads to be had: those started and this one do
			// the work.
		} catch (const std::bad_alloc &) {
		}
	}
	work();
	// The threads refer to this call's locals, so none may outlive it.
	for (std::thread &t : pool)
		t.join();
}

} // namespace checkconf
