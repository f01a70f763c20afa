// What the parts of tolm9-checkconf share: its options, the diagnostics it
// collects while parsing and checking, and the writers of its output formats.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tolm9/tolm9.h>

namespace checkconf {

inline constexpr const char *kProgram = "tolm9-checkconf";
// The file name that objects read from standard input carry.
inline constexpr const char *kStdinName = "<stdin>";

struct OutputFormat;
enum class Color { automatic, always, never };

struct Options {
	bool quiet = false;                   // -q
	bool strict = false;                  // --strict: warnings count for the status
	std::string root;                     // -t DIRECTORY ("" when not given)
	const OutputFormat *format = nullptr; // --format; never null after parse_command_line
	Color color = Color::automatic;
	bool print = false;             // -p
	bool hide_secrets = false;      // -x
	bool list_zones = false;        // -l
	std::vector<std::string> files; // FILE..., "-" for standard input; never empty
	std::string stdin_filename;     // --stdin-filename NAME ("" when not given)
	bool list_codes = false;        // --list-codes
	bool list_files = false;        // --list-files
	bool value_at = false;          // -o POINTER
	std::string pointer;
	// The format of -p's print: the text print, or a format's own (-p
	// --format=json), while the messages then go to standard error as text.
	const OutputFormat *print_format = nullptr;
	bool diff = false; // --diff OLD NEW: 'files' holds the two
};

struct CommandLine {
	enum class Action {
		run,
		diff,
		help,
		version,
		list_codes,
		usage_error
	} action = Action::run;
	Options options;
	std::string error; // for usage_error
};

CommandLine parse_command_line(int argc, char **argv);
void write_usage(std::FILE *out);
void write_help(std::FILE *out);

// Which step produced a message.
enum class Phase { parse, check };

struct Diagnostic {
	bool has_file = false;
	std::string file;
	unsigned line = 0;
	unsigned column = 0; // 1-based; 0 when the message points at no token
	int level = LEVEL_ERROR;
	std::string message; // exactly as formatted
	Phase phase = Phase::parse;
	std::string code;   // the kind of message (codes.cc)
	unsigned count = 1; // how many identical messages this one stands for
};

struct Report {
	std::string file; // the configuration as named on the command line
	// Under --stdin-filename NAME, NAME's directory: its relative includes
	// were read from there ("" otherwise, or when NAME has no directory).
	std::string includes_from;
	bool parsed = false;
	oru_result result = RESULT_SUCCESS;
	// Each distinct message once (same file, line, column, level and text),
	// in the order first emitted, with the number of times in 'count'.
	std::vector<Diagnostic> diagnostics;
	bool valid = false; // what this file gives for the exit status (true: 0)
	unsigned error_count = 0, warning_count = 0; // of 'diagnostics'
};

// Levels at or above LEVEL_ERROR are errors; everything milder is a warning.
inline bool is_error(int level) {
	return level <= LEVEL_ERROR;
}
inline const char *level_word(int level) {
	return is_error(level) ? "error" : "warning";
}

// The message without its trailing line feeds.
std::string_view without_trailing_line_feeds(std::string_view text);

// Overwrites key secrets and trust-anchor key data in a configuration's text
// with '*', keeping white space, so its lines can be shown.
void hide_secrets(std::string &text);

// The lines of the files a configuration was read from, for showing the line
// a message points at, with secrets hidden. Files are read again when first
// asked for; texts that did not come from the disk as named (standard input)
// are given to it by the command.
class SourceFiles {
      public:
	explicit SourceFiles(std::string root);
	// The text of the file named 'name' in messages.
	void add_text(const std::string &name, std::string text);
	// What to show under a message at 'line' and 'column' (0: no token).
	struct Shown {
		std::string_view text; // the line, without its line end
		unsigned line = 0;
		unsigned column = 0; // where the caret goes, 0 for none
	};
	// False when the file cannot be read or has no such line.
	bool locate(const std::string &file, unsigned line, unsigned column, Shown &shown);
	// Byte 'column' (1-based) of 'line' counted in characters (UTF-8
	// sequences), as code-scanning services count columns; 'column' itself
	// when the file or the line cannot be read.
	unsigned character_column(const std::string &file, unsigned line, unsigned column);

