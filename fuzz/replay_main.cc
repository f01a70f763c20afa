// Runs a fuzz target over saved inputs without libFuzzer, so the corpus and
// the inputs of past findings run as an ordinary test. Arguments are files
// or directories (every regular file in them, in name order). A finding
// aborts, which fails the test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool run_file(const std::filesystem::path &path) {
	std::ifstream in(path, std::ios::binary);
	if (!in) {
		std::fprintf(stderr, "cannot read %s\n", path.c_str());
		return false;
	}
	std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
	                        std::istreambuf_iterator<char>());
	// A copy of exactly the input's size, so reads past its end are caught.
	std::vector<uint8_t> input(bytes.begin(), bytes.end());
	LLVMFuzzerTestOneInput(input.data(), input.size());
	return true;
}

} // namespace

int main(int argc, char **argv) {
	if (argc < 2) {
		std::fprintf(stderr, "usage: %s FILE|DIRECTORY...\n", argv[0]);
		return 2;
	}
	size_t ran = 0;
	for (int i = 1; i < argc; i++) {
		// Absolute: a target may change directory while it runs.
		std::filesystem::path arg = std::filesystem::absolute(argv[i]);
		std::vector<std::filesystem::path> files;
		std::error_code ec;
		if (std::filesystem::is_directory(arg, ec)) {
			for (const auto &entry : std::filesystem::directory_iterator(arg, ec))
				if (entry.is_regular_file()) files.push_back(entry.path());
			std::sort(files.begin(), files.end());
		} else {
			files.push_back(arg);
		}
		for (const auto &f : files) {
			if (!run_file(f)) return 1;
			ran++;
		}
	}
	std::printf("replayed %zu inputs\n", ran);
	return ran > 0 ? 0 : 1;
}
