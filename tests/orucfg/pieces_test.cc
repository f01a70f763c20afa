// A text parsed in pieces on the caller's tasks gives what the parse of the
// whole text gives: the result, every message with its file, line, column,
// level and code in the same order, the tree (printed, and in its JSON
// form) and the files read in the same order. Pieces of at least one byte
// cut the text after every statement that may be cut at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <orucfg/script.h>

#include "shape.h"
#include "task_runner.h"

namespace tolm9test {
namespace {

namespace fs = std::filesystem;

using Runner = tolm9test::task_runner;

struct Outcome {
	oru_result result = RESULT_FAILURE;
	std::vector<Message> messages;
	std::vector<unsigned> columns;
	std::vector<std::string> codes;
	std::string print, json;
	std::vector<std::string> files;
	unsigned reads = 0;                      // calls of the reader
	bool unread = false, incomplete = false; // the root map's marks
};

void expect_same(const Outcome &whole, const Outcome &pieces, const std::string &what) {
	EXPECT_EQ(whole.result, pieces.result) << what;
	EXPECT_EQ(whole.messages, pieces.messages) << what;
	EXPECT_EQ(whole.columns, pieces.columns) << what;
	EXPECT_EQ(whole.codes, pieces.codes) << what;
	EXPECT_EQ(whole.print, pieces.print) << what;
	EXPECT_EQ(whole.json, pieces.json) << what;
	EXPECT_EQ(whole.files, pieces.files) << what;
	EXPECT_EQ(whole.unread, pieces.unread) << what;
	EXPECT_EQ(whole.incomplete, pieces.incomplete) << what;
}

int counting_reader(void *closure, const char *, const char **, size_t *) {
	++*static_cast<std::atomic<unsigned> *>(closure);
	return CFG_READ_FROMDISK;
}

void describe(Capture &cap, cfg_obj *tree, oru_result result, Outcome &out) {
	out.result = result;
	out.messages = cap.messages;
	out.columns = cap.columns;
	out.codes = cap.codes;
	if (tree != nullptr) {
		out.print = print_tree(tree);
		cfg_print_json(
		    tree, nullptr, 0,
		    [](void *closure, const char *text, size_t length) {
			    static_cast<std::string *>(closure)->append(text, length);
		    },
		    &out.json);
		for (unsigned i = 0; i < cfg_tree_filecount(tree); i++)
			out.files.emplace_back(cfg_tree_file(tree, i));
		out.unread = cfg_map_unread(tree);
		out.incomplete = cfg_map_incomplete(tree);
	}
}

// The file parsed whole (tasks null) or in pieces.
Outcome parse_file(const std::string &path, unsigned flags, const cfg_tasks *tasks) {
	Outcome out;
	Capture cap;
	cfg_parseopts opts{nullptr, flags};
	cfg_obj *tree = nullptr;
	std::atomic<unsigned> reads{0};
	oru_result r = cfg_parse_file_tasks(path.c_str(), &opts, counting_reader, &reads, tasks,
	                                    cap.log(), cap.mem(), &tree);
	describe(cap, tree, r, out);
	out.reads = reads;
	cfg_obj_destroy(&tree);
	return out;
}

Outcome parse_text(const std::string &text, unsigned flags, const cfg_tasks *tasks) {
	Outcome out;
	Capture cap;
	cfg_parseopts opts{nullptr, flags};
	cfg_obj *tree = nullptr;
	oru_result r = cfg_parse_buffer_tasks(text.data(), text.size(), "pieces.conf", &opts, tasks,
	                                      cap.log(), cap.mem(), &tree);
	describe(cap, tree, r, out);
	cfg_obj_destroy(&tree);
	return out;
}

class InDirectory {
      public:
	explicit InDirectory(const fs::path &dir) : old_(fs::current_path()) {
		fs::current_path(dir);
	}
	~InDirectory() { fs::current_path(old_); }
	InDirectory(const InDirectory &) = delete;
	InDirectory &operator=(const InDirectory &) = delete;

