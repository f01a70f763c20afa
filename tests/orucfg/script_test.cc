// What scripts read from a tree: the JSON form and the values JSON pointers
// name in it, zone names and classes in canonical form, the files a tree was
// read from, and the differences of two trees as the server reads them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <oru/mem_internal.h>
#include <orucfg/script.h>

#include "shape.h"

namespace tolm9test {
namespace {

namespace fs = std::filesystem;

// The output callback for cfg_print_json, with the target string as its closure. It goes by
// 'length' and does not look for a terminator, and it adds to what is there, because the output
// may come in several pieces.
void append(void *closure, const char *text, size_t length) {
	static_cast<std::string *>(closure)->append(text, length);
}

// The JSON form on one line (without its final line feed), or "NOTFOUND".
std::string json_of(const cfg_obj *tree, const char *pointer, unsigned flags = 0) {
	// Starts empty on each call, so that the check below can tell whether a failed lookup wrote
	// anything.
	std::string out;
	// One-line output is added to whatever flags the caller gives, which lets the expected JSON be
	// written as a single string.
	oru_result r = cfg_print_json(tree, pointer, flags | CFG_PRINTER_ONELINE, append, &out);
	// A pointer that names nothing must also write nothing. Output in that case changes the
	// returned text, so the comparison with "NOTFOUND" fails and shows what was written.
	if (r == RESULT_NOTFOUND) return out.empty() ? "NOTFOUND" : "NOTFOUND but wrote " + out;
	// Other results become text as well, so that a failing comparison shows the code in place of
	// an empty string.
	if (r != RESULT_SUCCESS) return "result " + std::to_string(r);
	// back() on an empty string is undefined, hence the test for empty first. Just one line feed
	// is removed; a second one would stay and fail the comparison.
	if (!out.empty() && out.back() == '\n') out.pop_back();
	return out;
}

// One lookup: 'config' is parsed, and the value that 'pointer' names must print as 'json'. Values
// are expected in their meaning, not their spelling: perm 0600 is octal and gives 6 * 64 = 384,
// and 512M gives 512 * 1048576 = 536870912.
struct PointerCase {
	const char *name;
	const char *config;
	// A JSON pointer: the empty one names the whole document, and others start with '/'. Within a
	// token "~1" stands for '/', so the zone keyed "id.server/CH" is reached with "id.server~1CH"
	// and the prefix "2001:db8::/48" with "2001:db8::~148".
	const char *pointer;
	// Compared as text, so the order of members and the spaces count. "@file" is "test.conf"
	// because the configurations are parsed under the default label.
	const char *json;
};

// Each kind of value, and how statements are keyed.
const PointerCase kPointerCases[] = {
    {"string", R"(options { directory "/var/lib/morva"; };)", "/options/directory",
     R"("/var/lib/morva")"},
    {"number", "options { port 5353; };", "/options/port", "5353"},
    {"octal number is its value", R"(controls { unix "/run/morva/c" perm 0600 owner 0 group 0; };)",
     "/controls/0/unix/0/perm", "384"},
    {"size with a unit", "options { max-cache-size 512M; };", "/options/max-cache-size",
     "536870912"},
    {"size keyword in lower case", "options { max-cache-size Unlimited; };",
     "/options/max-cache-size", R"("unlimited")"},
    {"boolean", "options { recursion yes; notify no; };", "/options",
     "{\"@file\": \"test.conf\", "
     "\"@line\": 1, \"recursion\": true, \"notify\": false}"},
    {"keyword of a choice in lower case", "options { forward ONLY; };", "/options/forward",
     R"("only")"},
    {"bare keyword", "options { pid-file none; };", "/options/pid-file", R"("none")"},
    {"socket address", "options { notify-source 192.0.2.1 port 5353; };", "/options/notify-source",
     R"("192.0.2.1 port 5353")"},
    {"wildcard socket address", "options { query-source address * port *; };",
     "/options/query-source", R"("* port *")"},
    {"address-match list",
     R"(options { allow-query { !10/8; key "k"; { any; }; internal; ANY; }; };)",
     "/options/allow-query",
     R"([{"not": "10.0.0.0/8"}, {"key": "k"}, ["any"], "internal", "any"])"},
    {"tuple fields by name, those left out absent", "options { listen-on { any; }; };",
     "/options/listen-on", R"([{"acl": ["any"]}])"},
    {"clause with no value", "logging { channel c { null; }; };", "/logging/channel/0",
     R"({"name": "c", "null": null})"},
    {"keyword before a list", "options { root-delegation-only exclude { \"a\"; }; };",
     "/options/root-delegation-only", R"({"exclude": ["a"]})"},
    {"statement keyed by name", "acl internal { 10/8; };", "/acl/internal",
     R"({"@file": "test.conf", "@line": 1, "value": ["10.0.0.0/8"]})"},
    {"zone keyed as the name printer gives it",
     "\n\nzone \"Example.COM.\" { type master; file \"f\"; };", "/zone/Example.COM",
     R"({"@file": "test.conf", "@line": 3, "type": "master", "file": "f"})"},
    {"root zone", R"(zone "." { type hint; file "root.hints"; };)", "/zone/./file",
     R"("root.hints")"},
    {"zone of another class", R"(zone "id.server" chaos { type master; file "f"; };)",
     "/zone/id.server~1CH/class", R"("CH")"},
    {"zone with class IN keyed by its name", R"(zone "a.example" in { type master; file "f"; };)",
     "/zone/a.example/class", R"("IN")"},
    {"zone in a view of another class",
     R"(view "v" CH { zone "id.server" { type master; file "f"; }; };)",
     "/view/v/zone/id.server~1CH/type", R"("master")"},
    {"server keyed by its prefix", "server 2001:db8::/48 { transfers 2; };",
     "/server/2001:db8::~148/transfers", "2"},
    {"key secret", R"(key "k" { algorithm hmac-sha256; secret "c2VjcmV0"; };)", "/key/k/secret",
     R"("c2VjcmV0")"},
    {"dlz statements keyed by name, at the top level and in a view",
     "dlz \"db\" { database \"drv a b\"; search no; };\nview v { dlz \"in\" { database x; }; };",
     "",
     R"({"dlz": {"db": {"@file": "test.conf", "@line": 1, "database": "drv a b", "search": false}}, )"
     R"("view": {"v": {"@file": "test.conf", "@line": 2, "dlz": {"in": {"@file": "test.conf", )"
     R"("@line": 2, "database": "x"}}}}})"},
    {"statement position", "\noptions { };", "/options/@line", "2"},
    {"whole document", "acl a { any; };", "",
     R"({"acl": {"a": {"@file": "test.conf", "@line": 1, "value": ["any"]}}})"},
    {"empty document", "", "", "{}"},
    {"name that is not there", "options { };", "/options/directory", "NOTFOUND"},
    {"pointer without its slash", "options { port 1; };", "options/port", "NOTFOUND"},
    {"empty reference token", "options { port 1; };", "/options/", "NOTFOUND"},
    {"index with a leading zero", "options { listen-on { any; }; };", "/options/listen-on/00",
     "NOTFOUND"},
    {"index past the end", "options { listen-on { any; }; };", "/options/listen-on/1", "NOTFOUND"},
    {"index '-'", "options { listen-on { any; }; };", "/options/listen-on/-", "NOTFOUND"},
    {"bad escape", "zone \"a/b\" { type master; file \"f\"; };", "/zone/a~2b", "NOTFOUND"},
    {"escaped slash", "acl \"a/b\" { any; };", "/acl/a~1b/value/0", R"("any")"},
    {"into a scalar", "options { port 1; };", "/options/port/0", "NOTFOUND"},
};

// A configuration that does not parse ends the whole test, while a wrong value is reported and the
// remaining cases still run.
TEST(JsonForm, ValuesAndPointers) {
	for (const PointerCase &c : kPointerCases) {
		Parsed p(c.config);
		ASSERT_EQ(p.result, RESULT_SUCCESS) << c.name;
		EXPECT_EQ(json_of(p.root(), c.pointer), c.json) << c.name;
	}
}

// CFG_PRINTER_XKEY has to hide key material in each of the three statements that hold it here:
// key, trusted-keys and managed-keys.
TEST(JsonForm, SecretsHidden) {
	Parsed p(R"(key "k" { algorithm hmac-sha256; secret "c2VjcmV0"; };
trusted-keys { "example." 257 3 8 "AwEAAQ=="; };
managed-keys { "example." initial-key 257 3 8 "AwEAAg=="; };
)");
	ASSERT_EQ(p.result, RESULT_SUCCESS);
	std::string all = json_of(p.root(), "", CFG_PRINTER_XKEY);
	// Searching the whole output catches the secret wherever it might turn up, not just in the
	// member where it is expected.
	EXPECT_EQ(all.find("c2VjcmV0"), std::string::npos) << all;
	// Both public keys begin with "AwEA", so one search covers the trusted and the managed key.
	EXPECT_EQ(all.find("AwEA"), std::string::npos) << all;
	// Pointing straight at the secret must hide it as well as printing the tree around it does.
	EXPECT_EQ(json_of(p.root(), "/key/k/secret", CFG_PRINTER_XKEY), R"("****")");
	// Only the "key" field is masked. The name, flags, protocol and algorithm of the same tuple
	// stay readable.
	EXPECT_EQ(
	    json_of(p.root(), "/trusted-keys/0/0", CFG_PRINTER_XKEY),
	    R"({"name": "example.", "flags": 257, "protocol": 3, "algorithm": 8, "key": "****"})");
	EXPECT_EQ(json_of(p.root(), "/managed-keys/0/0/key", CFG_PRINTER_XKEY), R"("****")");
}

// Zone names and other strings take different ways into JSON. A name first goes through the name
// printer, whose backslashes JSON then escapes again; a file value is escaped once, for JSON.
TEST(JsonForm, TextThatIsNotPlainStaysValidJson) {
	// The first name is written a\"b in the configuration, which stands for a"b. The second name
	// ends in the single byte 0xE9, which is not valid UTF-8 by itself, and its file is one
	// control byte.
	Parsed p("zone \"a\\\"b\" { type master; file \"x\ty\\\\z\"; };\n"
	         "zone \"caf\xe9\" { type master; file \"\x01\"; };\n");
	ASSERT_EQ(p.result, RESULT_SUCCESS);
	// The token carries the backslash that the name printer puts before the quote, because members
	// are keyed by the printed name and not by the bytes of the string.
	EXPECT_EQ(json_of(p.root(), "/zone/a\\\"b/file"), R"("x\ty\\z")");
	EXPECT_EQ(
	    json_of(p.root(), "/zone"),
	    R"({"a\\\"b": {)"
	    "\"@file\": \"test.conf\", \"@line\": 1, \"type\": \"master\", "
	    "\"file\": \"x\\ty\\\\z\"}, \"caf\\\\233\": {\"@file\": \"test.conf\", \"@line\": 2, "
	    "\"type\": \"master\", \"file\": \"\\u0001\"}}");
}

// A string's bytes in its JSON form: runs of plain text between escapes,
// control bytes, valid UTF-8 as it is, and every byte that starts no valid
// sequence as U+FFFD.
TEST(JsonForm, StringBytes) {
	struct string_case {
		const char *written; // inside the quotes of a file clause, escapes and all
		const char *json;
	};
	// The two parts of "bad\xe9" "byte" must stay apart, since 'b' is a hex digit and would extend
	// the escape. The sequence e2 82 is cut off before its third byte and gives one U+FFFD for
	// each of the two bytes; ed a0 80 would encode a surrogate, which UTF-8 forbids, and gives
	// three.
	const string_case cases[] = {
	    {"plain/text.db", R"("plain/text.db")"},
	    {"a\\\"b\\\"c", R"("a\"b\"c")"},
	    {"x\\\\y", R"("x\\y")"},
	    {"x\x7fy\x1fz", R"("x\u007fy\u001fz")"},
	    {"tab\there", R"("tab\there")"},
	    {"caf\xc3\xa9 \xe2\x82\xac!", "\"caf\xc3\xa9 \xe2\x82\xac!\""},
	    {"bad\xe9"
	     "byte",
	     R"("bad\ufffdbyte")"},
	    {"cut\xe2\x82", R"("cut\ufffd\ufffd")"},
	    {"\xed\xa0\x80surrogate", R"("\ufffd\ufffd\ufffdsurrogate")"},
	};
	for (const string_case &c : cases) {
		// The bytes pass through the configuration's own quoting first: a\"b is read as a"b, and
		// only that value is then escaped for JSON.
		Parsed p(std::string("zone \"z\" { type master; file \"") + c.written + "\"; };\n");
		ASSERT_EQ(p.result, RESULT_SUCCESS) << c.written;
		EXPECT_EQ(json_of(p.root(), "/zone/z/file"), c.json) << c.written;
	}
}

// The layout without CFG_PRINTER_ONELINE: two spaces for each level, one member on a line, an
// empty list as [] and a line feed at the end, which json_of would have removed.
TEST(JsonForm, PrettyLayout) {
	Parsed p("options {\n\tdirectory \"/d\";\n\tlisten-on { };\n};\nzone \"a\" { type hint; "
	         "file \"r\"; };\n");
	ASSERT_EQ(p.result, RESULT_SUCCESS);
	std::string out;
	// A null pointer selects the whole document, as the empty string does in the other tests.
	ASSERT_EQ(cfg_print_json(p.root(), nullptr, 0, append, &out), RESULT_SUCCESS);
	EXPECT_EQ(out, R"({
  "options": {
    "@file": "test.conf",
    "@line": 1,
    "directory": "/d",
    "listen-on": [
      {
        "acl": []
      }
    ]
  },
  "zone": {
    "a": {
      "@file": "test.conf",
      "@line": 5,
      "type": "hint",
      "file": "r"
    }
  }
}
)");
}

// The printer takes only the root of a tree. Each refused call shares 'out', so the last check
// covers them all.
TEST(JsonForm, RefusesWhatIsNotAWholeTree) {
	Parsed p("options { port 1; };");
	ASSERT_EQ(p.result, RESULT_SUCCESS);
	std::string out;
	EXPECT_EQ(cfg_print_json(nullptr, nullptr, 0, append, &out), RESULT_FAILURE);
	// A statement inside the tree is a valid object, yet it is refused: to print a part of a tree,
	// pass the root and a pointer.
	EXPECT_EQ(cfg_print_json(clause(p.root(), "options"), nullptr, 0, append, &out),
	          RESULT_FAILURE);
	// A missing output callback is an error too, although the tree itself is whole.
	EXPECT_EQ(cfg_print_json(p.root(), nullptr, 0, nullptr, nullptr), RESULT_FAILURE);
	// A refusal comes before any output, so a caller is not left with half a document.
	EXPECT_EQ(out, "");
}

// Names lose their final dot, except for the root, and keep the case they were written in. Classes
// come out in one spelling: chaos gives CH, CLASS4 gives HS, and a number without a mnemonic stays
// a number, as in CLASS999. A word that is no class is only put in upper case.
TEST(Names, ZoneNamesAndClasses) {
	struct {
		const char *config;
		const char *name;
		// Null also means that cfg_statement_class must return false and leave an empty string in
		// the buffer.
		const char *cls; // null: none written
	} cases[] = {
	    {R"(zone "Example.COM." { };)", "Example.COM", nullptr},
	    {R"(zone "." { };)", ".", nullptr},
	    {R"(zone "a\\.b.example" in { };)", "a\\.b.example", "IN"},
	    {R"(zone "x" chaos { };)", "x", "CH"},
	    {R"(zone "x" CLASS4 { };)", "x", "HS"},
	    {R"(zone "x" Class999 { };)", "x", "CLASS999"},
	    {R"(zone "x" bogus { };)", "x", "BOGUS"},
	    {R"(zone "a..b" { };)", "a..b", nullptr}, // not a domain name: as written
	    // octets the name printer escapes, in a name that is valid
	    {R"(zone "Mail@Example" { };)", "Mail\\@Example", nullptr},
	    {R"(zone "a b." { };)", "a\\032b", nullptr},
	};
	// The escapes are those of domain names: '@' gets a backslash, and a space, octet 32, becomes
	// \032 in decimal. "a..b" has an empty label and so is no domain name, which is why it comes
	// back unchanged.
	for (const auto &c : cases) {
		Parsed p(c.config);
		ASSERT_EQ(p.result, RESULT_SUCCESS) << c.config;
		const cfg_obj *zone = first(clause(p.root(), "zone"));
		// Neither buffer is initialized, so the comparisons below also depend on both functions
		// writing a terminated string in every case.
		char name[1100], cls[32];
		cfg_zone_name(zone, name, sizeof(name));
		EXPECT_STREQ(name, c.name) << c.config;
		EXPECT_EQ(cfg_statement_class(zone, cls, sizeof(cls)), c.cls != nullptr)
		    << c.config;
		// Without a class the buffer must hold "", so a caller may print it without looking at the
		// return value.
		EXPECT_STREQ(cls, c.cls != nullptr ? c.cls : "") << c.config;
	}
	// Room for three characters and the terminator, so "long.example" is cut to "lon" and does not
	// overrun the buffer.
	char small[4];
	Parsed p(R"(zone "long.example" { };)");
	cfg_zone_name(first(clause(p.root(), "zone")), small, sizeof(small));
	EXPECT_STREQ(small, "lon");
	// The root is no zone statement. The buffer still holds "lon" from the call before, so the
	// check shows that it is emptied and not just left alone.
	cfg_zone_name(p.root(), small, sizeof(small));
	EXPECT_STREQ(small, "");
}

// Runs each test inside a temporary directory of its own. The names of files are expected as they
// were written, such as "sub/b.conf", so they have to be opened relative to the current directory.
class FilesRead : public ::testing::Test {
      protected:
	void SetUp() override {
		// The process id keeps test programs that run at the same time out of each other's files.
		dir_ = fs::temp_directory_path() / ("tolm9-files-" + std::to_string(getpid()));
		// Also makes dir_ itself, as the parent of "sub".
		fs::create_directories(dir_ / "sub");
		// Has to be read before the change of directory on the next line, or TearDown would have
		// nowhere to go back to.
		saved_ = fs::current_path();
		fs::current_path(dir_);
	}
	void TearDown() override {
		// Leave the directory before removing it: the process would otherwise stand in a directory
		// that no longer exists, and later tests with relative paths would fail.
		fs::current_path(saved_);
		fs::remove_all(dir_);
	}
	// The stream is a temporary that closes at the end of the statement, so the text is in the
	// file before a parse opens it. An existing file is replaced.
	static void write(const char *path, const char *text) { std::ofstream(path) << text; }
	fs::path dir_, saved_;
};

// A file is listed when it is first read, and an include's own includes come before the next
// include of the outer file.
TEST_F(FilesRead, InTheOrderRead) {
	// sub/b.conf is included a second time at the end. It is read again but must not be listed
	// again.
	write("main.conf",
	      "include \"sub/b.conf\";\ninclude \"a.conf\";\ninclude \"sub/b.conf\";\n");
	// The name is relative to the current directory, as in main.conf.
	write("a.conf", "include \"sub/c.conf\";\n");
	write("sub/b.conf", "acl b { any; };\n");
	write("sub/c.conf", "acl c { any; };\n");
	// The from_file tag selects the constructor that reads a file by name; without it the string
	// would be parsed as configuration text.
	Parsed p(Parsed::from_file{}, "main.conf");
	ASSERT_EQ(p.result, RESULT_SUCCESS);
	std::vector<std::string> files;
	for (unsigned i = 0; i < cfg_tree_filecount(p.root()); i++)
		files.emplace_back(cfg_tree_file(p.root(), i));
	EXPECT_EQ(files,
	          (std::vector<std::string>{"main.conf", "sub/b.conf", "a.conf", "sub/c.conf"}));
	// There are four files, so the valid indexes are 0 to 3 and the count itself is the first that
	// gives null.
	EXPECT_EQ(cfg_tree_file(p.root(), 4), nullptr);
	// Only the root knows the files. Another object of the same tree counts none, and a null tree
	// gives no name.
	EXPECT_EQ(cfg_tree_filecount(clause(p.root(), "acl")), 0u);
	EXPECT_EQ(cfg_tree_file(nullptr, 0), nullptr);
}

// Enough files that their index grows several times; each included twice
// (the second time from another file) and named by its objects as read.
TEST_F(FilesRead, ManyFilesEachOnce) {
	constexpr int count = 300;
	// Both texts hold the same 300 includes. main.conf reads again.conf first, so the files are
	// met there for the first time and once more in main.conf itself.
	std::string main_text, again;
	std::vector<std::string> expected{"main.conf"};
	for (int i = 0; i < count; i++) {
		// Even numbers lie in the directory itself and odd ones in "sub": f0.conf, sub/f1.conf,
		// f2.conf and so on.
		std::string name = (i % 2 ? "sub/f" : "f") + std::to_string(i) + ".conf";
		write(name.c_str(), ("acl a" + std::to_string(i) + " { any; };\n").c_str());
		main_text += "include \"" + name + "\";\n";
		again += "include \"" + name + "\";\n";
		expected.push_back(name);
	}
	write("again.conf", again.c_str());
	// again.conf is read right after main.conf and before any of the numbered files, so it belongs
	// at index 1. This moves file number i to index i + 2.
	expected.insert(expected.begin() + 1, "again.conf");
	write("main.conf", ("include \"again.conf\";\n" + main_text).c_str());
	Parsed p(Parsed::from_file{}, "main.conf");
	ASSERT_EQ(p.result, RESULT_SUCCESS);
	std::vector<std::string> files;
	for (unsigned i = 0; i < cfg_tree_filecount(p.root()); i++)
		files.emplace_back(cfg_tree_file(p.root(), i));
	// 302 names, and not 602: a file included twice appears once, at the place of its first
	// reading.
	EXPECT_EQ(files, expected);
	// The acls, read twice each: every one names its own file, by the
	// pointer the list of files holds.
	int seen = 0;
	// The list holds 600 acls in the order read: 300 by way of again.conf, then the same 300 by
	// way of main.conf. Parsing does not check for duplicate names.
	for (const cfg_listelt *e = cfg_list_first(clause(p.root(), "acl")); e != nullptr;
	     e = cfg_list_next(e), seen++) {
		const cfg_obj *acl = cfg_listelt_value(e);
		// Maps both rounds to the number of the file. For the entry at 301 this gives 1, whose
		// file is at index 3, sub/f1.conf.
		int i = (seen % count);
		// EXPECT_EQ on two char pointers compares addresses, not text. That is what is wanted: an
		// object read before the list of files grew, or on the second reading, must still share
		// the pointer in the list. EXPECT_STREQ would accept a copy.
		EXPECT_EQ(cfg_obj_file(acl), cfg_tree_file(p.root(), static_cast<unsigned>(i + 2)))
		    << seen;
	}
	// Catches a loop that ended early or did not run at all.
	EXPECT_EQ(seen, 2 * count);
}

// Text from memory has no file, so its label stands in as the one name. Without a label the tree
// lists nothing.
TEST(FilesReadFromText, OneNameOrNone) {
	Parsed labelled("options { };", "<stdin>");
	EXPECT_EQ(cfg_tree_filecount(labelled.root()), 1u);
	EXPECT_STREQ(cfg_tree_file(labelled.root(), 0), "<stdin>");
	Parsed unlabelled("options { };", nullptr);
	EXPECT_EQ(cfg_tree_filecount(unlabelled.root()), 0u);
}

/* ---- differences ------------------------------------------------------ */

// One line per difference: "+ statement name (view V, type) [clause] old -> new".
std::string line_of(const cfg_change &c) {
	// A kind that is neither added nor removed is shown as "~". The parts that follow are left
	// out, with their brackets and leading space, when their field is null, which gives lines such
	// as "+ zone b (view _default) [slave] (none) -> ...".
	std::string s = c.kind == CFG_CHANGE_ADDED ? "+" : c.kind == CFG_CHANGE_REMOVED ? "-" : "~";
	s += " ";
	s += c.statement;
	if (c.name != nullptr) s += std::string(" ") + c.name;
	if (c.view != nullptr) s += std::string(" (view ") + c.view + ")";
	if (c.zone_type != nullptr) s += std::string(" [") + c.zone_type + "]";
	if (c.clause != nullptr) s += std::string(": ") + c.clause;
	s += " ";
	// An added entry has no old text and a removed one no new text. Writing "(none)" keeps that
	// apart from an empty value.
	s += c.old_text != nullptr ? c.old_text : "(none)";
	s += " -> ";
	s += c.new_text != nullptr ? c.new_text : "(none)";
	return s;
}

// Runs cfg_diff and gives its differences as lines, in the order reported. It also checks, on
// behalf of each caller, that the comparison succeeded and that its count agrees with the number
// of callbacks.
std::vector<std::string> differences(const cfg_obj *a, const cfg_obj *b, oru_mem *mctx,
                                     size_t *count = nullptr) {
	std::vector<std::string> lines;
	size_t n = 0;
	// The lambda captures nothing, because it has to convert to a plain function pointer. The
	// vector travels through the closure argument instead.
	oru_result r = cfg_diff(
	    a, b, mctx,
	    [](void *closure, const cfg_change *c) {
		    // The line is composed while the callback runs, so the result does not depend on how
		    // long the strings of the change stay valid.
		    static_cast<std::vector<std::string> *>(closure)->push_back(line_of(*c));
	    },
	    &lines, &n);
	EXPECT_EQ(r, RESULT_SUCCESS);
	EXPECT_EQ(n, lines.size());
	if (count != nullptr) *count = n;
	return lines;
}

// 'changes' has to name each difference in the order reported. In these cases an added entry comes
// before a removed one of the same statement; an empty list means that the two texts mean the
// same.
struct DiffCase {
	const char *name;
	const char *old_config;
	const char *new_config;
	std::vector<std::string> changes;
};

// The old side of the first two cases and of the test that runs out of memory. It mixes lists
// whose order counts, a repeated clause, a nested block and statements with and without names, so
// a change here has to be repeated in the reordered text below.
const char *const kBase = R"(
options {
	directory "/var/lib/morva";
	recursion yes;
	listen-on port 53 { 127.0.0.1; };
	listen-on port 5353 { any; };
	allow-query { 10/8; any; };
	forwarders { 192.0.2.1; 192.0.2.2; };
	max-cache-size 1M;
	rate-limit { window 5; responses-per-second 10; };
};
key "k" { algorithm hmac-sha256; secret "c2VjcmV0"; };
acl internal { 10/8; };
controls { inet 127.0.0.1 allow { localhost; } keys { "k"; "j"; }; };
zone "example.com" { type master; file "db.example"; };
zone "old.example" { type master; file "db.old"; };
)";

