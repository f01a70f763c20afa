// A small pool of threads for work the command splits into independent
// tasks (the zone files of a configuration): each thread takes the next task
// by an atomic index until none is left. Tasks keep their results apart, so
// the output does not depend on the number of threads or on their timing.
#pragma once

#include <cstddef>
#include <functional>

namespace checkconf {

// The number of processors this process may run on (its affinity mask), at
// least 1: the default of -j.
unsigned available_processors();

// Runs task(0) .. task(count - 1) on at most 'threads' threads (the calling
// thread is one of them) and returns once all have run. With 'threads' 1, or
// when no thread can be started, every task runs on the calling thread, in
// order. 'task' must not throw.
void run_tasks(size_t count, unsigned threads, const std::function<void(size_t)> &task);

} // namespace checkconf
