// Shared by the benchmarks: configuration texts built in memory (the same
// shapes bench/gen writes), and the memory and log contexts a parse or a
// check needs, with a sink that only counts messages.
#pragma once

#include <cstddef>
#include <string>

#include <oru/log.h>
#include <oru/mem.h>
#include <orucfg/cfg.h>

namespace tolm9bench {

enum class Variant { master, views, slaves, servers, acls };

// The configuration text of 'count' zones (or server / acl statements).
std::string config_text(Variant variant, std::size_t count);

// A memory context and a log context whose sink counts errors and warnings
// and keeps the first error, so a benchmark can refuse a text that fails.
class Contexts {
      public:
	Contexts();
	~Contexts();
	Contexts(const Contexts &) = delete;
	Contexts &operator=(const Contexts &) = delete;

	oru_mem *mem() const { return mem_; }
	oru_log *log() const { return log_; }
	std::size_t errors = 0;
	std::size_t warnings = 0;
	std::string first_error;

      private:
	static void sink(void *arg, const oru_logrecord *record);
	oru_mem *mem_ = nullptr;
	oru_log *log_ = nullptr;
};

// Parses 'text' (file name "bench.conf"); null when the parse failed.
cfg_obj *parse(const std::string &text, Contexts &contexts);

} // namespace tolm9bench