// The second entry must stay second: the out-of-memory test picks it by index, as a text that
// differs from kBase in writing only. Among its respellings, 1048576 equals 1M, 'true' equals
// 'yes', a zone with class IN equals one without a class, and the two listen-on clauses have
// changed places.
const DiffCase kDiffCases[] = {
    {"the same text", kBase, kBase, {}},
    {"reordered, reformatted, commented",
     kBase,
     R"(
// zones first this time
zone "old.example" {
	file "db.old";   type MASTER;
};
zone "Example.COM." IN { type master; file "db.example"; };
controls { inet 127.0.0.1 allow { localhost; } keys { j; k; }; };
acl "internal" { 10.0.0.0/8; };
key k { secret "c2VjcmV0"; algorithm HMAC-SHA256; };
options {
	rate-limit { responses-per-second 10; window 5; };
	max-cache-size 1048576;
	forwarders { 192.0.2.1; 192.0.2.2; };
	allow-query { 10.0.0.0/8; any; };
	listen-on port 5353 { any; };
	/* the other one */ listen-on port 53 { 127.0.0.1; };
	recursion true;
	directory "/var/lib/morva";
};
)",
     {}},
    {"acl and key names without regard to case",
     R"(acl Internal { 10/8; }; key "K" { algorithm hmac-sha256; secret "c2VjcmV0"; };
options { allow-query { Internal; key K; }; };)",
     R"(acl internal { 10/8; }; key "k." { algorithm hmac-sha256; secret "c2VjcmV0"; };
