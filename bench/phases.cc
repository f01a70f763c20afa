// tolm9-bench-phases FILE: times the phases of one check separately -- read
// the file into memory, parse it from memory, check the tree, release the
// tree -- and prints one line of key=value pairs for bench/run. With -n R
// the cycle runs R times and each phase reports its median.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <oru/log.h>
#include <oru/mem.h>
#include <orucfg/cfg.h>
#include <tolm9/check.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
	return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Counts {
	std::size_t errors = 0;
	std::size_t warnings = 0;
};

// Counts messages; the first few errors go to stderr so a failing
// configuration is visible, the rest only count.
void sink(void *arg, const oru_logrecord *record) {
	auto *counts = static_cast<Counts *>(arg);
	if (record->level == LEVEL_WARNING) {
		counts->warnings++;
		return;
	}
	if (record->level <= LEVEL_ERROR && counts->errors++ < 5)
		std::fprintf(stderr, "%s:%u: %s\n", record->file ? record->file : "?", record->line,
		             record->text);
}

// The file's bytes, read at once into a buffer of the file's size (left
// uninitialised: the read fills it), as a checker would read it.
struct Text {
	std::unique_ptr<char[]> bytes;
	std::size_t size = 0;
};

bool read_file(const char *path, Text &text) {
	int fd = open(path, O_RDONLY);
	if (fd < 0) return false;
	struct stat st;
	bool ok = fstat(fd, &st) == 0;
	if (ok) {
		auto size = static_cast<std::size_t>(st.st_size);
		text.bytes = std::make_unique_for_overwrite<char[]>(size);
		while (text.size < size) {
			ssize_t n = read(fd, text.bytes.get() + text.size, size - text.size);
			if (n <= 0) break;
			text.size += static_cast<std::size_t>(n);
		}
		ok = text.size == size;
	}
	close(fd);
	return ok;
}

struct Cycle {
	double read = 0, parse = 0, check = 0, free = 0;
	oru_result parse_result = 0, check_result = 0;
	std::size_t bytes = 0, tree_bytes = 0, parse_allocs = 0, check_allocs = 0;
	Counts counts;
};

bool run_cycle(const char *path, Cycle &c) {
	oru_mem *mem = nullptr;
	oru_log *log = nullptr;
	if (oru_mem_create(&mem) != RESULT_SUCCESS || oru_log_create(mem, &log) != RESULT_SUCCESS)
		return false;
	oru_log_setsink(log, sink, &c.counts);

	auto start = Clock::now();
	Text text;
	if (!read_file(path, text)) {
		std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
		return false;
	}
	c.read = seconds_since(start);
	c.bytes = text.size;

	std::size_t allocs = oru_mem_allocations(mem);
	std::size_t inuse = oru_mem_inuse(mem);
	cfg_obj *tree = nullptr;
	start = Clock::now();
	c.parse_result =
	    cfg_parse_buffer(text.bytes.get(), text.size, path, nullptr, log, mem, &tree);
	c.parse = seconds_since(start);
	c.parse_allocs = oru_mem_allocations(mem) - allocs;
	c.tree_bytes = oru_mem_inuse(mem) - inuse;
	text.bytes.reset(); // the tree holds its own copies, as after cfg_parse_file

	if (tree != nullptr) {
		allocs = oru_mem_allocations(mem);
		start = Clock::now();
		c.check_result = tolm9_check_morvaconf(tree, log, mem);
		c.check = seconds_since(start);
		c.check_allocs = oru_mem_allocations(mem) - allocs;

		start = Clock::now();
		cfg_obj_destroy(&tree);
		c.free = seconds_since(start);
	}
	oru_log_destroy(&log);
	oru_mem_destroy(&mem);
	return true;
}

double median(std::vector<double> v) {
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

int usage() {
	std::fprintf(stderr, "usage: tolm9-bench-phases [-n RUNS] FILE\n");
	return 2;
}

} // namespace

int main(int argc, char **argv) {
	int runs = 1;
	int arg = 1;
	if (arg + 1 < argc && std::strcmp(argv[arg], "-n") == 0) {
		runs = std::atoi(argv[arg + 1]);
		arg += 2;
	}
	if (arg + 1 != argc || runs < 1) return usage();
	const char *path = argv[arg];

	std::vector<double> read, parse, check, free;
	Cycle c;
	for (int i = 0; i < runs; i++) {
		c = Cycle{};
		if (!run_cycle(path, c)) return 1;
		read.push_back(c.read);
		parse.push_back(c.parse);
		check.push_back(c.check);
		free.push_back(c.free);
	}
	struct rusage usage;
	getrusage(RUSAGE_SELF, &usage);
	double r = median(read), p = median(parse), k = median(check), f = median(free);
	std::printf("phases file=%s bytes=%zu runs=%d read=%.6f parse=%.6f check=%.6f free=%.6f "
	            "total=%.6f parse_result=%u check_result=%u errors=%zu warnings=%zu "
	            "tree_bytes=%zu parse_allocs=%zu check_allocs=%zu peak_kb=%ld\n",
	            path, c.bytes, runs, r, p, k, f, r + p + k + f, c.parse_result, c.check_result,
	            c.counts.errors, c.counts.warnings, c.tree_bytes, c.parse_allocs,
	            c.check_allocs, usage.ru_maxrss);
	return c.parse_result == RESULT_SUCCESS && c.check_result == RESULT_SUCCESS ? 0 : 1;
}
