// tolm9-bench-zonefile [-n R] [-o ORIGIN] FILE: times tolm9_check_zonefile alone
// on one zone file read into memory, its $INCLUDE files read from FILE's
// directory, and prints one line of key=value pairs for bench/run: the
// median seconds of R checks, microseconds a record, MB/s, the records
// (lines that are not blank, comments or directives), the result and the
// messages. The origin is FILE's name without ".zone" unless -o gives
// one. Peak memory is the process's (bench/run runs it under
// /usr/bin/time -v), so it counts the text as a command would hold it.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <oru/log.h>
#include <oru/mem.h>
#include <tolm9/zone.h>

namespace {

struct Counts {
	std::size_t errors = 0;
	std::size_t warnings = 0;
};

void sink(void *arg, const oru_logrecord *record) {
	auto *counts = static_cast<Counts *>(arg);
	if (record->level == LEVEL_WARNING) counts->warnings++;
	if (record->level <= LEVEL_ERROR && counts->errors++ < 5)
		std::fprintf(stderr, "%s:%u: %s\n", record->file ? record->file : "?", record->line,
		             record->text);
}

bool read_file(const std::string &path, std::string &text) {
	FILE *f = std::fopen(path.c_str(), "rb");
	if (f == nullptr) return false;
	std::fseek(f, 0, SEEK_END);
	long size = std::ftell(f);
	std::fseek(f, 0, SEEK_SET);
	text.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
	bool ok = std::fread(text.data(), 1, text.size(), f) == text.size();
	std::fclose(f);
	return ok;
}

struct Includes {
	std::string directory;
	std::vector<std::string> texts;
};

int read_include(void *closure, const char *path, const char **textp, size_t *lengthp) {
	auto *includes = static_cast<Includes *>(closure);
	std::string full = path[0] == '/' ? path : includes->directory + path;
	includes->texts.emplace_back();
	if (!read_file(full, includes->texts.back())) return errno != 0 ? errno : EIO;
	*textp = includes->texts.back().data();
	*lengthp = includes->texts.back().size();
	return 0;
}

std::size_t count_records(const std::string &text) {
	std::size_t records = 0;
	for (std::size_t at = 0; at < text.size();) {
		std::size_t end = text.find('\n', at);
		if (end == std::string::npos) end = text.size();
		char c = text[at];
		if (end > at && c != '$' && c != ';' && c != ' ' && c != '\t') records++;
		at = end + 1;
	}
	return records;
}

} // namespace

int main(int argc, char **argv) {
	int runs = 1;
	const char *origin = nullptr;
	int arg = 1;
	for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
		if (std::strcmp(argv[arg], "-n") == 0)
			runs = std::max(1, std::atoi(argv[arg + 1]));
		else if (std::strcmp(argv[arg], "-o") == 0)
			origin = argv[arg + 1];
		else
			break;
	}
	if (argc - arg != 1) {
		std::fprintf(stderr, "usage: %s [-n RUNS] [-o ORIGIN] FILE\n", argv[0]);
		return 2;
	}
	std::string path = argv[arg], text;
	std::string base =
	    path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
	if (base.size() > 5 && base.compare(base.size() - 5, 5, ".zone") == 0)
		base.resize(base.size() - 5);
	if (origin == nullptr) origin = base.c_str();
	if (!read_file(path, text)) {
		std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
		return 1;
	}
	Includes includes;
	std::size_t slash = path.rfind('/');
	includes.directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
	std::size_t records = count_records(text);

	std::vector<double> times;
	oru_result result = RESULT_SUCCESS;
	Counts counts;
	for (int i = 0; i < runs; i++) {
		oru_mem *mctx = nullptr;
		oru_log *lctx = nullptr;
		if (oru_mem_create(&mctx) != RESULT_SUCCESS ||
		    oru_log_create(mctx, &lctx) != RESULT_SUCCESS)
			return 1;
		counts = Counts{};
		oru_log_setsink(lctx, sink, &counts);
		includes.texts.clear();
		auto start = std::chrono::steady_clock::now();
		result = tolm9_check_zonefile(text.data(), text.size(), path.c_str(), origin, "IN",
		                              read_include, &includes, lctx, mctx);
		times.push_back(
		    std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
		        .count());
		oru_log_destroy(&lctx);
		oru_mem_destroy(&mctx);
	}
	std::sort(times.begin(), times.end());
	double seconds = times[times.size() / 2];
	struct rusage usage {};
	getrusage(RUSAGE_SELF, &usage);
	std::printf("zonefile seconds=%.6f records=%zu us_per_record=%.4f mb_per_s=%.1f bytes=%zu "
	            "peak_kb=%ld result=%u errors=%zu warnings=%zu\n",
	            seconds, records,
	            records > 0 ? seconds * 1e6 / static_cast<double>(records) : 0.0,
	            seconds > 0 ? static_cast<double>(text.size()) / 1e6 / seconds : 0.0,
	            text.size(), usage.ru_maxrss, result, counts.errors, counts.warnings);
	return result == RESULT_SUCCESS ? 0 : 1;
}