options { allow-query { internal; key k; }; };)",
     {}},
    {"a changed zone file",
     R"(zone "example.com" { type master; file "db.example"; };)",
     R"(zone "example.com" { type master; file "db.example.com"; };)",
     {R"(~ zone example.com (view _default): file "db.example" -> "db.example.com")"}},
    {"a new zone",
     R"(zone "a.example" { type master; file "a"; };)",
     R"(zone "a.example" { type master; file "a"; }; zone "Example.ORG" { type slave; masters { 192.0.2.1; }; };)",
     {R"(+ zone Example.ORG (view _default) [slave] (none) -> "Example.ORG" { type "slave"; masters { 192.0.2.1; }; })"}},
    {"a removed zone",
     R"(zone "a.example" { type master; file "a"; }; zone "b.example" { type master; file "b"; };)",
     R"(zone "a.example" { type master; file "a"; };)",
     {R"(- zone b.example (view _default) [master] "b.example" { type "master"; file "b"; } -> (none))"}},
    {"a changed option",
     "options { recursion yes; };",
     "options { recursion no; };",
     {"~ options: recursion yes -> no"}},
    {"an option added and one removed",
     "options { recursion yes; };",
     "options { notify explicit; };",
     {"+ options: notify (none) -> explicit", "- options: recursion yes -> (none)"}},
    {"order counts in address-match lists",
     "options { allow-query { 10/8; any; }; };",
     "options { allow-query { any; 10/8; }; };",
     {"~ options: allow-query { 10.0.0.0/8; any; } -> { any; 10.0.0.0/8; }"}},
    {"order counts in forwarders",
     "options { forwarders { 192.0.2.1; 192.0.2.2; }; };",
     "options { forwarders { 192.0.2.2; 192.0.2.1; }; };",
     {"~ options: forwarders { 192.0.2.1; 192.0.2.2; } -> { 192.0.2.2; 192.0.2.1; }"}},
    {"order counts in rrset-order",
     "options { rrset-order { name \"a\" order fixed; order random; }; };",
     "options { rrset-order { order random; name \"a\" order fixed; }; };",
     {R"(~ options: rrset-order { name "a" "order" "fixed"; "order" "random"; } -> { "order" "random"; name "a" "order" "fixed"; })"}},
    {"a repeated clause is a set",
     "options { listen-on { 10.0.0.1; }; };",
     "options { listen-on { 10.0.0.1; }; listen-on port 5353 { any; }; };",
     {"+ options: listen-on (none) -> port 5353 { any; }"}},
    {"a block inside a block",
     "options { rate-limit { window 5; }; };",
     "options { rate-limit { window 6; slip 2; }; };",
     {"~ options: rate-limit window 5 -> 6", "+ options: rate-limit slip (none) -> 2"}},
    {"a secret is never shown",
     R"(key "k" { algorithm hmac-sha256; secret "c2VjcmV0"; };)",
     R"(key "k" { algorithm hmac-sha256; secret "bmV3c2VjcmV0"; };)",
     {R"(~ key k: secret "****" -> "****")"}},
    {"an acl",
     "acl internal { 10/8; };",
     "acl internal { 10/8; 192.168/16; };",
     {"~ acl internal { 10.0.0.0/8; } -> { 10.0.0.0/8; 192.168.0.0/16; }"}},
    {"a statement without a name",
     "controls { inet 127.0.0.1 allow { any; }; };",
     "controls { inet 127.0.0.1 allow { localhost; }; };",
     {"+ controls (none) -> { inet 127.0.0.1 allow { localhost; }; }",
      "- controls { inet 127.0.0.1 allow { any; }; } -> (none)"}},
    {"a masters list",
     "masters m { 192.0.2.1; };",
     "masters m port 5353 { 192.0.2.1; };",
     {"+ masters m: port (none) -> 5353"}},
    {"a zone's class is part of its name",
     R"(zone "x" { type master; file "f"; };)",
     R"(zone "x" CH { type master; file "f"; };)",
     {R"(+ zone x/CH (view _default) [master] (none) -> "x" "CH" { type "master"; file "f"; })",
      R"(- zone x (view _default) [master] "x" { type "master"; file "f"; } -> (none))"}},
};

