// include "PATH": relative to the current directory, absolute under the
// root when one is given; objects and errors keep the file they come from;
// missing files, directories, cycles and too deep nesting are reported
// against the include statement.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "file_open.h"
#include "shape.h"

namespace tolm9test {
namespace {

const std::string parser_data = std::string(TOLM9_TEST_DATA) + "/parser";

/* Runs a test in a directory, and goes back. */
class InDirectory {
      public:
	explicit InDirectory(const std::string &dir) {
		char buf[4096];
		if (getcwd(buf, sizeof(buf)) != nullptr) old_ = buf;
		EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
	}
	~InDirectory() { EXPECT_EQ(chdir(old_.c_str()), 0); }

      private:
	std::string old_;
};

Message At(const char *file, unsigned line, std::string text) {
	return Message{file, line, LEVEL_ERROR, std::move(text)};
}

TEST(Include, RelativePathsFromTheCurrentDirectory) {
	InDirectory in(parser_data + "/include");
	Parsed p(Parsed::from_file{}, "main.conf");
	ASSERT_EQ(p.result, RESULT_SUCCESS) << ::testing::PrintToString(p.messages());
	EXPECT_EQ(shape(clause(p.root(), "options")),
	          R"({directory: "/var/lib/morva"; recursion: no; allow-query: ["any"]})");
	const cfg_obj *recursion = at(p.root(), "options/recursion");
	EXPECT_STREQ(cfg_obj_file(recursion), "sub/options.conf");
	EXPECT_EQ(cfg_obj_line(recursion), 1u);
	EXPECT_STREQ(cfg_obj_file(at(p.root(), "options/directory")), "main.conf");
	const cfg_obj *zone = first(clause(p.root(), "zone"));
	EXPECT_STREQ(cfg_obj_file(zone), "sub/zones.conf");
	EXPECT_STREQ(cfg_obj_file(at(p.root(), "zone/allow-transfer")), "sub/zone-acl.conf");
	EXPECT_STREQ(cfg_obj_file(first(clause(p.root(), "key"))), "sub/keys.conf");
	EXPECT_STREQ(cfg_obj_file(p.root()), "main.conf");
}

TEST(Include, ErrorsCarryTheFileTheyAreIn) {
	InDirectory in(parser_data + "/include");
	Parsed p(Parsed::from_file{}, "broken.conf");
	EXPECT_EQ(p.result, RESULT_FAILURE);
	EXPECT_EQ(p.messages(),
	          (std::vector<Message>{
	              At("sub/bad-option.conf", 2, "unknown option 'no-such-option'"),
	              At("broken.conf", 3,
	                 "invalid value 'maybe' for 'recursion' (expected 'yes' or 'no')"),
	          }));
}

TEST(Include, MissingFilesAndDirectories) {
	InDirectory in(parser_data + "/include");
	Parsed p(Parsed::from_file{}, "missing.conf");
	EXPECT_EQ(p.result, RESULT_FAILURE);
	EXPECT_EQ(p.messages(),
	          (std::vector<Message>{
	              At("missing.conf", 1,
	                 "cannot open 'sub/does-not-exist.conf': No such file or directory"),
	              At("missing.conf", 2, "'sub' is not a regular file"),
	          }));
	ASSERT_EQ(p.columns().size(), 2u);
	EXPECT_EQ(p.columns()[0], 9u);
}

TEST(Include, Cycles) {
	InDirectory in(parser_data);
	{
		Parsed p(Parsed::from_file{}, "cycle/self.conf");
		EXPECT_EQ(p.result, RESULT_FAILURE);
		EXPECT_EQ(p.messages(),
		          (std::vector<Message>{
		              At("cycle/self.conf", 1,
		                 "include cycle: 'cycle/self.conf' is already being read")}));
	}
	{
		Parsed p(Parsed::from_file{}, "cycle/a.conf");
		EXPECT_EQ(p.result, RESULT_FAILURE);
		EXPECT_EQ(p.messages(),
		          (std::vector<Message>{
		              At("cycle/b.conf", 2,
		                 "include cycle: 'cycle/a.conf' is already being read")}));
	}
	{
		/* A text in memory is not a file of the chain; what it includes is. */
		const char text[] = "include \"cycle/a.conf\";";
		Parsed p(text);
		EXPECT_EQ(p.messages(),
		          (std::vector<Message>{
		              At("cycle/b.conf", 2,
		                 "include cycle: 'cycle/a.conf' is already being read")}));
	}
}

TEST(Include, AbsolutePathsUnderTheRoot) {
	cfg_parseopts opts{};
	std::string root = parser_data + "/root";
	opts.root = root.c_str();
	Parsed p(Parsed::from_file{}, "/main.conf", &opts);
	ASSERT_EQ(p.result, RESULT_SUCCESS) << ::testing::PrintToString(p.messages());
	const cfg_obj *zone = first(clause(p.root(), "zone"));
	EXPECT_STREQ(cfg_obj_file(zone), "/etc/morva/zones.conf");
	EXPECT_STREQ(cfg_obj_file(p.root()), "/main.conf");
	/* Without the root the same absolute path is not there. */
	Parsed q("include \"/etc/morva/zones.conf\";");
	EXPECT_EQ(q.messages(),
	          (std::vector<Message>{
	              E(1, "cannot open '/etc/morva/zones.conf': No such file or directory")}));
}

/* Under the root, '..' at the root stays at the root, as it does for a
 * process whose root it is: no absolute path reaches a file outside it. The
 * fixtures beside the root ("/../include/...") must not be read. */
TEST(Include, AbsolutePathsDoNotClimbAboveTheRoot) {
	cfg_parseopts opts{};
	std::string root = parser_data + "/root";
	opts.root = root.c_str();
	struct Case {
		const char *path;
		bool found; /* the root's etc/morva/zones.conf; else nothing */
	};
	const Case cases[] = {
	    {"/../etc/morva/zones.conf", true},
	    {"/../../../etc/./morva/zones.conf", true},
	    {"/etc/../../etc/morva/zones.conf", true},
	    {"/etc/morva/../../../etc/morva/zones.conf", true},
	    {"/../include/sub/options.conf", false},
	    {"/etc/../../include/sub/options.conf", false},
	};
	for (const Case &c : cases) {
		Parsed p("include \"" + std::string(c.path) + "\";", kTestFile, &opts);
		if (c.found) {
			EXPECT_EQ(p.messages(), std::vector<Message>{}) << c.path;
			EXPECT_STREQ(cfg_obj_file(first(clause(p.root(), "zone"))), c.path);
		} else {
			EXPECT_EQ(p.messages(),
			          (std::vector<Message>{E(1, "cannot open '" + std::string(c.path) +
			                                         "': No such file or directory")}));
		}
	}
	/* The top file too. */
	Parsed top(Parsed::from_file{}, "/../main.conf", &opts);
	EXPECT_EQ(top.result, RESULT_SUCCESS) << ::testing::PrintToString(top.messages());
	Parsed outside(Parsed::from_file{}, "/../include/main.conf", &opts);
	EXPECT_EQ(outside.result, RESULT_FILENOTFOUND);
	EXPECT_EQ(outside.messages(),
	          (std::vector<Message>{{"", 0, LEVEL_ERROR,
	                                 "cannot open '/../include/main.conf': No such file or "
	                                 "directory"}}));
}

TEST(Include, TheTopFileMissingOrADirectory) {
	Capture cap;
	cfg_obj *tree = nullptr;
	EXPECT_EQ(cfg_parse_file("/no/such/morva.conf", nullptr, cap.log(), cap.mem(), &tree),
	          RESULT_FILENOTFOUND);
	EXPECT_EQ(cfg_parse_file(parser_data.c_str(), nullptr, cap.log(), cap.mem(), &tree),
	          RESULT_INVALIDFILE);
	EXPECT_EQ(tree, nullptr);
	ASSERT_EQ(cap.messages.size(), 2u);
	EXPECT_EQ(cap.messages[0],
	          (Message{"", 0, LEVEL_ERROR,
	                   "cannot open '/no/such/morva.conf': No such file or directory"}));
	EXPECT_EQ(cap.messages[1].text, "cannot read '" + parser_data + "': Is a directory");
}

/* A device may never end (/dev/zero) or wait for a person (a terminal): as
 * the top file it is refused before any read. A pipe is read as a file is
 * (`<(command)`), unless CFG_PARSE_REGULAR asks for a regular file. */
TEST(Include, DevicesAreRefusedPipesAreRead) {
	Capture cap;
	cfg_obj *tree = nullptr;
	EXPECT_EQ(cfg_parse_file("/dev/zero", nullptr, cap.log(), cap.mem(), &tree),
	          RESULT_INVALIDFILE);
	EXPECT_EQ(tree, nullptr);
	EXPECT_EQ(cap.messages, (std::vector<Message>{
	                            {"", 0, LEVEL_ERROR, "'/dev/zero' is not a regular file"}}));

	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	const char text[] = "options { recursion no; };\n";
	ASSERT_EQ(write(fds[1], text, sizeof(text) - 1), static_cast<ssize_t>(sizeof(text) - 1));
	close(fds[1]);
	std::string name = "/dev/fd/" + std::to_string(fds[0]);
	Parsed q(Parsed::from_file{}, name.c_str());
	ASSERT_EQ(q.result, RESULT_SUCCESS) << ::testing::PrintToString(q.messages());
	EXPECT_EQ(shape(clause(q.root(), "options")), "{recursion: no}");

	cfg_parseopts regular{nullptr, CFG_PARSE_REGULAR};
	Parsed refused(Parsed::from_file{}, name.c_str(), &regular);
	close(fds[0]);
	EXPECT_EQ(refused.result, RESULT_INVALIDFILE);
	EXPECT_EQ(
	    refused.messages(),
	    (std::vector<Message>{{"", 0, LEVEL_ERROR, "'" + name + "' is not a regular file"}}));
}

class TempDir {
      public:
	TempDir() {
		const char *t = getenv("TMPDIR");
		std::string tmpl =
		    std::string(t != nullptr ? t : "/tmp") + "/orucfg-include-XXXXXX";
		char *d = mkdtemp(tmpl.data());
		EXPECT_NE(d, nullptr);
		path = tmpl;
	}
	~TempDir() {
		std::error_code ignored;
		std::filesystem::remove_all(path, ignored);
	}
	void write(const std::string &name, const std::string &text) {
		std::string full = path + "/" + name;
		std::ofstream(full) << text;
		files.push_back(full);
	}
	std::string path;
	std::vector<std::string> files;
};

/* A symbolic link met under the root is followed under it too: an absolute
 * target is the root's file, and no target climbs out of the root. */
TEST(Include, SymbolicLinksStayUnderTheRoot) {
	TempDir root;
	root.write("real.conf", "options { recursion no; };\n");
	const std::string outside = parser_data + "/include/sub/options.conf";
	std::string climbing;
	for (int i = 0; i < 40; i++)
		climbing += "../";
	climbing += outside.substr(1);
	struct Case {
		const char *link;
		std::string target;
		bool found; /* the root's real.conf; else nothing */
	};
	const Case cases[] = {
	    {"absolute.conf", "/real.conf", true},
	    {"outside.conf", outside, false},
	    {"climbing.conf", climbing, false},
	};
	cfg_parseopts opts{};
	opts.root = root.path.c_str();
	for (const Case &c : cases) {
		std::string link = root.path + "/" + c.link;
		ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0) << link;
		root.files.push_back(link);
		std::string name = std::string("/") + c.link;
		Parsed p("include \"" + name + "\";", kTestFile, &opts);
		if (c.found) {
			EXPECT_EQ(p.messages(), std::vector<Message>{}) << c.link;
			EXPECT_EQ(shape(clause(p.root(), "options")), "{recursion: no}") << c.link;
		} else {
			EXPECT_EQ(p.messages(), (std::vector<Message>{E(1, "cannot open '" + name +
			                                                       "': No such file or "
			                                                       "directory")}))
			    << c.link;
		}
		Parsed top(Parsed::from_file{}, name.c_str(), &opts);
		EXPECT_EQ(top.result, c.found ? RESULT_SUCCESS : RESULT_FILENOTFOUND) << c.link;
	}
}

/* Only a regular file is included. A named pipe without a writer, a device,
 * a directory or the reader's own standard input is refused at the include
 * without being waited on or read, and the parse goes on after it. */
TEST(Include, OnlyRegularFilesAreIncluded) {
	TempDir dir;
	std::string fifo = dir.path + "/fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	/* Standard input a pipe whose writer stays open: reading it would wait
	 * for ever. */
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	int saved_stdin = dup(STDIN_FILENO);
	ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
	const std::string names[] = {fifo,     "/dev/null",  "/dev/zero",
	                             dir.path, "/dev/stdin", "/proc/self/fd/0"};
	for (const std::string &name : names) {
		SCOPED_TRACE(name);
		Parsed p("include \"" + name + "\";\noptions { recursion maybe; };\n");
		EXPECT_EQ(p.result, RESULT_FAILURE);
		EXPECT_EQ(
		    p.messages(),
		    (std::vector<Message>{
		        E(1, "'" + name + "' is not a regular file"),
		        E(2, "invalid value 'maybe' for 'recursion' (expected 'yes' or 'no')")}));
		/* Under a root too, and as the top file when a regular one is asked
		 * for. Inside a root, the links of /proc/self/fd are not followed. */
		bool magic = name.starts_with("/dev/std") || name.starts_with("/proc/");
		std::string refusal = magic
		                          ? "cannot open '" + name + "': Invalid cross-device link"
		                          : "'" + name + "' is not a regular file";
		cfg_parseopts opts{"/", CFG_PARSE_REGULAR};
		Parsed rooted("include \"" + name + "\";\n", kTestFile, &opts);
		EXPECT_EQ(rooted.messages(), (std::vector<Message>{E(1, refusal)}));
		Parsed top(Parsed::from_file{}, name.c_str(), &opts);
		EXPECT_EQ(top.result, magic ? RESULT_IOERROR : RESULT_INVALIDFILE);
		EXPECT_EQ(top.messages(), (std::vector<Message>{{"", 0, LEVEL_ERROR, refusal}}));
	}
	dup2(saved_stdin, STDIN_FILENO);
	close(saved_stdin);
	close(fds[0]);
	close(fds[1]);
}

/* What cfg_file_open opens under a root, as a process whose root it is would:
 * '..' at the root stays there, a symbolic link is resolved inside the root
 * (an absolute one from the root, and '..' after it from where it led), and a
 * path ending in '/' names a directory. The suite runs again where openat2
 * is refused (without_openat2), which must give the same. */
TEST(FileOpen, ResolvedInsideTheRoot) {
	TempDir root;
	namespace fs = std::filesystem;
	fs::create_directories(root.path + "/a/b");
	root.write("real.conf", "top");
	root.write("a/real.conf", "a");
	root.write("a/b/real.conf", "b");
	const std::string outside = parser_data + "/include/sub/options.conf";
	const std::pair<const char *, std::string> links[] = {
	    {"a-b", "a/b"},           {"abs-a", "/a"},
	    {"up", "../../../.."},    {"a/b/up", "../../.."},
	    {"outside", outside},     {"loop", "loop"},
	    {"to-file", "real.conf"}, {"a/to-top", "/real.conf"},
	    {"empty-dir-link", "a/"},
	};
	for (const auto &[link, target] : links)
		ASSERT_EQ(symlink(target.c_str(), (root.path + "/" + link).c_str()), 0) << link;
	struct Case {
		const char *path;
		const char *text; /* the file's text when it opens */
		int error;        /* else what cfg_file_open returns */
	};
	const Case cases[] = {
	    {"/real.conf", "top", 0},
	    {"/../../real.conf", "top", 0},
	    {"/a/../../real.conf", "top", 0},
	    {"/a/b/../../../a/real.conf", "a", 0},
	    {"/a-b/real.conf", "b", 0},
	    {"/a-b/../real.conf", "a", 0},
	    {"/abs-a/real.conf", "a", 0},
	    {"/abs-a/../real.conf", "top", 0},
	    {"/up/real.conf", "top", 0},
	    {"/up/a/b/up/a/real.conf", "a", 0},
	    {"/a/b/up/real.conf", "top", 0},
	    {"/a/to-top", "top", 0},
	    {"/to-file", "top", 0},
	    {"/outside", nullptr, ENOENT},
	    {"/up/../../etc/passwd/../real.conf", nullptr, ENOENT},
	    {"/real.conf/", nullptr, ENOTDIR},
	    {"/real.conf/.", nullptr, ENOTDIR},
	    {"/real.conf/..", nullptr, ENOTDIR},
	    {"/to-file/", nullptr, ENOTDIR},
	    {"/loop", nullptr, ELOOP},
	    {"/missing", nullptr, ENOENT},
	    {"/a/", nullptr, CFG_READ_NOTREGULAR},
	    {"/empty-dir-link", nullptr, CFG_READ_NOTREGULAR},
	    {"/up", nullptr, CFG_READ_NOTREGULAR},
	    {"/", nullptr, CFG_READ_NOTREGULAR},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.path);
		int fd = -1;
		int error = cfg_file_open(root.path.c_str(), c.path, CFG_FILE_REGULAR, &fd);
		if (c.text == nullptr) {
			EXPECT_EQ(error, c.error) << std::strerror(error);
			EXPECT_EQ(fd, -1);
			continue;
		}
		ASSERT_EQ(error, 0) << std::strerror(error);
		char text[16] = {};
		EXPECT_EQ(read(fd, text, sizeof text - 1),
		          static_cast<ssize_t>(std::strlen(c.text)));
		EXPECT_STREQ(text, c.text);
		/* Blocking again once opened. */
		EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
		close(fd);
	}
	/* Without a root, or for a relative path, the path is opened as it is. */
	int fd = -1;
	EXPECT_EQ(cfg_file_open(nullptr, (root.path + "/a-b/../real.conf").c_str(),
	                        CFG_FILE_REGULAR, &fd),
	          0);
	close(fd);
	EXPECT_EQ(cfg_file_open("", outside.c_str(), CFG_FILE_REGULAR, &fd), 0);
	close(fd);
	/* Without CFG_FILE_REGULAR, what is not a regular file opens too. */
	EXPECT_EQ(cfg_file_open(root.path.c_str(), "/a", 0, &fd), 0);
	close(fd);
}