      private:
	struct File {
		bool readable = false;
		std::string text;
		std::vector<std::string_view> lines;
	};
	File &load(const std::string &file);
	std::string root_;
	std::map<std::string, std::string> texts_;
	std::map<std::string, std::unique_ptr<File>> files_;
};

struct TextStyle {
	bool source_lines = false; // the line and a caret under each message
	bool colour = false;
};

// What a writer of the check's messages is given.
struct Output {
	const Options &options;
	bool several = false; // more than one FILE on the command line
	// The reports to write: for a format written per file, the file just
	// checked; for one written as a whole, every file in the order given.
	std::span<const Report> reports;
	bool valid = false; // what the exit status says (true for status 0)
	TextStyle style;    // for the text format
	SourceFiles &sources;
};

enum class Stream { out, err };

// What --diff writes: a beginning, one entry per difference, an end, for
// the two configurations named.
struct DiffRun {
	const std::string &old_file;
	const std::string &new_file;
};
struct DiffWriter {
	void (*begin)(const DiffRun &run, std::string &out);
	void (*change)(const DiffRun &run, const cfg_change &change, size_t index,
	               std::string &out);
	void (*end)(const DiffRun &run, size_t changes, std::string &out);
};

// One output format of --format: its name, the writer of the check's messages
// and the stream they go to. 'whole' formats are one document for the whole
// run, written after the last file; the others are written file by file. The
// table is kOutputFormats (formats.cc); a new format is a row there and its
// writer. Something a format offers besides the check's messages (say, its
// own print of the configuration) is a column here, null where a format has
// none, rather than a test of the format's name.
// Where -p's print goes: a stream, written as the print is made, so that a
// large configuration's print is never held whole.
struct PrintStream {
	std::FILE *out;
	bool ok = true; // false once a write failed; later writes are dropped
	void write(const char *text, size_t length) {
		if (ok && std::fwrite(text, 1, length, out) != length) ok = false;
	}
	void write(std::string_view text) { write(text.data(), text.size()); }
};

struct OutputFormat {
	std::string_view name;
	void (*write)(const Output &output, std::string &out);
	Stream stream;
	bool whole;
	std::string_view help; // a few words for --help
	// -p in this format (on standard output, after a clean check); null when
	// the format has no print of its own.
	void (*print)(const cfg_obj *tree, const Options &options, const std::string &file,
	              PrintStream &out) = nullptr;
	// --diff in this format (on standard output); null when it has none.
	const DiffWriter *diff = nullptr;
};

extern const std::span<const OutputFormat> kOutputFormats;
// The row named 'name', or null.
const OutputFormat *find_format(std::string_view name);
// The default format (text).
const OutputFormat &default_format();
// The names of the formats for messages: "text, json or sarif".
std::string format_names(std::string_view separator = ", ", std::string_view last = " or ");

void write_text(const Output &output, std::string &out);
void write_json(const Output &output, std::string &out);
void write_sarif(const Output &output, std::string &out);
void write_github(const Output &output, std::string &out);
void write_codeclimate(const Output &output, std::string &out);

// Codes of the command's own messages (codes.cc), beside the library's.
inline constexpr const char *kCodeRootUnusable = "root-unusable";
inline constexpr const char *kCodeUnreadable = "file-unreadable";
inline constexpr const char *kCodeNotParsed = "parse-failed";
// The code shown for a record that came without one (a fault of the
// library: every message it gives has a code).
inline constexpr const char *kCodeUnclassified = "unclassified";
// The format of 'code' at 'level' (its first when it has several), or null.
const char *format_of_code(std::string_view code, int level);
// --list-codes: "CODE LEVEL FORMAT" for every code, the command's and the
// library's, sorted by code.
void write_code_list(std::string &out);

// A file name as the machine formats (SARIF, github, codeclimate) give it:
// under -t DIRECTORY, relative to DIRECTORY; otherwise as the messages name it.
std::string machine_path(const Options &options, const std::string &name);
// The same for the file of a message of 'report'.
std::string machine_path(const Options &options, const Report &report, const Diagnostic &d);
// Where the file 'name' is read: an absolute name under -t DIRECTORY ('root')
// is DIRECTORY joined to it, with every '..' that would climb above DIRECTORY
// dropped, as the parser reads it; any other name as it is.
std::string path_under_root(const std::string &root, const std::string &name);

// Appends 'text' as a JSON string: quoted, escaped, with bytes that are not
// UTF-8 replaced by U+FFFD so the document stays valid.
void append_json_string(std::string &out, std::string_view text);

inline constexpr int kExitClean = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// One configuration read, parsed and checked (checked_file.cc). The tree
// and the contexts it lives in are released with it.
struct Collector;
struct CheckedFile {
	Report report;
	cfg_obj *tree = nullptr; // null unless the file parsed
	bool clean = false;      // parsed, and the check returned success
	bool out_of_memory = false;
	std::string stdin_text; // the text read for "-"
	// Texts the parser was given for files it would have read from the disk
	// (relative includes of --stdin-filename NAME), by the names messages use.
	std::map<std::string, std::string> served;
	oru_mem *mctx = nullptr;
	oru_log *lctx = nullptr;
	std::unique_ptr<Collector> collector;

	CheckedFile();
	~CheckedFile();
	CheckedFile(const CheckedFile &) = delete;
	CheckedFile &operator=(const CheckedFile &) = delete;
};
// Reads, parses and checks 'file' ("-": standard input) as the options say.
// False only when the command cannot start (a message has been printed).
bool check_file(const Options &o, const std::string &file, CheckedFile &checked);

TextStyle text_style(Color color);
// Writes all of 'text' and flushes; false when that fails.
bool write_all(std::FILE *out, const std::string &text);

// 'text' with every byte that does not start a valid UTF-8 sequence
// replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

// -p: the canonical text, and the JSON document (config_print.cc).
void print_config_text(const cfg_obj *tree, const Options &options, const std::string &file,
                       PrintStream &out);
void print_config_json(const cfg_obj *tree, const Options &options, const std::string &file,
                       PrintStream &out);
// -o: the value at options.pointer, for shells; false when it names nothing.
bool write_value_at(const cfg_obj *tree, const Options &options, std::string &out);
// --list-files: the files the tree was read from, one per line.
void write_file_list(const cfg_obj *tree, std::string &out);
// An argument quoted for a message, its control characters escaped.
std::string quoted(std::string_view arg);

// --diff (diff.cc).
extern const DiffWriter kDiffText;
extern const DiffWriter kDiffJson;
int run_diff(const Options &options);

// -l: one line per zone, "NAME CLASS VIEW TYPE".
void write_zone_list(const cfg_obj *config, std::string &out);

} // namespace checkconf