// The trees have different labels, so a comparison that looked at file names or lines would report
// differences even for the same text.
TEST(Diff, Rules) {
	for (const DiffCase &c : kDiffCases) {
		Parsed a(c.old_config, "old.conf");
		Parsed b(c.new_config, "new.conf");
		ASSERT_EQ(a.result, RESULT_SUCCESS) << c.name;
		ASSERT_EQ(b.result, RESULT_SUCCESS) << c.name;
		// Tree a's memory context also serves as working memory for the comparison.
		EXPECT_EQ(differences(a.root(), b.root(), a.mem()), c.changes) << c.name;
	}
}

// How each list and name compares. 'holder' is the clause (and the tuple
// field below it) whose flag the case shows; cases of lists and names that
// carry no flag show that order and case count there.
struct CompareCase {
	// Has to be spelt as flagged_holders builds it, because the last test on this table compares
	// the two as sets: the clause, then each tuple field on the way, separated by spaces, as in
	// "rrset-order type". Lists and optional parts on the way add nothing.
	const char *holder;
	// Tells the coverage test which flag the row is for; the comparison itself does not read it. A
	// row with 0 is left out of the coverage.
	uint16_t flag; // C_UNORDERED, C_KEYWORD, C_NAME_NOCASE, C_NAME_DOMAIN, or 0
	const char *old_config;
	const char *new_config;
	std::vector<std::string> changes;
};

