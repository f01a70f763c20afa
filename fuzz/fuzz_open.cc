// Fuzz target: the two ways a path is opened under a root directory (-t),
// compared. The input, up to its first NUL, is a path (made absolute)
// resolved in a fixed tree of directories, files and symbolic links (up and
// out of the root, absolute, to files, dangling, looping): the walk that
// stands in for openat2 must give what the kernel's openat2 with
// RESOLVE_IN_ROOT gives, the same file or the same error, and a file it
// opens must lie inside the root. Where the kernel has no openat2 there is
// nothing to compare with.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "file_open.h"
#include "fuzz_support.h"

namespace {

// Longer paths are left out: there the walk's room for a link's target and
// what follows it (PATH_MAX) is a limit the kernel has not.
constexpr size_t PATH_LENGTH_MAX = 1024;
constexpr int FLAGS = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

struct tree {
	int root = -1;
	bool comparable = false;
	std::vector<std::pair<dev_t, ino_t>> inside; // every file and directory of the root
};

void add_inside(tree &t, const std::string &path) {
	struct stat st;
	if (lstat(path.c_str(), &st) != 0) tolm9fuzz::fail("cannot stat", path);
	if (!S_ISLNK(st.st_mode)) t.inside.emplace_back(st.st_dev, st.st_ino);
}

tree &the_tree() {
	static tree t = [] {
		tree made;
		const char *tmp = std::getenv("TMPDIR");
		std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
		                    "/tolm9-open-XXXXXX";
		std::vector<char> buf(templ.begin(), templ.end());
		buf.push_back('\0');
		if (mkdtemp(buf.data()) == nullptr) tolm9fuzz::fail("cannot create the tree");
		static std::string top = buf.data();
		std::atexit([] {
			std::error_code ignored;
			std::filesystem::remove_all(top, ignored);
		});
		// The root is top/root; top/outside.conf lies beside it.
		std::string root = top + "/root";
		const char *dirs[] = {"", "/a", "/a/b", "/dir"};
		for (const char *d : dirs)
			if (mkdir((root + d).c_str(), 0700) != 0)
				tolm9fuzz::fail("cannot create", d);
		const char *files[] = {"/real.conf", "/a/real.conf", "/a/b/deep.conf",
		                       "/../outside.conf"};
		for (const char *f : files) {
			int fd = open((root + f).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
			if (fd < 0) tolm9fuzz::fail("cannot create", f);
			close(fd);
		}
		const std::pair<const char *, std::string> links[] = {
		    {"/a-b", "a/b"},
		    {"/abs-a", "/a"},
		    {"/up", "../../.."},
		    {"/out", top + "/outside.conf"},
		    {"/climb", "../outside.conf"},
		    {"/to-file", "real.conf"},
		    {"/loop", "loop"},
		    {"/ping", "pong"},
		    {"/pong", "ping/"},
		    {"/dangling", "nowhere"},
		    {"/self", "."},
		    {"/a/b/up", "../../.."},
		    {"/a/to-top", "/real.conf"},
		    {"/a/parent", ".."},
		    {"/dir/slash", "/a/"},
		};
		for (const auto &[link, target] : links)
			if (symlink(target.c_str(), (root + link).c_str()) != 0)
				tolm9fuzz::fail("cannot create", link);
		for (const char *d : dirs)
			add_inside(made, root + d);
		for (const char *f : files)
			if (std::string_view(f).substr(0, 3) != "/..") add_inside(made, root + f);
		made.root = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
		if (made.root < 0) tolm9fuzz::fail("cannot open the root");
		int probe = orucfg::open_in_root_kernel(made.root, "/", FLAGS);
		made.comparable = probe >= 0 || (errno != ENOSYS && errno != EPERM);
		if (probe >= 0) close(probe);
		return made;
	}();
	return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string_view text(reinterpret_cast<const char *>(data), size);
	text = text.substr(0, text.find('\0'));
	if (text.size() > PATH_LENGTH_MAX) return 0;
	tree &t = the_tree();
	std::string path = "/" + std::string(text);
	errno = 0;
	int walked = orucfg::open_in_root_walking(t.root, path.c_str(), FLAGS);
	int walked_error = errno;
	if (walked >= 0) {
		struct stat st;
		if (fstat(walked, &st) != 0) tolm9fuzz::fail("fstat failed");
		bool inside = false;
		for (const auto &[dev, ino] : t.inside)
			inside = inside || (st.st_dev == dev && st.st_ino == ino);
		if (!inside) tolm9fuzz::fail("the walk opened a file outside the root", path);
	}
	if (t.comparable) {
		errno = 0;
		int kernel = orucfg::open_in_root_kernel(t.root, path.c_str(), FLAGS);
		int kernel_error = errno;
		if ((kernel >= 0) != (walked >= 0))
			tolm9fuzz::fail(walked >= 0 ? "the walk opened what the kernel refuses"
			                            : "the walk refused what the kernel opens",
			                path);
		if (kernel >= 0) {
			struct stat a, b;
			if (fstat(kernel, &a) != 0 || fstat(walked, &b) != 0)
				tolm9fuzz::fail("fstat failed");
			if (a.st_dev != b.st_dev || a.st_ino != b.st_ino)
				tolm9fuzz::fail("the walk opened another file than the kernel",
				                path);
			close(kernel);
		} else if (kernel_error != walked_error) {
			tolm9fuzz::fail("the walk failed otherwise than the kernel", path);
		}
	}
	if (walked >= 0) close(walked);
	return 0;
}
