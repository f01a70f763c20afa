// What the parts of tolm9-checkconf share: its options, the diagnostics it
// collects while parsing and checking, and the writers of its output formats.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tolm9/tolm9.h>

namespace checkconf {

inline constexpr const char *PROGRAM_NAME = "tolm9-checkconf";
// The file name that objects read from standard input carry.
inline constexpr const char *STDIN_NAME = "<stdin>";

struct output_format;
enum class color_mode { AUTOMATIC, ALWAYS, NEVER };

struct run_options {
	bool quiet = false;                    // -q
	bool strict = false;                   // --strict: warnings count for the status
	std::string root;                      // -t DIRECTORY ("" when not given)
	const output_format *format = nullptr; // --format; never null after parse_command_line
	color_mode color = color_mode::AUTOMATIC;
	bool print = false;             // -p
	bool hide_secrets = false;      // -x
	bool list_zones = false;        // -l
	std::vector<std::string> files; // FILE..., "-" for standard input; never empty
	std::string stdin_filename;     // --stdin-filename NAME ("" when not given)
	bool list_codes = false;        // --list-codes
	bool list_files = false;        // --list-files
	bool nul_ended = false;         // -0: --list-files ends each name with a NUL
	bool value_at = false;          // -o POINTER
	std::string pointer;
	// The format of -p's print: the text print, or a format's own (-p
	// --format=json), while the messages then go to standard error as text.
	const output_format *print_format = nullptr;
	bool diff = false;  // --diff OLD NEW: 'files' holds the two
	bool zones = false; // -z: the zone files too
	// -j N: the threads that check zone files; 0 until given (then the
	// processors the process may use).
	unsigned jobs = 0;
};

struct invocation {
	enum class action_kind {
		RUN,
		DIFF,
		HELP,
		VERSION,
		LIST_CODES,
		USAGE_ERROR
	} action = action_kind::RUN;
	run_options options;
	std::string error; // for usage_error
};

invocation parse_command_line(int argc, char **argv);
void write_usage(std::FILE *out);
void write_help(std::FILE *out);

// Which step produced a message.
enum class message_phase : unsigned char { PARSE, CHECK, ZONE };

// Where the texts of a report's messages are kept: in large blocks freed
// together rather than in a string each, and each file name and code once,
// so that equal names are the same view. Copies of a store share its texts.
class message_texts {
      public:
	// A copy of 'text' that lives as long as the store.
	std::string_view copy(std::string_view text);
	// The one copy of 'name' in the store: equal names give the same view
	// (the empty name, an empty view).
	std::string_view intern(std::string_view name);