using orucfg::C_KEYWORD;
using orucfg::C_NAME_DOMAIN;
using orucfg::C_NAME_NOCASE;
using orucfg::C_UNORDERED;

// trusted-keys, managed-keys and key each appear twice, once at the top level and once in a view.
// The coverage test merges equal pairs of holder and flag, so it would not notice if one of the
// two rows were dropped.
const CompareCase kCompareCases[] = {
    // Lists whose order carries no meaning: reordered, no change.
    {"disable-algorithms algorithms",
     C_UNORDERED,
     R"(options { disable-algorithms "x." { RSASHA1; RSAMD5; }; };)",
     R"(options { disable-algorithms "x." { RSAMD5; RSASHA1; }; };)",
     {}},
    {"disable-ds-digests digests",
     C_UNORDERED,
     R"(options { disable-ds-digests "x." { SHA-1; SHA-256; }; };)",
     R"(options { disable-ds-digests "x." { SHA-256; SHA-1; }; };)",
     {}},
    {"category destinations",
     C_UNORDERED,
     "logging { category lame-servers { null; default_syslog; }; };",
     "logging { category lame-servers { default_syslog; null; }; };",
     {}},
    {"inet keys",
     C_UNORDERED,
     R"(controls { inet 127.0.0.1 allow { any; } keys { "a"; "b"; }; };)",
     R"(controls { inet 127.0.0.1 allow { any; } keys { "b"; "a"; }; };)",
     {}},
    {"unix keys",
     C_UNORDERED,
     R"(controls { unix "/run/c" perm 0600 owner 0 group 0 keys { "a"; "b"; }; };)",
     R"(controls { unix "/run/c" perm 0600 owner 0 group 0 keys { "b"; "a"; }; };)",
     {}},
    {"update-policy types",
     C_UNORDERED,
     R"(zone "z" { type master; file "f"; update-policy { grant k. name z. A MX; }; };)",
     R"(zone "z" { type master; file "f"; update-policy { grant k. name z. MX A; }; };)",
     {}},
    {"exclude",
     C_UNORDERED,
     "options { dns64 64:ff9b::/96 { exclude { 10/8; 192.168/16; }; }; };",
     "options { dns64 64:ff9b::/96 { exclude { 192.168/16; 10/8; }; }; };",
     {}},
    {"server-names",
     C_UNORDERED,
     R"(zone "z" { type static-stub; server-names { "a.example"; "b.example"; }; };)",
     R"(zone "z" { type static-stub; server-names { "b.example"; "a.example"; }; };)",
     {}},
    {"avoid-v4-udp-ports",
     C_UNORDERED,
     "options { avoid-v4-udp-ports { 1; range 10 20; }; };",
     "options { avoid-v4-udp-ports { range 10 20; 1; }; };",
     {}},
    {"avoid-v6-udp-ports",
     C_UNORDERED,
     "options { avoid-v6-udp-ports { 1; range 10 20; }; };",
     "options { avoid-v6-udp-ports { range 10 20; 1; }; };",
     {}},
    {"use-v4-udp-ports",
     C_UNORDERED,
     "options { use-v4-udp-ports { 1; range 10 20; }; };",
     "options { use-v4-udp-ports { range 10 20; 1; }; };",
     {}},
    {"use-v6-udp-ports",
     C_UNORDERED,
     "options { use-v6-udp-ports { 1; range 10 20; }; };",
     "options { use-v6-udp-ports { range 10 20; 1; }; };",
     {}},
    {"trusted-keys",
     C_UNORDERED,
     R"(trusted-keys { "a." 257 3 8 "AwEAAa"; "b." 257 3 8 "AwEAAb"; };)",
     R"(trusted-keys { "b." 257 3 8 "AwEAAb"; "a." 257 3 8 "AwEAAa"; };)",
     {}},
    {"trusted-keys",
     C_UNORDERED,
     R"(view v { trusted-keys { "a." 257 3 8 "AwEAAa"; "b." 257 3 8 "AwEAAb"; }; };)",
     R"(view v { trusted-keys { "b." 257 3 8 "AwEAAb"; "a." 257 3 8 "AwEAAa"; }; };)",
     {}},
    {"managed-keys",
     C_UNORDERED,
     R"(managed-keys { "a." initial-key 257 3 8 "AwEAAa"; "b." initial-key 257 3 8 "AwEAAb"; };)",
     R"(managed-keys { "b." initial-key 257 3 8 "AwEAAb"; "a." initial-key 257 3 8 "AwEAAa"; };)",
     {}},
    {"managed-keys",
     C_UNORDERED,
     R"(view v { managed-keys { "a." initial-key 257 3 8 "AwEAAa"; "b." initial-key 257 3 8 "AwEAAb"; }; };)",
     R"(view v { managed-keys { "b." initial-key 257 3 8 "AwEAAb"; "a." initial-key 257 3 8 "AwEAAa"; }; };)",
     {}},
    // Lists whose order counts: reordered, a change.
    {"forwarders addresses",
     0,
     "options { forwarders { 192.0.2.1; 192.0.2.2; }; };",
     "options { forwarders { 192.0.2.2; 192.0.2.1; }; };",
     {"~ options: forwarders { 192.0.2.1; 192.0.2.2; } -> { 192.0.2.2; 192.0.2.1; }"}},
    {"clients",
     0,
     "options { dns64 64:ff9b::/96 { clients { 10/8; 192.168/16; }; }; };",
     "options { dns64 64:ff9b::/96 { clients { 192.168/16; 10/8; }; }; };",
     {"+ options: dns64 (none) -> 64:ff9b::/96 { clients { 192.168.0.0/16; 10.0.0.0/8; }; }",
      "- options: dns64 64:ff9b::/96 { clients { 10.0.0.0/8; 192.168.0.0/16; }; } -> (none)"}},
    {"search",
     0,
     R"(lwres { search { "a"; "b"; }; };)",
     R"(lwres { search { "b"; "a"; }; };)",
     {R"(+ lwres (none) -> { search { "b"; "a"; }; })",
      R"(- lwres { search { "a"; "b"; }; } -> (none))"}},
    {"masters addresses",
     0,
     R"(zone "z" { type slave; masters { 192.0.2.1; 192.0.2.2; }; };)",
     R"(zone "z" { type slave; masters { 192.0.2.2; 192.0.2.1; }; };)",
     {"~ zone z (view _default): masters { 192.0.2.1; 192.0.2.2; } -> { 192.0.2.2; 192.0.2.1; }"}},
    // Strings that hold a keyword: differing in case only, no change.
    {"type",
     C_KEYWORD,
     R"(zone "z" { type MASTER; file "f"; };)",
     R"(zone "z" { type master; file "f"; };)",
     {}},
    {"algorithm",
     C_KEYWORD,
     R"(key "k" { algorithm HMAC-SHA256; secret "c2VjcmV0"; };)",
     R"(key "k" { algorithm hmac-sha256; secret "c2VjcmV0"; };)",
     {}},
    {"rrset-order type",
     C_KEYWORD,
     "options { rrset-order { type A order cyclic; }; };",
     "options { rrset-order { type a order cyclic; }; };",
     {}},
    // Other strings: case counts.
    {"file",
     0,
     R"(zone "z" { type master; file "db.Z"; };)",
     R"(zone "z" { type master; file "db.z"; };)",
     {R"(~ zone z (view _default): file "db.Z" -> "db.z")"}},
    // Statements known by names without regard to case: no change.
    {"acl", C_NAME_NOCASE, "acl Internal { 10/8; };", "acl internal { 10/8; };", {}},
    {"kal", C_NAME_NOCASE, "kal Friends { 10/8; };", "kal friends { 10/8; };", {}},
    {"key",
     C_NAME_DOMAIN,
     R"(key "K" { algorithm hmac-sha256; secret "c2VjcmV0"; };)",
     R"(key "k." { algorithm hmac-sha256; secret "c2VjcmV0"; };)",
     {}},
    {"key",
     C_NAME_DOMAIN,
     R"(view v { key "K" { algorithm hmac-sha256; secret "c2VjcmV0"; }; };)",
     R"(view v { key "k." { algorithm hmac-sha256; secret "c2VjcmV0"; }; };)",
     {}},
    // View names are compared as written (as the check of duplicate views
    // does): one removed, one added.
    {"view",
     0,
     "view Inside { };",
     "view inside { };",
     {R"(+ view inside (none) -> "inside" { })", R"(- view Inside "Inside" { } -> (none))"}},
};

