// Hostile inputs: each must end in a clear error with its file and line (or,
// where the input is valid, in a plain result), without crashing, hanging,
// leaking or exhausting memory. Each case runs in a child process with a
// deadline (see isolated.h); the peak memory of every case is reported.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "isolated.h"

namespace {

using tolm9robust::Isolated;
using tolm9robust::run_isolated;
using tolm9robust::under_sanitizer;
using tolm9robust::under_thread_sanitizer;

// Builds oversized, cyclic or malformed configurations, runs each through the parser in a child
// process and judges the Isolated record that comes back. parse_text and parse_file start the
// child for input in memory and on disk. A test then usually prints its cost with report and
// passes the record to expect_sound, or to expect_parse_error, which includes the same checks and
// adds the first message. Inputs that are valid but extreme must parse, and their check result is
// compared too.
constexpr const char *kTsanSkip =
    "a large input: under ThreadSanitizer it takes long and the plain and "
    "AddressSanitizer builds run it";

// The name given to the parser for text held in memory, and so the file expected in the messages
// of those cases.
constexpr const char *kName = "hostile.conf";

// Deadline of one case: generous, since only a hang should reach it.
double deadline() {
	// Instrumented code runs several times slower, so sanitizer builds get the longer limit.
	return under_sanitizer() ? 300 : 120;
}
// Address space of one child without a sanitizer: enough for any sound
// handling of the inputs below, far less than exhausting the machine.
constexpr size_t kMemoryLimitMb = 4096;

// A temporary directory for the files of one test, removed with it.
class TempDir {
      public:
	TempDir() {
		const char *tmp = std::getenv("TMPDIR");
		// An unset TMPDIR and an empty one both fall back to /tmp.
		std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
		                    "/tolm9-hostile-XXXXXX";
		// mkdtemp writes the final name over the X characters, so it needs a writable buffer; the
		// terminator is added by hand because the string's range does not include it.
		std::vector<char> buf(templ.begin(), templ.end());
		buf.push_back('\0');
		if (mkdtemp(buf.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
		path_ = buf.data();
	}
	// Removes the directory with everything in it, so tests need not clean up the files and
	// subdirectories they make. The object must therefore outlive the run that reads them.
	~TempDir() {
		std::string command = "rm -rf '" + path_ + "'";
		if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << path_;
	}
	// Copying is forbidden because each copy's destructor would remove the same directory, the
	// first one while the other object still uses it.
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;

	// Only composes the path and creates nothing, so a file can name another in an include before
	// that one is written.
	std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
	std::string write(std::string_view name, std::string_view text) const {
		std::string path = file(name);
		std::ofstream out(path, std::ios::binary);
		out.write(text.data(), static_cast<std::streamsize>(text.size()));
		// A stream that could not be opened is in a failed state as well, so this one test covers
		// both errors.
		if (!out) ADD_FAILURE() << "cannot write " << path;
		return path;
	}
	const std::string &path() const { return path_; }

      private:
	std::string path_;
};

// Runs the text in a child under the deadline. The address space is capped only without a
// sanitizer, because sanitizers reserve huge ranges of it for their own records and could not
// start under such a cap.
Isolated parse_text(const std::string &text) {
	return run_isolated(
	    [&](oru_log *log, oru_mem *mem, cfg_obj **tree) {
		    // The length is passed explicitly, so a NUL byte does not end the input early; the
		    // NulBytes and BinaryGarbage cases depend on this.
		    return cfg_parse_buffer(text.data(), text.size(), kName, nullptr, log, mem,
		                            tree);
	    },
	    deadline(), under_sanitizer() ? 0 : kMemoryLimitMb);
}

Isolated parse_file(const std::string &path) {
	return run_isolated(
	    [&](oru_log *log, oru_mem *mem, cfg_obj **tree) {
		    return cfg_parse_file(path.c_str(), nullptr, log, mem, tree);
	    },
	    deadline(), under_sanitizer() ? 0 : kMemoryLimitMb);
}

std::string repeat(std::string_view s, size_t n) {
	std::string out;
	// The final size is known, so one allocation replaces the repeated growth of a string that may
	// reach megabytes.
	out.reserve(s.size() * n);
	for (size_t i = 0; i < n; i++)
		out += s;
	return out;
}

// The report line of one case.
void report(const char *what, const Isolated &r) {
	// The printed line shows megabytes for a reader, while the property recorded after it keeps
	// kilobytes for GoogleTest's report file.
	std::printf("[hostile] %-34s %7.1f MB peak, %6.2f s, %s, %zu messages\n", what,
	            static_cast<double>(r.peak_rss_kb) / 1024.0, r.seconds, r.how_it_ended.c_str(),
	            r.messages.size());
	::testing::Test::RecordProperty(std::string(what) + " peak_kb",
	                                std::to_string(r.peak_rss_kb));
}

std::string describe(const Isolated &r) {
	std::string out = r.how_it_ended + ", parsed=" + std::to_string(r.parsed) +
	                  " parse=" + std::to_string(r.parse) + " check=" + std::to_string(r.check);
	for (const tolm9test::Message &m : r.messages)
		out += "\n  " + ::testing::PrintToString(m);
	return out;
}

// Every run: it ended by itself, released every block, and no message is
// longer than a person can read.
void expect_sound(const Isolated &r) {
	// Without a normal end the other fields say nothing useful, so the remaining checks are
	// skipped. ASSERT leaves this function alone; the calling test goes on.
	ASSERT_TRUE(r.finished) << describe(r);
	EXPECT_EQ(r.outstanding, 0u) << "blocks left after the tree was released";
	EXPECT_LE(r.longest_text, 1024u) << "a message of " << r.longest_text << " characters";
}

// The input was refused by the parser with 'message' first, against 'file'
// and 'line'.
void expect_parse_error(const Isolated &r, const std::string &file, unsigned line,
                        const std::string &message) {
	expect_sound(r);
	EXPECT_FALSE(r.parsed) << describe(r);
	EXPECT_NE(r.parse, RESULT_SUCCESS);
	// Guards the call to front() below, which is undefined on an empty vector.
	ASSERT_FALSE(r.messages.empty()) << describe(r);
	// Compares the first message alone. Tests that also limit how many may follow check the count
	// themselves.
	EXPECT_EQ(r.messages.front(), (tolm9test::Message{file, line, LEVEL_ERROR, message}))
	    << describe(r);
}

TEST(Hostile, MillionNestedBraces) {
	const size_t depth = 1000000;
	// The first brace opens the options block and the second stands where an option name is due,
	// so the error comes at once. The single message shows that the remaining braces are skipped
	// as one unit, without an error for each.
	Isolated r = parse_text("options " + repeat("{", depth) + repeat("}", depth) + ";\n");
	report("1 million nested braces", r);
	expect_parse_error(r, kName, 1, "expected an option name near '{'");
	EXPECT_EQ(r.messages.size(), 1u) << describe(r);
}

TEST(Hostile, MillionUnclosedBraces) {
	Isolated r = parse_text("options\n" + repeat("{\n", 1000000));
	report("1 million unclosed braces", r);
	expect_parse_error(r, kName, 3, "expected an option name near '{'");
	ASSERT_EQ(r.messages.size(), 2u) << describe(r);
	EXPECT_EQ(
	    r.messages[1],
	    (tolm9test::Message{kName, 1000001, LEVEL_ERROR,
	                        "expected '}' near end of file (to close the '{' at line 2)"}));
}

TEST(Hostile, AddressMatchListNested100000Deep) {
	const size_t depth = 100000;
	// Unlike the bare braces above, this nesting is well formed, so the depth limit alone refuses
	// it. The spaces and semicolons make each level a proper list element.
	Isolated r = parse_text("acl \"deep\" " + repeat("{ ", depth) + "10.0.0.1; " +
	                        repeat("}; ", depth) + "\n");
	report("address-match list 100000 deep", r);
	expect_parse_error(r, kName, 1, "nesting too deep (more than 64 levels) near '{'");
}

TEST(Hostile, IncludeCycleOfThreeFiles) {
	TempDir dir;
	dir.write("a.conf",
	          "options { directory \".\"; };\ninclude \"" + dir.file("b.conf") + "\";\n");
	dir.write("b.conf", "\ninclude \"" + dir.file("c.conf") + "\";\n");
	std::string c = dir.write("c.conf", "\n\ninclude \"" + dir.file("a.conf") + "\";\n");
	Isolated r = parse_file(dir.file("a.conf"));
	report("include cycle of three files", r);
	expect_parse_error(r, c, 3,
	                   "include cycle: '" + dir.file("a.conf") + "' is already being read");
}

TEST(Hostile, IncludeOfADirectory) {
	TempDir dir;
	// The directory really exists, so the refusal must come from its type and not from a failed
	// lookup.
	mkdir(dir.file("sub").c_str(), 0700);
	std::string main = dir.write("main.conf", "include \"" + dir.file("sub") + "\";\n");
	Isolated r = parse_file(main);
	report("include of a directory", r);
	expect_parse_error(r, main, 1, "'" + dir.file("sub") + "' is not a regular file");
}

TEST(Hostile, IncludeOfDevZero) {
	TempDir dir;
	// Reading /dev/zero never reaches an end of file, so it has to be refused by type before its
	// content is read; otherwise the child would run into its memory cap or the deadline.
	std::string main = dir.write("main.conf", "\ninclude \"/dev/zero\";\n");
	Isolated r = parse_file(main);
	report("include of /dev/zero", r);
	expect_sound(r);
	EXPECT_FALSE(r.parsed);
	ASSERT_EQ(r.messages.size(), 1u) << describe(r);
	EXPECT_EQ(r.messages[0].file, main);
	EXPECT_EQ(r.messages[0].line, 2u);
	EXPECT_EQ(r.messages[0].level, LEVEL_ERROR);
	EXPECT_EQ(r.messages[0].text, "'/dev/zero' is not a regular file") << describe(r);
}

TEST(Hostile, FileOf200MegabytesOfOneToken) {
	if (under_thread_sanitizer()) GTEST_SKIP() << kTsanSkip;
	TempDir dir;
	std::string path = dir.file("token.conf");
	{
		// The inner scope closes the stream, which flushes it, before the child opens the file.
		// Writing 200 chunks of 1 MiB keeps the test process from holding the whole token itself.
		std::ofstream out(path, std::ios::binary);
		std::string chunk(1 << 20, 'x');
		for (int i = 0; i < 200; i++)
			out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
	}
	Isolated r = parse_file(path);
	report("200 MB file of one token", r);
	// The token is cut in the message.
	expect_parse_error(r, path, 1, "unknown option '" + std::string(60, 'x') + "...'");
}

TEST(Hostile, BinaryGarbage) {
	// The fixed seed gives the same bytes on every run, so a failure can be repeated.
	std::mt19937 random(9);
	std::string text;
	for (int i = 0; i < (1 << 20); i++)
		text.push_back(static_cast<char>(random() & 0xff));
	Isolated r = parse_text(text);
	report("1 MB of binary garbage", r);
	expect_sound(r);
	EXPECT_FALSE(r.parsed);
	ASSERT_FALSE(r.messages.empty());
	// Which errors such bytes provoke is left open; each message must still name the input and a
	// line counted from 1.
	for (const tolm9test::Message &m : r.messages) {
		EXPECT_EQ(m.file, kName);
		EXPECT_GT(m.line, 0u);
	}
}

TEST(Hostile, NulBytes) {
	using namespace std::string_literals;
	const std::string kNul = "NUL byte in the input (is this a binary file?)";
	struct Row {
		std::string text;
		unsigned line;
		std::string message;
	};
	// The s suffix keeps the bytes after the NUL, where a plain literal converted to a string
	// would stop. The rows place the byte inside a quoted string, between two tokens, and as the
	// entire input.
	const Row rows[] = {
	    {"options {\n\tdirectory \"a\0b\";\n};\n"s, 2, kNul},
	    {"options {\n\tdirectory \".\";\0\n};\n"s, 2, kNul},
	    {"\0"s, 1, kNul},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(::testing::PrintToString(row.text));
		Isolated r = parse_text(row.text);
		expect_parse_error(r, kName, row.line, row.message);
	}
}

TEST(Hostile, TenMillionCharacterQuotedString) {
	Isolated r =
	    parse_text("options {\n\tdirectory \"" + std::string(10000000, 'x') + "\";\n};\n");
	report("10 million character string", r);
	// A valid configuration: a long string is no error.
	expect_sound(r);
	EXPECT_TRUE(r.parsed) << describe(r);
	EXPECT_EQ(r.check, RESULT_SUCCESS) << describe(r);
	EXPECT_TRUE(r.messages.empty()) << describe(r);
}

TEST(Hostile, MillionAclStatementsInAChain) {
	if (under_thread_sanitizer()) GTEST_SKIP() << kTsanSkip;
	const size_t count = 1000000;
	std::string text = "acl \"a0\" { 10.0.0.1; };\n";
	// Each acl names the one before it, so the last, a999999, stands on a chain of a million
	// links. All names differ, which also puts the search for duplicate names to work on a list of
	// that length.
	for (size_t i = 1; i < count; i++)
		text +=
		    "acl \"a" + std::to_string(i) + "\" { \"a" + std::to_string(i - 1) + "\"; };\n";
	text += "options { allow-query { \"a" + std::to_string(count - 1) + "\"; }; };\n";
	Isolated r = parse_text(text);
	report("1 million chained acl statements", r);
	// The ACL builder follows the chain no deeper than its limit: the list
	// allow-query names can never be built.
	expect_sound(r);
	EXPECT_TRUE(r.parsed) << describe(r);
	EXPECT_EQ(r.check, RESULT_FAILURE) << describe(r);
	EXPECT_EQ(r.messages, (std::vector<tolm9test::Message>{
	                          {kName, count + 1, LEVEL_ERROR,
	                           "acl 'a999999' is nested too deeply (limit 32 levels)"}}))
	    << describe(r);
}

TEST(Hostile, MastersChain100000Deep) {
	if (under_thread_sanitizer()) GTEST_SKIP() << kTsanSkip;
	const size_t count = 100000;
	std::string text = "masters \"m0\" { 192.0.2.1; };\n";
	// m0 holds an address and each later list names the one before it, so the zone's reference to
	// m99999 leads through all 100000 lists.
	for (size_t i = 1; i < count; i++)
		text += "masters \"m" + std::to_string(i) + "\" { \"m" + std::to_string(i - 1) +
		        "\"; };\n";
	text += "zone \"example.com\" { type slave; file \"e.db\"; masters { \"m" +
	        std::to_string(count - 1) + "\"; }; };\n";
	Isolated r = parse_text(text);
	report("masters chain 100000 deep", r);
	expect_sound(r);
	EXPECT_TRUE(r.parsed) << describe(r);
	// In contrast to the acl chain, this depth is accepted: the check has to get through the whole
	// chain within the deadline and memory cap and still succeed.
	EXPECT_EQ(r.check, RESULT_SUCCESS) << describe(r);
}

} // namespace