      private:
	fs::path old_;
};

TEST(Pieces, EveryFixtureAsWhole) {
	Runner runner;
	cfg_tasks tasks{Runner::run, &runner, 4, 1};
	unsigned files = 0;
	for (const auto &entry : fs::recursive_directory_iterator(TOLM9_TEST_DATA)) {
		if (!entry.is_regular_file() || entry.path().extension() != ".conf") continue;
		files++;
		// Relative includes are read from the fixture's directory.
		InDirectory in(entry.path().parent_path());
		std::string name = entry.path().filename().string();
		for (unsigned flags : {0u, unsigned{CFG_PARSE_PARTIAL}}) {
			Outcome whole = parse_file(name, flags, nullptr);
			Outcome pieces = parse_file(name, flags, &tasks);
			expect_same(whole, pieces, entry.path().string());
		}
	}
	EXPECT_GT(files, 50u);
	EXPECT_GT(runner.runs, 0u);
}

// Statements, many with errors, that a generated configuration repeats;
// "@" is the statement's number.
const char *const statements[] = {
    "zone \"z@.example\" { type master; file \"z@.db\"; };\n",
    "zone \"z@.example\" {\n\ttype master;\n\tfile \"z@.db\";\n};\n",
    "options { directory \"/var/lib/morva\"; };\n",
    "frobnicate@ yes;\n",
    "zone \"m@.example\" { type master; file \"m@.db\" };\n",
    "acl a@ { 10.0.0.1; !192.0.2.0/24; key k; };\n",
    "# a comment ; with { braces\nacl b@ { any; };\n",
    "// another ; }\nacl c@ { none; }; // after\n",
    "/* a comment\n   over lines ; } { */ acl d@ { localhost; };\n",
    "zone \"multi\nline@\" { type master; file \"x\"; };\n",
    "};\n",
    ";\n",
    "key \"k@\" { algorithm hmac-sha256; secret \"c2VjcmV0\"; };\n",
    "controls { };\n",
    "view \"v@\" {\n\tzone \"w@.example\" { type master; file \"w.db\"; };\n\trecursion no;\n};\n",
    "zone \"n@.example\" { type masterr; file \"n.db\"; };\n",
    "options { directory \"/tmp\"; directory \"/var\"; };\n",
    "zone \"e@.example\" { type master; file \"e\\\"@\\\".db\"; };\n",
    "zone \"t@.example\" { type master; file \"t.db\"; allow-query { 10.0.0.300; }; };\n",
    "include \"inc@.conf\";\n",
    "include \"missing@.conf\";\n",
    "server 10.0.0.1 { keys k1; }; server 10.0.0.2 { bogus; };\n",
    "logging { channel c@ { file \"l.log\"; }; category default { c@; }; };\n",
    "zone \"deep@\" { type master; file \"d.db\"; update-policy { grant k@ name x. A; }; };\n",
    "masters ms@ { 192.0.2.1; };\n",
    "trust-anchors { \"example.\" initial-key 257 3 8 \"AwEAAQ==\"; };\n",
    "zone \"open@ { type master; file \"o.db\"; };\n",
    "acl q@ { \"10.0.0.1; };\nacl r@ { any; };\n",
    "zone \"u@.example\" { type master; file \"u.db\"; }\nzone \"v@.example\" { type master; };\n",
    "options { secret \"s@\"; };\n",
    "acl s@ { 10.0.0.1; }; };\n",
};

// A configuration of 'count' statements from the table: the first two only,
// or (errors) any of them one time in 'one_in'.
std::string generated(unsigned count, unsigned seed, bool errors, unsigned one_in = 8) {
	std::string text;
	unsigned x = seed;
	for (unsigned i = 0; i < count; i++) {
		x = x * 1103515245u + 12345u;
		unsigned k = errors && (x >> 8) % one_in == 0 ? (x >> 16) % std::size(statements)
		                                              : (x >> 16) % 2;
		std::string s = statements[k];
		for (size_t at = s.find('@'); at != std::string::npos; at = s.find('@'))
			s.replace(at, 1, std::to_string(i % 50));
		text += s;
	}
	return text;
}

TEST(Pieces, GeneratedTextsWithErrorsInManyPieces) {
	for (unsigned threads : {0u, 3u, 8u}) {
		Runner runner{threads};
		for (size_t bytes : {size_t{1}, size_t{100}, size_t{4096}}) {
			cfg_tasks tasks{Runner::run, &runner, 8, bytes};
			for (unsigned seed = 1; seed <= 6; seed++) {
				bool errors = seed > 1;
				// The last has more errors than the parse reports.
				std::string text = generated(300, seed, errors, seed == 6 ? 1 : 8);
				if (seed == 3) text = "\xef\xbb\xbf" + text; // a byte-order mark
				if (seed == 4) text.pop_back();              // no final line feed
				for (unsigned flags : {0u, unsigned{CFG_PARSE_PARTIAL}}) {
					std::string what = "seed " + std::to_string(seed) +
					                   " bytes " + std::to_string(bytes) +
					                   " threads " + std::to_string(threads);
					expect_same(parse_text(text, flags, nullptr),
					            parse_text(text, flags, &tasks), what);
				}
			}
		}
	}
}

// A temporary directory with a main file and the files it includes.
class Files {
      public:
	Files() {
		char name[] = "/tmp/tolm9-pieces-XXXXXX";
		EXPECT_NE(mkdtemp(name), nullptr);
		dir_ = name;
	}
	~Files() {
		std::error_code ec;
		fs::remove_all(dir_, ec);
	}
	Files(const Files &) = delete;
	Files &operator=(const Files &) = delete;
	std::string write(const std::string &name, const std::string &text) const {
		std::string path = (dir_ / name).string();
		std::ofstream(path, std::ios::binary) << text;
		return path;
	}
	const fs::path &dir() const { return dir_; }