// The rows are labelled by holder only. Where two rows share one, the printed differences show
// which of them failed.
TEST(Diff, HowListsAndNamesCompare) {
	for (const CompareCase &c : kCompareCases) {
		Parsed a(c.old_config, "old.conf");
		Parsed b(c.new_config, "new.conf");
		ASSERT_EQ(a.result, RESULT_SUCCESS) << c.holder;
		ASSERT_EQ(b.result, RESULT_SUCCESS) << c.holder;
		EXPECT_EQ(differences(a.root(), b.root(), a.mem()), c.changes) << c.holder;
	}
}

// Every clause and tuple field that the grammar flags for how it compares,
// by the holder name the cases use: "clause" or "clause field ...".
void flagged_holders(const orucfg::cfg_type *type, const std::string &path, unsigned depth,
                     std::set<std::pair<std::string, uint16_t>> &out) {
	using namespace orucfg;
	// A clause without a value has no type to walk. The depth limit ends the walk where a type
	// leads back to itself, which a list that may contain lists can do.
	if (type == nullptr || depth > 8) return;
	switch (type->kind) {
	case TK_TUPLE:
	case TK_UPDATERULE:
		for (const cfg_field &f : type->fields) {
			// Only a tuple field lengthens the path. For the field "keys" of the clause "inet"
			// this gives "inet keys", the spelling used in the table.
			std::string at = path + " " + f.name;
			// The two flags for names are not looked for here: they belong to whole statements and
			// are collected from the rows of the blocks.
			for (uint16_t flag : {C_UNORDERED, C_KEYWORD})
				if ((f.flags & flag) != 0) out.insert({at, flag});
			// Goes on below the field even when the field has a flag itself, since a tuple further
			// down may have flagged fields too.
			flagged_holders(f.type, at, depth + 1, out);
		}
		return;
	case TK_LIST:
	case TK_OPTIONAL:
	case TK_KWVALUE:
		// These kinds only wrap another type, so the path stays as it is and what is found inside
		// counts for the same holder.
		flagged_holders(type->elem, path, depth + 1, out);
		return;
	case TK_UNION:
		// The alternatives of a union share one path. If two of them have the same flagged field,
		// the set keeps it once.
		for (const cfg_type *alt : type->alts)
			flagged_holders(alt, path, depth + 1, out);
		return;
	default:
		return; // a block's rows are walked as rows
	}
}

