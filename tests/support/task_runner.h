// The caller's tasks for a parse in pieces (cfg_tasks): 'threads' threads
// that take the next task in turn, or (threads 0) every task in order on the
// calling thread. 'runs' counts the calls.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include <orucfg/cfg.h>

namespace tolm9test {

struct task_runner {
	unsigned threads = 4;
	unsigned runs = 0;
	static void run(void *closure, unsigned int count, cfg_taskfn task, void *arg) {
		auto *self = static_cast<task_runner *>(closure);
		self->runs++;
		if (self->threads == 0) {
			for (unsigned i = 0; i < count; i++)
				task(arg, i);
			return;
		}
		std::atomic<unsigned> next{0};
		auto work = [&] {
			for (unsigned i = next++; i < count; i = next++)
				task(arg, i);
		};
		std::vector<std::thread> pool;
		for (unsigned t = 1; t < self->threads; t++)
			pool.emplace_back(work);
		work();
		for (std::thread &t : pool)
			t.join();
	}
};

} // namespace tolm9test