      private:
	fs::path dir_;
};

TEST(Pieces, IncludesAreReadWhereTheyStand) {
	Files files;
	for (unsigned i = 0; i < 50; i++)
		files.write("inc" + std::to_string(i) + ".conf",
		            i % 7 == 3 ? "options { port 53; };\nbroken here;\n"
		                       : "acl i" + std::to_string(i) + " { any; };\n");
	InDirectory in(files.dir());
	Runner runner{4};
	cfg_tasks tasks{Runner::run, &runner, 4, 1};
	// A clean text is joined from its pieces: each include is read once,
	// as the whole parse reads it (a text parsed whole after its pieces
	// would read them twice).
	files.write("clean.conf", generated(400, 1, false) + "include \"inc1.conf\";\n" +
	                              generated(400, 2, false) + "include \"inc2.conf\";\n" +
	                              "include \"inc1.conf\";\n");
	Outcome whole = parse_file("clean.conf", 0, nullptr);
	Outcome pieces = parse_file("clean.conf", 0, &tasks);
	EXPECT_EQ(runner.runs, 2u); // the walk that cuts, then the pieces
	expect_same(whole, pieces, "clean.conf");
	EXPECT_EQ(whole.result, RESULT_SUCCESS);
	EXPECT_EQ(whole.reads, 4u);
	EXPECT_EQ(pieces.reads, whole.reads);
	EXPECT_EQ(pieces.files, (std::vector<std::string>{"clean.conf", "inc1.conf", "inc2.conf"}));
	for (unsigned seed = 2; seed <= 5; seed++) {
		std::string name = "errors" + std::to_string(seed) + ".conf";
		files.write(name, generated(300, seed, true));
		for (unsigned flags : {0u, unsigned{CFG_PARSE_PARTIAL}})
			expect_same(parse_file(name, flags, nullptr),
			            parse_file(name, flags, &tasks), name);
	}
}

TEST(Pieces, StatementsDefinedTwiceAcrossPieces) {
	// Each one's first definition stays, wherever the pieces are cut; the
	// messages come where the whole parse gives them.
	std::string text = "options { port 53; };\n" + generated(200, 1, false) +
	                   "options { port 54; };\nfrobnicate;\n" + generated(200, 2, false) +
	                   "options { port 55; };\n";
	Runner runner;
	cfg_tasks tasks{Runner::run, &runner, 4, 1};
	Outcome whole = parse_text(text, CFG_PARSE_PARTIAL, nullptr);
	expect_same(whole, parse_text(text, CFG_PARSE_PARTIAL, &tasks), "defined twice");
	ASSERT_EQ(whole.messages.size(), 3u);
	EXPECT_EQ(whole.messages[0].text, "'options' redefined (previous definition at "
	                                  "pieces.conf:1)");
	EXPECT_EQ(whole.messages[1].text, "unknown option 'frobnicate'");
	EXPECT_EQ(whole.messages[2].text, whole.messages[0].text);
	EXPECT_NE(whole.json.find("\"port\": 53"), std::string::npos);
}

TEST(Pieces, TooManyErrorsStopWhereTheWholeParseStops) {
	std::string text;
	for (unsigned i = 0; i < 150; i++)
		text += "zone \"z" + std::to_string(i) + "\" { type master; file \"f\"; };\nbad" +
		        std::to_string(i) + ";\n";
	Runner runner;
	cfg_tasks tasks{Runner::run, &runner, 4, 1};
	Outcome whole = parse_text(text, CFG_PARSE_PARTIAL, nullptr);
	expect_same(whole, parse_text(text, CFG_PARSE_PARTIAL, &tasks), "too many");
	ASSERT_FALSE(whole.messages.empty());
	EXPECT_EQ(whole.messages.back().text, "too many errors; giving up");
}

TEST(Pieces, OneTaskOrShortTextsAreParsedWhole) {
	Runner runner;
	std::string text = generated(100, 1, false);
	cfg_tasks one{Runner::run, &runner, 1, 1};
	cfg_tasks measure{Runner::run, &runner, 8, 0}; // under CFG_PIECES_FROM
	expect_same(parse_text(text, 0, nullptr), parse_text(text, 0, &one), "one task");
	expect_same(parse_text(text, 0, nullptr), parse_text(text, 0, &measure), "short");
	EXPECT_EQ(runner.runs, 0u);
}

} // namespace
} // namespace tolm9test