/* The walk that stands in for openat2 gives what the kernel gives, for
 * every path of up to three steps over a tree of directories, files and
 * symbolic links (up, absolute, to files, dangling, looping), with and
 * without a trailing '/': the same file, or the same error. */
TEST(FileOpen, TheWalkGivesWhatTheKernelGives) {
	TempDir root;
	std::filesystem::create_directories(root.path + "/a/b");
	root.write("real.conf", "top");
	root.write("a/real.conf", "a");
	const std::pair<const char *, const char *> links[] = {
	    {"a-b", "a/b"},
	    {"abs-a", "/a"},
	    {"up", "../../.."},
	    {"to-file", "real.conf"},
	    {"loop", "loop"},
	    {"dangling", "nowhere"},
	    {"self", "."},
	    {"a/b/up", "../../.."},
	    {"a/to-top", "/real.conf"},
	    {"dir-slash", "a/"},
	};
	for (const auto &[link, target] : links)
		ASSERT_EQ(symlink(target, (root.path + "/" + link).c_str()), 0) << link;
	int dir = open(root.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
	ASSERT_GE(dir, 0);
	constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
	int probe = orucfg::open_in_root_kernel(dir, "/", flags);
	if (probe < 0 && (errno == ENOSYS || errno == EPERM)) {
		close(dir);
		GTEST_SKIP() << "no openat2 to compare with";
	}
	close(probe);
	const char *steps[] = {"",         ".",    "..",        "a",         "b",    "a-b",
	                       "abs-a",    "up",   "to-file",   "real.conf", "loop", "missing",
	                       "dangling", "self", "dir-slash", "to-top"};
	std::vector<std::string> paths;
	for (const char *x : steps) {
		paths.push_back(std::string("/") + x);
		for (const char *y : steps) {
			paths.push_back(std::string("/") + x + "/" + y);
			for (const char *z : steps)
				paths.push_back(std::string("/") + x + "/" + y + "/" + z);
		}
	}
	size_t opened = 0;
	for (const std::string &base : paths) {
		for (const std::string &path : {base, base + "/"}) {
			errno = 0;
			int kernel = orucfg::open_in_root_kernel(dir, path.c_str(), flags);
			int kernel_error = errno;
			errno = 0;
			int walked = orucfg::open_in_root_walking(dir, path.c_str(), flags);
			int walked_error = errno;
			if (kernel >= 0 && walked >= 0) {
				struct stat a, b;
				ASSERT_EQ(fstat(kernel, &a), 0);
				ASSERT_EQ(fstat(walked, &b), 0);
				EXPECT_TRUE(a.st_dev == b.st_dev && a.st_ino == b.st_ino) << path;
				opened++;
			} else {
				EXPECT_EQ(kernel >= 0, walked >= 0) << path;
				if (kernel < 0 && walked < 0) {
					EXPECT_EQ(std::strerror(walked_error),
					          std::strerror(kernel_error))
					    << path;
				}
			}
			if (kernel >= 0) close(kernel);
			if (walked >= 0) close(walked);
		}
	}
	close(dir);
	/* Both answers occur: the table is no list of errors only. */
	EXPECT_GT(opened, paths.size() / 10);
}

TEST(Include, NestingIsBounded) {
	TempDir dir;
	for (int i = 0; i < 20; i++)
		dir.write("d" + std::to_string(i) + ".conf",
		          "include \"d" + std::to_string(i + 1) + ".conf\";\n");
	dir.write("d20.conf", "options { };\n");
	InDirectory in(dir.path);
	Parsed p(Parsed::from_file{}, "d0.conf");
	EXPECT_EQ(p.result, RESULT_FAILURE);
	EXPECT_EQ(p.messages(),
	          (std::vector<Message>{At("d15.conf", 1,
	                                   "includes nested too deeply (more than 16 levels) near "
	                                   "'d16.conf'")}));
}

/* Files of a few kilobytes each, read in turn with zones of the top file
 * between them: objects far into a file, and objects after it, keep their
 * own file's name. */
TEST(Include, ObjectsOfManyFilesKeepTheirNames) {
	TempDir dir;
	std::string text;
	auto zones = [](const std::string &file, int count) {
		std::string out;
		for (int i = 0; i < count; i++)
			out += "zone \"" + file + "/" + std::to_string(i) +
			       "\" { type hint; file \"x\"; };\n";
		return out;
	};
	for (int round = 0; round < 3; round++) {
		for (int f = 0; f < 12; f++) {
			std::string name = "f" + std::to_string(f) + ".conf";
			if (round == 0) dir.write(name, zones(name, 100));
			text += "include \"" + name + "\";\n" + zones(kTestFile, 3);
		}
	}
	InDirectory in(dir.path);
	Parsed p(text);
	ASSERT_EQ(p.result, RESULT_SUCCESS) << ::testing::PrintToString(p.messages());
	unsigned n = 0;
	for (const cfg_listelt *e = cfg_list_first(clause(p.root(), "zone")); e != nullptr;
	     e = cfg_list_next(e), n++) {
		const cfg_obj *zone = cfg_listelt_value(e);
		std::string name = cfg_obj_asstring(cfg_tuple_get(zone, "name"));
		std::string file = name.substr(0, name.find('/'));
		ASSERT_STREQ(cfg_obj_file(zone), file.c_str()) << name;
		ASSERT_STREQ(cfg_obj_file(cfg_tuple_get(zone, "name")), file.c_str()) << name;
		ASSERT_STREQ(cfg_obj_file(clause(cfg_tuple_get(zone, "options"), "file")),
		             file.c_str())
		    << name;
	}
	EXPECT_EQ(n, 36u * 103u);
	EXPECT_STREQ(cfg_obj_file(clause(p.root(), "zone")), "f0.conf");
	EXPECT_STREQ(cfg_obj_file(p.root()), kTestFile);
}

/* A file's text is handed back page by page as it is read: a file of many
 * megabytes, as the top file and as an include, still gives every object its
 * text and place, and errors far into it their line and column. */
TEST(Include, BigFilesAreReadWhole) {
	TempDir dir;
	std::string big;
	const int zones = 160000;
	for (int i = 0; i < zones; i++)
		big += "zone \"z" + std::to_string(i) + ".example\" { type master; file \"z" +
		       std::to_string(i) + ".db\"; };\n";
	big += "options { recursion maybe; };\n";
	ASSERT_GT(big.size(), size_t{8} << 20);
	dir.write("big.conf", big);
	dir.write("top.conf", "include \"big.conf\";\nzone \"last\" { type hint; file \"x\"; };\n");
	InDirectory in(dir.path);
	const std::string error = "invalid value 'maybe' for 'recursion' (expected 'yes' or 'no')";
	for (const char *top : {"big.conf", "top.conf"}) {
		SCOPED_TRACE(top);
		Parsed p(Parsed::from_file{}, top);
		EXPECT_EQ(p.messages(), (std::vector<Message>{At("big.conf", zones + 1, error)}));
		ASSERT_EQ(p.columns().size(), 1u);
		EXPECT_EQ(p.columns()[0], 21u);
	}
	big.resize(big.size() - std::strlen("options { recursion maybe; };\n"));
	dir.write("big.conf", big);
	Parsed p(Parsed::from_file{}, "top.conf");
	ASSERT_EQ(p.result, RESULT_SUCCESS) << ::testing::PrintToString(p.messages());
	int n = 0;
	for (const cfg_listelt *e = cfg_list_first(clause(p.root(), "zone")); e != nullptr;
	     e = cfg_list_next(e), n++) {
		const cfg_obj *zone = cfg_listelt_value(e);
		if (n == zones) break;
		std::string name = "z" + std::to_string(n);
		ASSERT_EQ(cfg_obj_asstring(cfg_tuple_get(zone, "name")), name + ".example");
		const cfg_obj *file = clause(cfg_tuple_get(zone, "options"), "file");
		ASSERT_EQ(cfg_obj_asstring(file), name + ".db");
		ASSERT_EQ(cfg_obj_line(file), static_cast<unsigned>(n + 1));
	}
	EXPECT_EQ(n, zones);
}

/* A large file is mapped, not read, and what follows its last byte is a
 * zero byte whatever its size: a file that fills its last page exactly, or
 * that ends in the middle of a token, a string or a comment, gives what the
 * same text parsed from memory gives. */
TEST(Include, LargeFilesEndWhereTheirTextEnds) {
	const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
	std::string body;
	for (int i = 0; body.size() < (size_t{1} << 20); i++)
		body += "zone \"z" + std::to_string(i) + ".example\" { type hint; file \"f\"; };\n";
	const char *tails[] = {
	    "options { recursion maybe; };",
	    "zone \"x\" { type hint; file \"x\"; }",
	    "options { directory \"/var/lib/morva",
	    "/* a comment that never ends",
	    "options { recursion no",
	    "options { recursion no; };\n",
	};
	TempDir dir;
	InDirectory in(dir.path);
	for (const char *tail : tails) {
		for (size_t pad : {size_t{0}, size_t{1}, page - 1}) {
			std::string text = body;
			/* Spaces to the end of a page, less 'pad' bytes, then the tail. */
			size_t used = (text.size() + std::strlen(tail)) % page;
			text.append((page - used + page - pad) % page, ' ');
			text += tail;
			SCOPED_TRACE(std::string(tail) + " / " +
			             std::to_string(text.size() % page));
			dir.write("large.conf", text);
			Parsed from_file(Parsed::from_file{}, "large.conf");
			Parsed from_memory(text, "large.conf");
			EXPECT_EQ(from_file.result, from_memory.result);
			EXPECT_EQ(from_file.messages(), from_memory.messages());
			EXPECT_EQ(from_file.columns(), from_memory.columns());
		}
	}
}

TEST(Include, AnIncludedFileIsAListOfClauses) {
	TempDir dir;
	dir.write("open.conf", "allow-query {\n any;\n");
	dir.write("close.conf", "};\n");
	dir.write("same-twice.conf", "port 53;\n");
	InDirectory in(dir.path);
	Parsed p(
	    "options {\n\tinclude \"open.conf\";\n};\noptions2 { include \"close.conf\"; };\n");
	EXPECT_EQ(
	    p.messages(),
	    (std::vector<Message>{
	        At("open.conf", 2, "expected '}' near end of file (to close the '{' at line 1)"),
	        E(4, "unknown option 'options2' (did you mean 'options'?)"),
	    }));
	/* The same file twice is no cycle; its clauses count as given twice. */
	Parsed q("options { include \"same-twice.conf\"; include \"same-twice.conf\"; };");
	EXPECT_EQ(q.messages(),
	          (std::vector<Message>{
	              At("same-twice.conf", 1,
	                 "'port' redefined (previous definition at same-twice.conf:1)")}));
	Parsed r("include \"same-twice.conf\"\noptions { };");
	EXPECT_EQ(r.messages(),
	          (std::vector<Message>{E(1, "expected ';' near 'options'"),
	                                At("same-twice.conf", 1,
	                                   "option 'port' is not allowed at the top level (it "
	                                   "belongs in 'options')")}));
	Parsed s("include { };");
	EXPECT_EQ(s.messages(), (std::vector<Message>{E(1, "expected a file name near '{'")}));
	dir.write("marked.conf", "\xef\xbb\xbfport 1;\n");
	Parsed u("options {\n\tinclude \"marked.conf\";\n};\n");
	EXPECT_EQ(u.messages(),
	          (std::vector<Message>{At("marked.conf", 1,
	                                   "file begins with a UTF-8 byte-order mark; save it "
	                                   "without one")}));
	EXPECT_EQ(u.columns(), (std::vector<unsigned>{1}));
	dir.write("stray.conf", "};\nport 1;\n");
	Parsed t("options { include \"stray.conf\"; };");
	EXPECT_EQ(t.messages(), (std::vector<Message>{
	                            At("stray.conf", 1, "unexpected '}' (no block to close)")}));
}

} // namespace
} // namespace tolm9test
