// The command line of tolm9-checkconf: its options, their values, the rules
// on combining them, and the usage and help texts.
#include <algorithm>
#include <cstring>

#include <oru/utf8.h>

#include "checkconf.h"
#include "suggest.h"

#ifndef TOLM9_DEFAULT_CONFIG
// The build may define this beforehand. It has to be a string literal, because HELP_FILE pastes it
// between two neighbouring literals. parse_command_line also uses it as the one file to check when
// none is named.
#define TOLM9_DEFAULT_CONFIG "/etc/morva.conf"
#endif

namespace checkconf {
namespace {

// Ties an option letter to the bool it sets, through a pointer to member. Letters that take a
// value (t, j, o) and those that choose an action (h, v) are handled in parse_command_line before
// this table is searched, so a row for one of them would never be reached.
struct flag_row {
	char letter;
	bool run_options::*field;
};
constexpr flag_row flag_rows[] = {
    {'q', &run_options::quiet},      {'p', &run_options::print}, {'x', &run_options::hide_secrets},
    {'l', &run_options::list_zones}, {'z', &run_options::zones}, {'0', &run_options::nul_ended},
};

struct color_word {
	const char *word;
	color_mode color;
};
// Matched exactly, case included; the texts of the two '--color' errors repeat these words and
// have to follow any change here.
constexpr color_word color_words[] = {
    {"auto", color_mode::AUTOMATIC},
    {"always", color_mode::ALWAYS},
    {"never", color_mode::NEVER},
};

constexpr const char USAGE[] =
    "usage: tolm9-checkconf [-q] [--strict] [-z] [-j N] [-t DIRECTORY]\n"
    "                       [--format=FORMAT] [--color=auto|always|never]\n"
    "                       [--stdin-filename NAME]\n"
    "                       [-p [-x] | -l | -o POINTER [-x] | --list-files [-0]]\n"
    "                       [FILE...]\n"
    "       tolm9-checkconf --diff OLD NEW [-q] [-t DIRECTORY] [--format=FORMAT]\n"
    "       tolm9-checkconf --lsp\n"
    "       tolm9-checkconf --list-codes\n"
    "       tolm9-checkconf -v | --version\n"
    "       tolm9-checkconf -h | --help\n";

// After a wrong command line, under its message.
constexpr const char USAGE_SHORT[] =
    "usage: tolm9-checkconf [OPTION...] [FILE...]; 'tolm9-checkconf --help' lists the options\n";

// Every long option, for the suggestions after a misspelt one.
constexpr const char *const long_options[] = {
    "--help",   "--version", "--list-codes",     "--strict", "--list-files", "--diff",
    "--format", "--color",   "--stdin-filename", "--lsp",    "--zones",
};

// "unknown option 'ARG'", with the long options that NAME (ARG's part
// before '=', as a long option) may be a typo of.
std::string unknown_option(std::string_view arg, std::string_view name) {
	std::string message = "unknown option " + quoted(arg);
	// The closing "?)" of a suggestion is more than punctuation: parse_command_line looks for it
	// to learn whether a likely option was found. Without a suggestion the message ends in the
	// quote added by quoted(), so the two cases can't be confused. An empty NAME skips the search.
	char names[256];
	if (!name.empty() &&
	    orucfg::suggest_word(long_options, name.data(), name.size(), names, sizeof names))
		message += std::string(" (did you mean ") + names + "?)";
	return message;
}

// The formats, one per line under --format in the help.
std::string format_help() {
	std::string lines;
	for (const output_format &f : output_formats) {
		std::string name(f.name);
		// Pads to 14 columns but leaves at least one space before the help text: a 4-letter name
		// becomes 14 wide, a 14-letter one 15.
		name.resize(std::max<size_t>(name.size() + 1, 14), ' ');
		lines += "                    " + name + std::string(f.help);
		// The default is recognised by its address, so default_format() has to return the element
		// of output_formats itself and not a copy.
		lines += &f == &default_format() ? " (the default)\n" : "\n";
	}
	return lines;
}

// The help is in two parts because format_help() is printed between them; this part therefore has
// to end with the '--format' heading.
constexpr const char HELP_FILE[] =
    "\n"
    "Checks a name server configuration (with its includes) and reports every\n"
    "problem with its file and line.\n"
    "\n"
    "  FILE...         the configurations, each checked on its own (default\n"
    "                  " TOLM9_DEFAULT_CONFIG "); - reads standard input\n"
    "  -t DIRECTORY    take FILE and absolute include paths under DIRECTORY\n"
    "  -q              print nothing; only the exit status tells\n"
    "  --strict        warnings count for the exit status too\n"
    "  -z, --zones     check the zone files the server loads too: master and hint\n"
    "                  zones, and slave and stub zones whose file is there\n"
    "  -j N            check with N threads (default: the processors available)\n"
    "  --stdin-filename NAME\n"
    "                  name standard input NAME in messages, and take its\n"
    "                  relative includes from the directory of NAME\n"
    "  --format=FORMAT how to report:\n";

constexpr const char HELP_REST[] =
    "  --color=WHEN    show the source line and a caret under each message, in\n"
    "                  colour: auto (when standard error is a terminal), always,\n"
    "                  never (no colour)\n"
    "  -p              print the configuration in canonical form after a clean check\n"
    "                  (with --format=json, as one JSON document)\n"
    "  -x              with -p or -o, print every secret as \"****\"\n"
    "  -l              list the zones after a clean check: NAME CLASS VIEW TYPE\n"
    "  -o POINTER      print the value at a JSON pointer into the JSON form of the\n"
    "                  configuration after a clean check (-o /options/directory)\n"
    "  --list-files    print every file read after a clean parse, one per line\n"
    "  -0              with --list-files, end each name with a NUL byte instead\n"
    "                  (for xargs -0, tar --null -T -)\n"
    "  --diff OLD NEW  print what changes between two configurations that check\n"
    "                  without errors (text or json); exit 0 when nothing does, 1\n"
    "                  when something does, 2 when either does not check; with\n"
    "                  -t, both are taken under DIRECTORY\n"
    "  --lsp           run a language server for editors on standard input and\n"
    "                  output\n"
    "  --list-codes    print the code of every kind of message: CODE LEVEL FORMAT\n"
    "  -v, --version   print the library version\n"
    "  -h, --help      print this help\n"
    "\n"
    "Exit status: 0 every configuration is usable (warnings allowed unless\n"
    "--strict), 1 one cannot be read or parsed or its check failed (or warned,\n"
    "with --strict), 2 the command line is wrong.\n";

} // namespace

// An argument quoted in a message, its control characters escaped: it is
// echoed to a terminal.
std::string quoted(std::string_view arg) {
	std::string out = "'";
	append_escaped_line(out, arg);
	return out + "'";
}

// Writes exactly two lower-case digits, so 0x1B gives \x1b and 0x09 gives \x09. The parameter is
// unsigned so that c >> 4 stays within 0 to 15 for bytes of 0x80 and above; callers cast before
// the call.
void append_hex_escape(std::string &out, unsigned char c) {
	static constexpr char HEX_DIGITS[] = "0123456789abcdef";
	out += "\\x";
	out += HEX_DIGITS[c >> 4];
	out += HEX_DIGITS[c & 0xF];
}

// Describes the character that starts at byte i, which must be below text.size(): how many bytes
// it takes, and whether it is a control character. A tab isn't counted as one here;
// append_escaped_line adds that case itself.
text_char char_at(std::string_view text, size_t i) {
	auto c = static_cast<unsigned char>(text[i]);
	if (c < 0x80) return {1, (c < 0x20 && c != '\t') || c == 0x7F};
	// The decoder is told how many bytes remain, so a sequence cut off at the end of the text
	// isn't read past it.
	size_t length = oru_utf8_length(reinterpret_cast<const unsigned char *>(text.data()) + i,
	                                text.size() - i);
	// Bytes that form no UTF-8 character are taken one at a time, which keeps the caller's loop
	// moving. A stray 0x80 to 0x9F counts as control, since a terminal using an 8-bit character
	// set may act on it; 0xA0 and above is passed on unchanged.
	if (length == 0) return {1, c <= 0x9F};
	// U+0080..U+009F: 0xC2 0x80 to 0xC2 0x9F.
	return {length, c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F};
}

// Appends to what OUT already holds. Line feeds are escaped along with the other control
// characters, so the result stays on one line. Each byte of a control character gets its own
// escape: U+0085, stored as C2 85, becomes \xc2\x85, while other characters are copied whole.
void append_escaped_line(std::string &out, std::string_view text) {
	for (size_t i = 0; i < text.size();) {
		text_char ch = char_at(text, i);
		if (ch.control || text[i] == '\t') {
			for (size_t k = 0; k < ch.length; k++)
				append_hex_escape(out, static_cast<unsigned char>(text[i + k]));
		} else {
			out.append(text, i, ch.length);
		}
		i += ch.length;
	}
}

namespace {

// -j N: a positive number of threads in decimal digits. More than JOBS_MAX
// is taken as JOBS_MAX: the zone files are no faster for more threads than
// any machine has.
bool parse_jobs(std::string_view text, unsigned &jobs) {
	if (text.empty()) return false;
	unsigned value = 0;
	for (char c : text) {
		if (c < '0' || c > '9') return false;
		// Capping after each digit, and not once at the end, keeps a long number from wrapping
		// around to a small one. The loop still goes through the remaining digits, so a number
		// past the cap with a letter after it is refused.
		value = std::min(JOBS_MAX, value * 10 + static_cast<unsigned>(c - '0'));
	}
	// Catches "0" and "000"; "007" is accepted as 7. JOBS is left as it was on every failure.
	if (value == 0) return false;
	jobs = value;
	return true;
}

// The value of an option written "--name=value" or "--name value".
bool take_value(std::string_view arg, size_t name_end, int argc, char **argv, int &i,
                std::string_view &value) {
	// NAME_END is the position of '=', or arg.size() when there is none. "--format=" thus succeeds
	// with an empty value, and it is for the caller to refuse that.
	if (name_end < arg.size()) {
		value = arg.substr(name_end + 1);
		return true;
	}
	if (i + 1 >= argc) return false;
	// Moves the caller's index on, so that its loop doesn't read the value again as an argument.
	// The value is taken even when it begins with '-'.
	value = argv[++i];
	return true;
}

} // namespace

// Works in two passes. The loop over argv records options and files and stops at the first
// argument it can't accept; the rules on combinations come after it, so the order of options
// doesn't matter to them. A repeated option with a value keeps its last one. When no special
// action is chosen, cl.action keeps the value invocation starts with.
invocation parse_command_line(int argc, char **argv) {
	invocation cl;
	run_options &o = cl.options;
	bool help = false, version = false, list_codes = false, options_done = false;
	bool have_stdin_filename = false;
	// Returns a copy of cl, so that an error can be reported with a single "return fail(...)".
	auto fail = [&cl](std::string message) {
		cl.action = invocation::action_kind::USAGE_ERROR;
		cl.error = std::move(message);
		return cl;
	};

	for (int i = 1; i < argc; ++i) {
		std::string_view arg = argv[i];
		// A lone "-" is shorter than two characters and so counts as a file, as does everything
		// after "--".
		if (options_done || arg.size() < 2 || arg[0] != '-') {
			if (arg.empty()) return fail("a configuration file name is empty");
			// Standard input can be read to its end only once; a second "-" would find nothing
			// left.
			if (arg == "-" &&
			    std::find(o.files.begin(), o.files.end(), "-") != o.files.end())
				return fail("standard input ('-') may be given only once");
			o.files.emplace_back(arg);
			continue;
		}
		if (arg == "--") {
			options_done = true;
			continue;
		}
		if (arg.starts_with("--")) {
			size_t name_end = arg.find('=');
			if (name_end == std::string_view::npos) name_end = arg.size();
			std::string name(arg.substr(0, name_end));
			// Options without a value test this, so "--strict=yes" matches none of them and ends
			// up as an unknown option.
			bool has_inline_value = name_end < arg.size();
			if ((name == "--help" || name == "--version") && !has_inline_value) {
				(name == "--help" ? help : version) = true;
				continue;
			}
			if (name == "--list-codes" && !has_inline_value) {
				list_codes = true;
				continue;
			}
			if (name == "--strict" && !has_inline_value) {
				o.strict = true;
				continue;
			}
			if (name == "--list-files" && !has_inline_value) {
				o.list_files = true;
				continue;
			}
			if (name == "--zones" && !has_inline_value) {
				o.zones = true;
				continue;
			}
			if (name == "--diff" && !has_inline_value) {
				o.diff = true;
				continue;
			}
			std::string_view value;
			if (name == "--format") {
				if (!take_value(arg, name_end, argc, argv, i, value))
					return fail("option '--format' needs a value: " +
					            format_names());
				const output_format *found = find_format(value);
				if (found == nullptr)
					return fail("unknown format " + quoted(value) + " (" +
					            format_names() + ")");
				o.format = found;
				continue;
			}
			if (name == "--color") {
				if (!take_value(arg, name_end, argc, argv, i, value))
					return fail("option '--color' needs a value: auto, always "
					            "or never");
				const color_word *found = nullptr;
				for (const color_word &c : color_words)
					if (value == c.word) found = &c;
				if (found == nullptr)
					return fail("unknown colour setting " + quoted(value) +
					            " (auto, always or never)");
				o.color = found->color;
				continue;
			}
			if (name == "--stdin-filename") {
				// An empty name is refused because check_file takes an empty stdin_filename to
				// mean that the option wasn't given.
				if (!take_value(arg, name_end, argc, argv, i, value) ||
				    value.empty())
					return fail("option '--stdin-filename' needs a file name");
				o.stdin_filename = value;
				have_stdin_filename = true;
				continue;
			}
			return fail(unknown_option(arg, name));
		}
		// A cluster of single-letter options, such as -px or -tDIR.
		for (size_t k = 1; k < arg.size(); ++k) {
			// A letter with a value takes the rest of the cluster, or the next argument if nothing
			// is left, and ends the loop: "-qt/srv" sets quiet and the root "/srv", while "-tq"
			// sets the root "q".
			char letter = arg[k];
			if (letter == 't') {
				if (k + 1 < arg.size()) {
					o.root = arg.substr(k + 1);
				} else if (i + 1 < argc) {
					o.root = argv[++i];
				} else {
					return fail("option '-t' needs a directory");
				}
				// Reached with an empty value by -t "". It can't be let through, as an empty root
				// means no -t at all to root_usable.
				if (o.root.empty()) return fail("option '-t' needs a directory");
				break;
			}
			if (letter == 'j') {
				std::string_view count;
				if (k + 1 < arg.size())
					count = arg.substr(k + 1);
				else if (i + 1 < argc)
					count = argv[++i];
				// A missing count arrives here as an empty one and fails too; the message then
				// leaves out the ", not ..." part. On success o.jobs is never 0, which the
				// '--diff' check below relies on.
				if (!parse_jobs(count, o.jobs))
					return fail(
					    "option '-j' needs a positive number of threads" +
					    (count.empty() ? std::string()
					                   : ", not " + quoted(count)));
				break;
			}
			if (letter == 'o') {
				if (k + 1 < arg.size())
					o.pointer = arg.substr(k + 1);
				else if (i + 1 < argc)
					o.pointer = argv[++i];
				else
					return fail("option '-o' needs a JSON pointer");
				// A flag of its own, because the pointer may rightly be empty: in JSON Pointer, ""
				// means the whole document.
				o.value_at = true;
				break;
			}
			if (letter == 'h' || letter == 'v') {
				(letter == 'h' ? help : version) = true;
				continue;
			}
			const flag_row *found = nullptr;
			for (const flag_row &f : flag_rows)
				if (f.letter == letter) found = &f;
			if (found == nullptr) {
				// -format=json: a long option written with one dash.
				if (k == 1 && arg.size() > 2) {
					// The extra dash turns "-format=json" into "--format" for the search. Only a
					// message with a suggestion is used; otherwise the single letter is reported.
					std::string as_long =
					    "-" + std::string(arg.substr(0, arg.find('=')));
					std::string message = unknown_option(arg, as_long);
					if (message.ends_with("?)")) return fail(message);
				}
				// A byte of 0x80 or above may be just one part of a character, so the whole
				// argument is quoted in place of a broken piece of it.
				return fail(unknown_option(static_cast<unsigned char>(letter) < 0x80
				                               ? std::string("-") + letter
				                               : std::string(arg),
				                           ""));
			}
			o.*(found->field) = true;
		}
	}

	// These three come before the rules on combinations, so "--help -x" still prints the help. An
	// argument refused in the loop has already returned its error by now.
	if (help) {
		cl.action = invocation::action_kind::HELP;
		return cl;
	}
	if (version) {
		cl.action = invocation::action_kind::VERSION;
		return cl;
	}
	if (list_codes) {
		cl.action = invocation::action_kind::LIST_CODES;
		return cl;
	}
	// A null format means '--format' wasn't given. It has to be settled here, as the checks below
	// follow the pointer.
	if (o.format == nullptr) o.format = &default_format();
	if (o.diff) {
		// Only the form of the differences, -q, --color and -t (both files
		// are taken under the root) go with --diff.
		const char *other = o.print               ? "-p"
		                    : o.hide_secrets      ? "-x"
		                    : o.list_zones        ? "-l"
		                    : o.value_at          ? "-o"
		                    : o.list_files        ? "--list-files"
		                    : o.nul_ended         ? "-0"
		                    : o.strict            ? "--strict"
		                    : have_stdin_filename ? "--stdin-filename"
		                    : o.zones             ? "-z"
		                    : o.jobs != 0         ? "-j"
		                                          : nullptr;
		// Only the first clash in the order above is named: "--diff -x -p" complains about -p.
		if (other != nullptr)
			return fail(std::string("option '") + other +
			            "' cannot be combined with '--diff'");
		if (o.files.size() != 2) return fail("option '--diff' needs two files: OLD NEW");
		if (o.format->diff == nullptr)
			return fail("--diff prints no " + std::string(o.format->name) +
			            " (text or json)");
		cl.action = invocation::action_kind::DIFF;
		return cl;
	}
	if (o.hide_secrets && !o.print && !o.value_at)
		return fail("option '-x' is only meaningful with '-p' or '-o'");
	if (o.nul_ended && !o.list_files)
		return fail("option '-0' is only meaningful with '--list-files'");
	// One print at a time.
	const char *prints[4];
	// prints has one slot for each option tested below; another kind of print needs a larger
	// array.
	size_t nprints = 0;
	if (o.print) prints[nprints++] = "-p";
	if (o.list_zones) prints[nprints++] = "-l";
	if (o.value_at) prints[nprints++] = "-o";
	if (o.list_files) prints[nprints++] = "--list-files";
	if (nprints > 1)
		return fail(std::string("options '") + prints[0] + "' and '" + prints[1] +
		            "' cannot be combined");
	// Must come before the stream check below. With -p, a format that has its own print and writes
	// to standard output moves to print_format, and messages go back to the default format; the
	// check then judges that default. With -l, -o or '--list-files' there is no such move, and a
	// format that writes there is refused.
	o.print_format = &default_format();
	if (o.print && o.format->print != nullptr && o.format->stream == output_stream::OUT) {
		// The format's own print on standard output; the messages as text.
		o.print_format = o.format;
		o.format = &default_format();
	}
	if (nprints > 0 && o.format->stream == output_stream::OUT)
		return fail(std::string("option '") + prints[0] +
		            "' prints on standard output, where --format=" +
		            std::string(o.format->name) + " prints its output");
	// Filled in before the '--stdin-filename' check, so that option with no FILE at all is an
	// error too: the default file isn't "-".
	if (o.files.empty()) o.files.emplace_back(TOLM9_DEFAULT_CONFIG);
	if (have_stdin_filename && std::find(o.files.begin(), o.files.end(), "-") == o.files.end())
		return fail("option '--stdin-filename' names standard input, which is read only "
		            "with '-'");
	return cl;
}

void write_usage(std::FILE *out) {
	std::fputs(USAGE_SHORT, out);
}

void write_help(std::FILE *out) {
	std::fputs(USAGE, out);
	std::fputs(HELP_FILE, out);
	std::fputs(format_help().c_str(), out);
	std::fputs(HELP_REST, out);
}

} // namespace checkconf