// The table above has a case for every flag the grammar sets, so that
// dropping one fails a test.
TEST(Diff, EveryFlaggedListAndNameHasACase) {
	using namespace orucfg;
	// Pairs of holder and flag. A holder with two flags gives two pairs and so needs a row for
	// each.
	std::set<std::pair<std::string, uint16_t>> grammar, cases;
	for (const cfg_block *block : all_blocks()) {
		for (const cfg_clause &row : block->rows) {
			for (uint16_t flag : {C_UNORDERED, C_KEYWORD, C_NAME_NOCASE, C_NAME_DOMAIN})
				if ((row.flags & flag) != 0) grammar.insert({row.name, flag});
			// Starts the walk with the row's own name as the path, so a flag inside the value is
			// filed under the clause that holds it.
			flagged_holders(row.type, row.name, 0, grammar);
		}
	}
	for (const CompareCase &c : kCompareCases)
		if (c.flag != 0) cases.insert({c.holder, c.flag});
	// Equality works in both directions: a flag in the grammar without a row fails, and so does a
	// row whose flag the grammar no longer sets or whose holder is misspelt.
	EXPECT_EQ(cases, grammar);
}

// A zone is known by its view as well as its name. moves.example has the same content on both
// sides, yet it counts as removed from "inside" and added to "outside". The zone in "chaos" writes
// no class and takes the view's, so the view's change from CH to HS replaces id.server/CH by
// id.server/HS.
TEST(Diff, Views) {
	const char *old_config = R"(
view "inside" { match-clients { 10/8; }; recursion yes;
	zone "a.example" { type master; file "a"; };
	zone "moves.example" { type master; file "m"; };
};
view "gone" { zone "g.example" { type master; file "g"; }; };
view "chaos" CH { zone "id.server" { type master; file "id"; }; };
)";
	const char *new_config = R"(
view "chaos" HS { zone "id.server" { type master; file "id"; }; };
view "inside" { match-clients { 10/8; }; recursion no;
	zone "a.example" { type master; file "a2"; };
	zone "b.example" { type master; file "b"; };
};
view "outside" { zone "moves.example" { type master; file "m"; }; };
)";
	Parsed a(old_config, "old.conf");
	Parsed b(new_config, "new.conf");
	ASSERT_EQ(a.result, RESULT_SUCCESS);
	ASSERT_EQ(b.result, RESULT_SUCCESS);
	// Expected first are the new view and the view that is gone, each followed by its zones, and
	// then the views on both sides. A whole view gives its full text and still one line for each
	// zone in it. That "chaos" now stands before "inside" is no difference in itself.
	EXPECT_EQ(
	    differences(a.root(), b.root(), a.mem()),
	    (std::vector<std::string>{
	        R"(+ view outside (none) -> "outside" { zone "moves.example" { type "master"; file "m"; }; })",
	        R"(+ zone moves.example (view outside) [master] (none) -> "moves.example" { type "master"; file "m"; })",
	        R"(- view gone "gone" { zone "g.example" { type "master"; file "g"; }; } -> (none))",
	        R"(- zone g.example (view gone) [master] "g.example" { type "master"; file "g"; } -> (none))",
	        "~ view chaos: class CH -> HS",
	        R"(+ zone id.server/HS (view chaos) [master] (none) -> "id.server" { type "master"; file "id"; })",
	        R"(- zone id.server/CH (view chaos) [master] "id.server" { type "master"; file "id"; } -> (none))",
	        "~ view inside: recursion yes -> no",
	        R"(+ zone b.example (view inside) [master] (none) -> "b.example" { type "master"; file "b"; })",
	        R"(- zone moves.example (view inside) [master] "moves.example" { type "master"; file "m"; } -> (none))",
	        R"(~ zone a.example (view inside): file "a" -> "a2")",
	    }));
}

// Checks the JSON forms and the object that come with a change. Both secrets are masked although
// no flag asks for it.
TEST(Diff, JsonOfTheValues) {
	Parsed a(
	    R"(options { allow-query { 10/8; }; }; key "k" { algorithm hmac-sha256; secret "c2VjcmV0"; };)");
	Parsed b(
	    R"(options { allow-query { !10/8; }; }; key "k" { algorithm hmac-sha256; secret "eA=="; };
zone "n" { type master; file "f"; };)");
	std::vector<std::string> json;
	ASSERT_EQ(cfg_diff(
	              a.root(), b.root(), a.mem(),
	              [](void *closure, const cfg_change *c) {
		              auto *out = static_cast<std::vector<std::string> *>(closure);
		              // "-" stands for a null JSON text, as on the old side of the added zone. The
		              // number at the end is the line of the new object, which is 2 for the zone
		              // and 1 for the two changed values.
		              out->push_back(
		                  std::string(c->old_json != nullptr ? c->old_json : "-") + " " +
		                  (c->new_json != nullptr ? c->new_json : "-") + " " +
		                  std::to_string(cfg_obj_line(c->new_obj)));
	              },
	              &json, nullptr),
	          RESULT_SUCCESS);
	EXPECT_EQ(json,
	          (std::vector<std::string>{
	              R"(- {"@file": "test.conf", "@line": 2, "type": "master", "file": "f"} 2)",
	              R"(["10.0.0.0/8"] [{"not": "10.0.0.0/8"}] 1)",
	              R"("****" "****" 1)",
	          }));
}

