// What the parts of tolm9-checkconf share: its options, the diagnostics it
// collects while parsing and checking, and the writers of its output formats.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tolm9/tolm9.h>

namespace checkconf {

inline constexpr const char *kProgram = "tolm9-checkconf";
// The file name that objects read from standard input carry.
inline constexpr const char *kStdinName = "<stdin>";

enum class Format { text, json, sarif };
enum class Color { automatic, always, never };

struct Options {
	bool quiet = false;           // -q
	std::string root;             // -t DIRECTORY ("" when not given)
	Format format = Format::text; // --format
	Color color = Color::automatic;
	bool print = false;        // -p
	bool hide_secrets = false; // -x
	bool list_zones = false;   // -l
	std::string file;          // FILE, "-" for standard input
};

struct CommandLine {
	enum class Action { run, help, version, usage_error } action = Action::run;
	Options options;
	std::string error; // for usage_error
};

CommandLine parse_command_line(int argc, char **argv);
void write_usage(std::FILE *out);
void write_help(std::FILE *out);

// Which step produced a message: SARIF gives the two their own rules.
enum class Phase { parse, check };

struct Diagnostic {
	bool has_file = false;
	std::string file;
	unsigned line = 0;
	unsigned column = 0; // 1-based; 0 when the message points at no token
	int level = LEVEL_ERROR;
	std::string message; // exactly as formatted
	Phase phase = Phase::parse;
};

struct Report {
	std::string file; // the configuration as named on the command line
	bool parsed = false;
	oru_result result = RESULT_SUCCESS;
	std::vector<Diagnostic> diagnostics;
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
// asked for; the text of standard input is kept by the command.
class SourceFiles {
      public:
	SourceFiles(std::string root, std::string stdin_text, bool have_stdin);
	// What to show under a message at 'line' and 'column' (0: no token).
	struct Shown {
		std::string_view text; // the line, without its line end
		unsigned line = 0;
		unsigned column = 0; // where the caret goes, 0 for none
	};
	// False when the file cannot be read or has no such line.
	bool locate(const std::string &file, unsigned line, unsigned column, Shown &shown);

      private:
	struct File {
		bool readable = false;
		std::string text;
		std::vector<std::string_view> lines;
	};
	File &load(const std::string &file);
	std::string root_;
	std::string stdin_text_;
	bool have_stdin_;
	std::map<std::string, std::unique_ptr<File>> files_;
};

struct TextStyle {
	bool source_lines = false; // the line and a caret under each message
	bool colour = false;
};

void write_text(const Report &report, const TextStyle &style, SourceFiles &sources,
                std::string &out);
void write_json(const Report &report, std::string &out);
void write_sarif(const Report &report, std::string &out);

// Appends 'text' as a JSON string: quoted, escaped, with bytes that are not
// UTF-8 replaced by U+FFFD so the document stays valid.
void append_json_string(std::string &out, std::string_view text);

// -l: one line per zone, "NAME CLASS VIEW TYPE".
void write_zone_list(const cfg_obj *config, std::string &out);

} // namespace checkconf
