// cfg_parse_file_reader: the texts of files come from the caller's reader
// when it has them (an editor's unsaved buffers), from disk when it says so;
// an error it gives is reported as the file's reason; texts that exist only
// in the reader still take part in finding include cycles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "shape.h"

namespace tolm9test {
namespace {

// The first test changes into this directory, so its cases can name files by short relative paths,
// and the expected messages carry the same short names.
const std::string include_data = std::string(TOLM9_TEST_DATA) + "/parser/include";

// A reader over a table of paths: a text, an errno value, or (absent) the disk.
struct Buffers {
	// Looked up by the exact path handed to the reader. Nothing is normalized here, so two
	// spellings of one path would be two different entries.
	std::map<std::string, std::string> texts;
	std::map<std::string, int> errors;
	// Filled in before either table is searched, so refused paths and those left to the disk are
	// recorded too.
	std::vector<std::string> asked; // every path, in the order asked

	// Static so that it can be passed as a plain function; the table comes back through the
	// closure. An error wins over a text for the same path. The text handed out points into the
	// string held by the map, so the table has to stay unchanged while the parser reads.
	static int read(void *closure, const char *path, const char **textp, size_t *lengthp) {
		auto *self = static_cast<Buffers *>(closure);
		self->asked.push_back(path);
		if (auto e = self->errors.find(path); e != self->errors.end()) return e->second;
		auto t = self->texts.find(path);
		// Neither output is set on this path; the return value alone sends the parser to the disk.
		if (t == self->texts.end()) return CFG_READ_FROMDISK;
		*textp = t->second.data();
		*lengthp = t->second.size();
		return 0;
	}
};

struct ReaderCase {
	const char *name;
	Buffers buffers;
	oru_result result;
	std::vector<Message> messages;
	// The exact sequence, repeats included. In the cycle case 'a.conf' is asked for a second time,
	// from 'b.conf', before the cycle is reported.
	std::vector<std::string> asked;
};

Message At(const char *file, unsigned line, std::string text) {
	return Message{file, line, LEVEL_ERROR, std::move(text)};
}

TEST(Reader, TextsFromTheReaderOrTheDisk) {
	const ReaderCase cases[] = {
	    {"every file from disk",
	     {},
	     RESULT_FAILURE,
	     {At("sub/bad-option.conf", 2, "unknown option 'no-such-option'"),
	      At("broken.conf", 3,
	         "invalid value 'maybe' for 'recursion' (expected 'yes' or 'no')")},
	     {"broken.conf", "sub/bad-option.conf"}},
	    {"an unsaved include replaces the file on disk",
	     {{{"sub/bad-option.conf", "// fixed\nrecursion no;"}}, {}, {}},
	     RESULT_FAILURE,
	     {At("broken.conf", 3,
	         "invalid value 'maybe' for 'recursion' (expected 'yes' or 'no')")},
	     {"broken.conf", "sub/bad-option.conf"}},
	    {"an unsaved top file, its include from disk",
	     {{{"broken.conf", "options {\n\tinclude \"sub/options.conf\";\n};\n"}}, {}, {}},
	     RESULT_SUCCESS,
	     {},
	     {"broken.conf", "sub/options.conf"}},
	    {"an include that exists only in the reader",
	     {{{"broken.conf", "include \"new.conf\";\n"},
	       {"new.conf", "options { no-such-option; };"}},
	      {},
	      {}},
	     RESULT_FAILURE,
	     {At("new.conf", 1, "unknown option 'no-such-option'")},
	     {"broken.conf", "new.conf"}},
	    {"the reader's error is the reason given",
	     {{{"broken.conf", "include \"gone.conf\";\n"}}, {{"gone.conf", ENOENT}}, {}},
	     RESULT_FAILURE,
	     {At("broken.conf", 1, "cannot open 'gone.conf': No such file or directory")},
	     {"broken.conf", "gone.conf"}},
	    {"a cycle among texts with no file behind them",
	     {{{"broken.conf", "include \"a.conf\";\n"},
	       {"a.conf", "include \"b.conf\";"},
	       {"b.conf", "\ninclude \"a.conf\";"}},
	      {},
	      {}},
	     RESULT_FAILURE,
	     {At("b.conf", 2, "include cycle: 'a.conf' is already being read")},
	     {"broken.conf", "a.conf", "b.conf", "a.conf"}},
	};
	// The working directory belongs to the whole process, so it is saved here and restored after
	// the loop. The checks in the loop are all EXPECT, so a failed case still reaches the
	// restoring call.
	char old[4096];
	ASSERT_NE(getcwd(old, sizeof old), nullptr);
	ASSERT_EQ(chdir(include_data.c_str()), 0);
	for (const ReaderCase &c : cases) {
		SCOPED_TRACE(c.name);
		// A copy, because the table is const and the reader appends to the list of asked paths.
		Buffers buffers = c.buffers;
		Capture cap;
		cfg_obj *tree = nullptr;
		oru_result r = cfg_parse_file_reader("broken.conf", nullptr, Buffers::read,
		                                     &buffers, cap.log(), cap.mem(), &tree);
		EXPECT_EQ(r, c.result);
		// A tree comes back exactly when the parse succeeds, so the destroy call below also runs
		// with a null tree.
		EXPECT_EQ(tree != nullptr, c.result == RESULT_SUCCESS);
		EXPECT_EQ(cap.messages, c.messages);
		EXPECT_EQ(buffers.asked, c.asked);
		cfg_obj_destroy(&tree);
	}
	EXPECT_EQ(chdir(old), 0);
}

TEST(Reader, TheTopFileFromTheReaderKeepsItsName) {
	Buffers buffers;
	buffers.texts["/nowhere/morva.conf"] = "options {\n\trecursion maybe;\n};";
	Capture cap;
	cfg_obj *tree = nullptr;
	EXPECT_EQ(cfg_parse_file_reader("/nowhere/morva.conf", nullptr, Buffers::read, &buffers,
	                                cap.log(), cap.mem(), &tree),
	          RESULT_FAILURE);
	EXPECT_EQ(cap.messages,
	          (std::vector<Message>{
	              At("/nowhere/morva.conf", 2,
	                 "invalid value 'maybe' for 'recursion' (expected 'yes' or 'no')")}));
	ASSERT_EQ(cap.columns.size(), 1u);
	// The column counts from one and takes the tab as one: the tab, the nine letters of
	// 'recursion' and a space fill 11 columns, so 'maybe' starts at 12.
	EXPECT_EQ(cap.columns[0], 12u);
	/* The top file's own reason has no line to stand on. */
	buffers.errors["/nowhere/other.conf"] = EACCES;
	// The same capture serves both parses and would otherwise still hold the first message.
	cap.messages.clear();
	// For the top file the refusal shows in the result itself, while an include that cannot be
	// opened, as in the cases above, ends in the general RESULT_FAILURE.
	EXPECT_EQ(cfg_parse_file_reader("/nowhere/other.conf", nullptr, Buffers::read, &buffers,
	                                cap.log(), cap.mem(), &tree),
	          RESULT_NOPERM);
	EXPECT_EQ(cap.messages, (std::vector<Message>{Message{
	                            "", 0, LEVEL_ERROR,
	                            "cannot open '/nowhere/other.conf': Permission denied"}}));
}

} // namespace
} // namespace tolm9test