// A view's class as written, however unlike a class (the check refuses it,
// the comparison does not), changes to valid JSON.
TEST(Diff, ClassChangeOfAViewIsJson) {
	// The class is read as a"b and the one below as c\d with a control byte. Both come back in
	// upper case, and the quote, the backslash and the byte must be escaped in the JSON.
	Parsed a(R"(view "v" "a\"b" { };)");
	Parsed b("view \"v\" \"c\\\\d\x01\" { };");
	ASSERT_EQ(a.result, RESULT_SUCCESS);
	ASSERT_EQ(b.result, RESULT_SUCCESS);
	std::vector<std::string> json;
	ASSERT_EQ(cfg_diff(
	              a.root(), b.root(), a.mem(),
	              [](void *closure, const cfg_change *c) {
		              // Joins the texts without testing for null. That holds because the one
		              // change expected here has a clause, an old value and a new value.
		              static_cast<std::vector<std::string> *>(closure)->push_back(
		                  std::string(c->clause) + " " + c->old_json + " " + c->new_json);
	              },
	              &json, nullptr),
	          RESULT_SUCCESS);
	EXPECT_EQ(json, (std::vector<std::string>{R"(class "A\"B" "C\\D\u0001")"}));
}

TEST(Diff, RefusesWhatIsNotAWholeTree) {
	Parsed a("options { };");
	// Any value but 0 will do: the check after the first refusal shows that the count is reset
	// even when nothing was compared.
	size_t n = 7;
	EXPECT_EQ(cfg_diff(a.root(), nullptr, a.mem(), nullptr, nullptr, &n), RESULT_FAILURE);
	EXPECT_EQ(n, 0u);
	// The second tree has to be a root as well; one of its statements is refused.
	EXPECT_EQ(cfg_diff(a.root(), clause(a.root(), "options"), a.mem(), nullptr, nullptr, &n),
	          RESULT_FAILURE);
	// The comparison needs a memory context, even for a tree compared with itself.
	EXPECT_EQ(cfg_diff(a.root(), a.root(), nullptr, nullptr, nullptr, &n), RESULT_FAILURE);
	// The callback may be null. The differences are then only counted, which the tests below make
	// use of.
	EXPECT_EQ(cfg_diff(a.root(), a.root(), a.mem(), nullptr, nullptr, &n), RESULT_SUCCESS);
	EXPECT_EQ(n, 0u);
}

// Every allocation may fail: the result says so, and nothing leaks (the
// capture's memory context fails the test on a leak).
TEST(Diff, OutOfMemory) {
	Parsed a(kBase, "old.conf");
	// Means the same as kBase, so this pair takes the comparison through all statements without a
	// difference to report. The third tree differs in nearly everything and takes it through the
	// reporting as well.
	Parsed b(kDiffCases[1].new_config, "new.conf");
	Parsed c("options { recursion no; }; view v { zone \"z\" { type master; file \"f\"; }; };");
	for (const cfg_obj *other : {b.root(), c.root()}) {
		bool succeeded = false;
		// Fails the first allocation, then the second and so on, until a round gets by without
		// reaching the failing one. The upper bound keeps a comparison that never succeeds from
		// looping without end.
		for (size_t nth = 1; nth < 10000 && !succeeded; nth++) {
			// Armed only around the comparison, because tree a lives in the same memory context.
			oru_mem_failafter(a.mem(), nth, 1);
			size_t n = 0;
			oru_result r = cfg_diff(a.root(), other, a.mem(), nullptr, nullptr, &n);
			oru_mem_failafter(a.mem(), 0, 0);
			// Running out of memory must not show up as another error, such as the RESULT_FAILURE
			// that stands for a wrong argument.
			ASSERT_TRUE(r == RESULT_SUCCESS || r == RESULT_NOMEMORY) << nth;
			succeeded = r == RESULT_SUCCESS;
		}
		// Without this a loop that reached its bound would pass unnoticed.
		EXPECT_TRUE(succeeded);
		// The context still holds tree a, so a balance above zero is right at this point. Zero
		// would mean that the comparison had released the tree.
		EXPECT_EQ(oru_mem_outstanding(a.mem()) > 0, true); // the trees' own
	}
}

// A comparison that runs out of memory while it sorts a set says so; it never
// passes two sets it could not sort as equal.
TEST(Diff, OutOfMemoryInASetIsNoSuccess) {
	// allow-query, compared first, leaves the comparison's buffers allocated
	Parsed a("options { allow-query { any; }; use-v4-udp-ports { 1; 2; 3; }; };", "old.conf");
	// The sets differ in one member, 2 against 4, and are written in different orders, so they
	// have to be sorted before the difference can be told.
	Parsed b("options { allow-query { any; }; use-v4-udp-ports { 3; 1; 4; }; };", "new.conf");
	size_t expected = 0;
	// A run without failures sets the standard for the rounds below.
	ASSERT_EQ(cfg_diff(a.root(), b.root(), a.mem(), nullptr, nullptr, &expected),
	          RESULT_SUCCESS);
	ASSERT_EQ(expected, 1u);
	// 0 fails a single allocation and 1 fails the later ones too. The single failure is the harder
	// case: what follows succeeds again, so an error that is not passed on would leave no other
	// trace.
	for (int sticky : {0, 1}) {
		bool succeeded = false;
		for (size_t nth = 1; nth < 1000 && !succeeded; nth++) {
			oru_mem_failafter(a.mem(), nth, sticky);
			size_t n = 0;
			oru_result r = cfg_diff(a.root(), b.root(), a.mem(), nullptr, nullptr, &n);
			oru_mem_failafter(a.mem(), 0, 0);
			ASSERT_TRUE(r == RESULT_SUCCESS || r == RESULT_NOMEMORY) << nth;
			succeeded = r == RESULT_SUCCESS;
			if (succeeded) {
				// A round may succeed only with the full count. A success with 0 here would mean
				// that a set that could not be sorted was taken as equal.
				EXPECT_EQ(n, expected)
				    << "allocation " << nth << (sticky ? " on" : "");
			}
		}
		EXPECT_TRUE(succeeded);
	}
}

// Over every fixture that parses: its JSON form is valid JSON whose every
// member a pointer can reach, and its canonical print, parsed again, differs
// from it in nothing.
TEST(Diff, EveryFixtureEqualsItsPrint) {
	// Counts the fixtures that were really compared, for the check at the end.
	size_t compared = 0;
	for_each_parsed_fixture([&](const Parsed &p, const fs::path &path) {
		std::string what = path.string();
		std::string json = json_of(p.root(), "");
		// The last argument turns exceptions off, so bad JSON gives a discarded value, and the
		// check below can name the fixture and show the text.
		nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
		ASSERT_FALSE(doc.is_discarded()) << what << "\n" << json;
		for (const auto &[statement, value] : doc.items()) {
			// The members at this level are names of statements, such as "options", so the pointer
			// is built without '~' escapes. A name with '/' or '~' in it would need them.
			std::string pointer = "/" + statement;
			// Both sides are compared as parsed values, so spacing plays no part. A pointer that
			// finds nothing gives "NOTFOUND", which is no JSON and makes this parse throw, and
			// gtest reports that as a failure.
			EXPECT_EQ(nlohmann::json::parse(json_of(p.root(), pointer.c_str())), value)
			    << what << " " << pointer;
		}
		// The printed text has to be a valid configuration again. Its label differs from the
		// fixture's, which must not count as a difference.
		Parsed again(print_tree(p.root()), "printed.conf");
		ASSERT_EQ(again.result, RESULT_SUCCESS) << what;
		EXPECT_EQ(differences(p.root(), again.root(), p.mem()), std::vector<std::string>{})
		    << what;
		compared++;
	});
	// Keeps the test from passing with nothing done, for instance when the fixtures are not found.
	EXPECT_GE(compared, 10u);
}

} // namespace
} // namespace tolm9test