      private:
	struct store;
	std::shared_ptr<store> store_;
	store &get();
};

// One message. Its texts are views: into the message_texts of the report
// (or zone outcome) that holds it, or into static strings. The members are
// ordered so that a report of many messages wastes no room on padding.
struct diagnostic {
	std::string_view file; // interned; meaningful when 'has_file'
	// Where 'file' was read when that is not the name itself (a zone file
	// named relative to the server's directory): source lines and the
	// machine formats' paths come from there. "" otherwise.
	std::string_view read_from;
	std::string_view message; // exactly as formatted
	std::string_view code;    // the kind of message (codes.cc)
	unsigned line = 0;
	unsigned column = 0; // 1-based; 0 when the message points at no token
	int level = LEVEL_ERROR;
	unsigned count = 1; // how many identical messages this one stands for
	message_phase phase = message_phase::PARSE;
	bool has_file = false;
	bool in_zone_file = false; // 'file' is a zone file, whose lines hide no secrets
};

struct file_report {
	std::string file; // the configuration as named on the command line
	// Under --stdin-filename NAME, NAME's directory: its relative includes
	// were read from there ("" otherwise, or when NAME has no directory).
	std::string includes_from;
	bool parsed = false;
	oru_result result = RESULT_SUCCESS;
	// Each distinct message once (same file, line, column, level and text),
	// in the order first emitted, with the number of times in 'count'.
	std::deque<diagnostic> diagnostics;
	message_texts texts; // what the views of 'diagnostics' point into
	bool valid = false;  // what this file gives for the exit status (true: 0)
	unsigned error_count = 0, warning_count = 0; // of 'diagnostics'
};

// Levels at or above LEVEL_ERROR are errors; everything milder is a warning.
inline bool is_error(int level) {
	return level <= LEVEL_ERROR;
}
inline const char *level_word(int level) {
	return is_error(level) ? "error" : "warning";
}

// Where the file a message points into is read for its lines.
inline std::string_view source_name(const diagnostic &d) {
	return d.read_from.empty() ? d.file : d.read_from;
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
class source_file_cache {
      public:
	explicit source_file_cache(std::string root);
	// The text of the file named 'name' in messages.
	void add_text(const std::string &name, std::string text);
	// What to show under a message at 'line' and 'column' (0: no token).
	struct shown_line {
		std::string_view text; // the line, without its line end
		unsigned line = 0;
		unsigned column = 0; // where the caret goes, 0 for none
	};
	// False when the file cannot be read or has no such line. A 'zone_file'
	// is shown as it is: it holds no key secrets.
	bool locate(std::string_view file, unsigned line, unsigned column, shown_line &shown,
	            bool zone_file = false);
	// Byte 'column' (1-based) of 'line' counted in characters (UTF-8
	// sequences), as code-scanning services count columns; 'column' itself
	// when the file or the line cannot be read.
	unsigned character_column(std::string_view file, unsigned line, unsigned column,
	                          bool zone_file = false);

      private:
	struct cached_file {
		bool readable = false;
		std::string text;
		std::vector<std::string_view> lines;
	};
	cached_file &load(std::string_view file, bool zone_file);
	std::string root_;
	std::map<std::string, std::string, std::less<>> texts_;
	std::map<std::string, std::unique_ptr<cached_file>, std::less<>> files_, zone_files_;
};

struct text_rendering {
	bool source_lines = false; // the line and a caret under each message
	bool colour = false;
};

// Where a writer's text goes while it is being made: a writer hands over
// what it has so far once it is large (drain_output), so that a run with many
// messages never holds its whole document; the rest is written by the caller.
struct output_drain {
	std::FILE *out;
	bool ok = true; // false once a write failed; later writes are dropped
};

// What a writer of the check's messages is given.
struct writer_input {
	const run_options &options;
	bool several = false; // more than one FILE on the command line
	// The reports to write: for a format written per file, the file just
	// checked; for one written as a whole, every file in the order given.
	std::span<const file_report> reports;
	bool valid = false;   // what the exit status says (true for status 0)
	text_rendering style; // for the text format
	source_file_cache &sources;
	output_drain *drain = nullptr; // null: the whole text stays in 'out'
};

// Writes 'out' to the writer's drain and empties it once it holds more than
// a few pages; nothing when the writer has no drain.
void drain_output(const writer_input &output, std::string &out);

enum class output_stream { OUT, ERR };

// What --diff writes: a beginning, one entry per difference, an end, for
// the two configurations named.
struct diff_run {
	const std::string &old_file;
	const std::string &new_file;
};
struct diff_writer {
	void (*begin)(const diff_run &run, std::string &out);
	void (*change)(const diff_run &run, const cfg_change &change, size_t index,
	               std::string &out);
	void (*end)(const diff_run &run, size_t changes, std::string &out);
};

// One output format of --format: its name, the writer of the check's messages
// and the stream they go to. 'whole' formats are one document for the whole
// run, written after the last file; the others are written file by file. The
// table is output_formats (formats.cc); a new format is a row there and its
// writer. Something a format offers besides the check's messages (say, its
// own print of the configuration) is a column here, null where a format has
// none, rather than a test of the format's name.
// Where -p's print goes: a stream, written as the print is made, so that a
// large configuration's print is never held whole.
struct print_stream {
	std::FILE *out;
	bool ok = true; // false once a write failed; later writes are dropped
	void write(const char *text, size_t length) {
		if (ok && std::fwrite(text, 1, length, out) != length) ok = false;
	}
	void write(std::string_view text) { write(text.data(), text.size()); }
};

struct output_format {
	std::string_view name;
	void (*write)(const writer_input &output, std::string &out);
	output_stream stream;
	bool whole;
	std::string_view help; // a few words for --help
	// -p in this format (on standard output, after a clean check); null when
	// the format has no print of its own.
	void (*print)(const cfg_obj *tree, const run_options &options, const std::string &file,
	              print_stream &out) = nullptr;
	// --diff in this format (on standard output); null when it has none.
	const diff_writer *diff = nullptr;
};

extern const std::span<const output_format> output_formats;
// The row named 'name', or null.
const output_format *find_format(std::string_view name);
// The default format (text).
const output_format &default_format();
// The names of the formats for messages: "text, json or sarif".
std::string format_names(std::string_view separator = ", ", std::string_view last = " or ");

void write_text(const writer_input &output, std::string &out);
void write_json(const writer_input &output, std::string &out);
void write_sarif(const writer_input &output, std::string &out);
void write_github(const writer_input &output, std::string &out);
void write_codeclimate(const writer_input &output, std::string &out);

// Codes of the command's own messages (codes.cc), beside the library's.
inline constexpr const char *CODE_ROOT_UNUSABLE = "root-unusable";
inline constexpr const char *CODE_UNREADABLE = "file-unreadable";
inline constexpr const char *CODE_NOT_PARSED = "parse-failed";
inline constexpr const char *CODE_ZONE_UNREADABLE = "zone-file-unreadable";
// The code shown for a record that came without one (a fault of the
// library: every message it gives has a code).
inline constexpr const char *CODE_UNCLASSIFIED = "unclassified";
// The format of 'code' at 'level' (its first when it has several), or null.
const char *format_of_code(std::string_view code, int level);
// --list-codes: "CODE LEVEL FORMAT" for every code, the command's and the
// library's, sorted by code.
void write_code_list(std::string &out);

// A file name as the machine formats (SARIF, github, codeclimate) give it:
// under -t DIRECTORY, relative to DIRECTORY; otherwise as the messages name it.
std::string machine_path(const run_options &options, const std::string &name);
// The same for the file of a message of 'report'.
std::string machine_path(const run_options &options, const file_report &report,
                         const diagnostic &d);
// Opens a file that the configuration names, for reading, where the parser
// reads it (cfg_file_open): an absolute name under -t DIRECTORY ('root') is
// resolved inside DIRECTORY as for a process whose root it is (symbolic
// links and '..' do not leave it either). Only a regular file is opened: a
// named pipe, a device or a directory is refused without being waited on.
// Null when it cannot be opened, with 'error' set to an errno value or to
// CFG_READ_NOTREGULAR; 'error' is 0 with a file.
std::FILE *open_under_root(const std::string &root, const std::string &name, int &error);

// 'path' with "." and ".." steps and repeated slashes folded away, by the
// text and not the disk: an absolute path, a relative one taken from 'base'
// (an absolute directory). A ".." at the root stays there (paths.cc).
std::string lexical_path(std::string_view path, std::string_view base);
// 'path' as a URI path: every byte but the unreserved characters and '/'
// percent-encoded, in upper-case hex (paths.cc).
std::string uri_encoded_path(std::string_view path);
// An absolute path as a file URI: file:///a%20b for /a b (paths.cc).
std::string uri_of_path(std::string_view path);
// The path a file URI names (file:///a%20b -> /a b, file://localhost/ too);
// "" for a URI that names no local file (another scheme or host, a NUL).
std::string path_of_uri(std::string_view uri);

// Appends 'text' as a JSON string: quoted, escaped, with bytes that are not
// UTF-8 replaced by U+FFFD so the document stays valid.
void append_json_string(std::string &out, std::string_view text);

// The most threads -j takes.
inline constexpr unsigned JOBS_MAX = 1024;

inline constexpr int EXIT_CLEAN = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// One configuration read, parsed and checked (pipeline.h). The tree and the
// contexts it lives in are released with it.
struct message_collector;
struct checked_file {
	file_report report;
	cfg_obj *tree = nullptr; // null unless the file parsed
	bool clean = false;      // parsed, and the check returned success
	bool out_of_memory = false;
	std::string stdin_text; // the text read for "-"
	// Texts the parser was given for files it would have read from the disk
	// (relative includes of --stdin-filename NAME), by the names messages use.
	std::map<std::string, std::string> served;
	// With -z, the zone files read (and the files they include), each once,
	// in the order of the configuration, by the names messages use.
	std::vector<std::string> zone_files;
	// With -z, where every zone file of the configuration is read, checked
	// or not, and the files the checked ones included: as zone_source paths.
	std::vector<std::string> zone_paths;
	oru_mem *mctx = nullptr;
	oru_log *lctx = nullptr;
	std::unique_ptr<message_collector> collector;

	checked_file();
	~checked_file();
	checked_file(const checked_file &) = delete;
	checked_file &operator=(const checked_file &) = delete;
};
// Reads, parses and checks 'file' ("-": standard input) as the options say.
// False only when the command cannot start (a message has been printed).
bool check_file(const run_options &o, const std::string &file, checked_file &checked);

text_rendering text_style(color_mode color);
// Writes all of 'text' and flushes; false when that fails.
bool write_all(std::FILE *out, const std::string &text);

// 'text' with every byte that does not start a valid UTF-8 sequence
// replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

// -p: the canonical text, and the JSON document (config_print.cc).
void print_config_text(const cfg_obj *tree, const run_options &options, const std::string &file,
                       print_stream &out);
void print_config_json(const cfg_obj *tree, const run_options &options, const std::string &file,
                       print_stream &out);
// -o: what stands at options.pointer (NOTHING when it names nothing), then
// that value printed for shells: a scalar as its text (a string without its
// quotes), an array of scalars one element a line, anything else as JSON.
enum class value_shape : uint8_t { NOTHING, SCALAR, SCALARS, STRUCTURED };
value_shape find_value_at(const cfg_obj *tree, const run_options &options);
void write_value_at(const cfg_obj *tree, const run_options &options, value_shape shape,
                    print_stream &out);
// --list-files: the files the tree was read from, one per line, each
// written by append_escaped_line; with -0 ('nul_ended') each as it is,
// followed by a NUL byte.
void write_file_list(const cfg_obj *tree, std::string &out, bool nul_ended);
// One name of --list-files, so written.
void append_listed_file(std::string &out, std::string_view name, bool nul_ended);
// An argument quoted for a message, its control characters escaped.
std::string quoted(std::string_view arg);
// Appends byte 'c' as "\xNN" (lower-case hex): how every output shows a
// control byte it does not name otherwise.
void append_hex_escape(std::string &out, unsigned char c);
// The character at text[i]: how many bytes it takes, and whether it is a
// control character that no text output writes as it is: C0 (but tab), DEL,
// and C1, both U+0080..U+009F written in UTF-8 and a byte 0x80..0x9F that is
// no part of a UTF-8 sequence (a terminal may take either for a control).
struct text_char {
	size_t length;
	bool control;
};
text_char char_at(std::string_view text, size_t i);
// Appends 'text' as one line of a line output (--list-files, -l, -o): each
// byte of a control character (tab too) as "\xNN", so that no text makes
// two lines or drives the terminal.
void append_escaped_line(std::string &out, std::string_view text);

// --diff (diff.cc).
extern const diff_writer diff_text;
extern const diff_writer diff_json;
int run_diff(const run_options &options);

// -l: one line per zone, "NAME CLASS VIEW TYPE".
void write_zone_list(const cfg_obj *config, std::string &out);

} // namespace checkconf
