// Shared pieces of the fuzz targets (see fuzz_support.h).
#include "fuzz_support.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <strings.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tolm9fuzz {

namespace {

// Files of the sandbox: a clean fragment, an include cycle, and a directory.
struct SandboxFile {
	const char *path;
	const char *text; // null: a directory
};
constexpr SandboxFile kSandboxFiles[] = {
    {"ok.conf", "options { directory \".\"; };\n"},
    {"zone.conf", "zone \"example.\" { type master; file \"example.db\"; };\n"},
    {"a.conf", "include \"b.conf\";\n"},
    {"b.conf", "include \"a.conf\";\n"},
    {"dir", nullptr},
};

void count_leak(void *arg, const char *file, unsigned int line, size_t size) {
	std::fprintf(stderr, "leaked block: %s:%u (%zu bytes)\n", file != nullptr ? file : "?",
	             line, size);
	++*static_cast<size_t *>(arg);
}

// sandbox_opts.root points into this string, so it must not change after make_sandbox has run.
std::string sandbox_dir;
cfg_parseopts sandbox_opts;

void make_sandbox() {
	const char *tmp = std::getenv("TMPDIR");
	std::string templ =
	    std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tolm9-fuzz-XXXXXX";
	// mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy.
	std::vector<char> buf(templ.begin(), templ.end());
	buf.push_back('\0');
	if (mkdtemp(buf.data()) == nullptr) fail("cannot create the sandbox directory");
	sandbox_dir = buf.data();
	// The entries below are created by relative path, so this must come first.
	if (chdir(sandbox_dir.c_str()) != 0) fail("cannot enter the sandbox directory");
	for (const SandboxFile &f : kSandboxFiles) {
		if (f.text == nullptr) {
			if (mkdir(f.path, 0700) != 0) fail("cannot create", f.path);
			continue;
		}
		FILE *fp = std::fopen(f.path, "w");
		if (fp == nullptr) fail("cannot create", f.path);
		std::fputs(f.text, fp);
		std::fclose(fp);
	}
	sandbox_opts.root = sandbox_dir.c_str();
	sandbox_opts.flags = 0;
	// Paths are absolute here because the current directory may have changed by exit. The entries
	// go before the directory, since rmdir only removes an empty one. A finding ends in abort,
	// which skips this handler and leaves the sandbox behind.
	std::atexit([] {
		for (const SandboxFile &f : kSandboxFiles) {
			std::string path = sandbox_dir + "/" + f.path;
			if (f.text == nullptr)
				rmdir(path.c_str());
			else
				unlink(path.c_str());
		}
		rmdir(sandbox_dir.c_str());
	});
}

} // namespace

Context::Context() {
	if (oru_mem_create(&mem_) != RESULT_SUCCESS || oru_mem_create(&log_mem_) != RESULT_SUCCESS)
		fail("oru_mem_create failed");
	if (oru_log_create(log_mem_, &log_) != RESULT_SUCCESS) fail("oru_log_create failed");
	oru_log_setsink(log_, &Context::sink, this);
}

Context::~Context() {
	// The log goes first, while its memory still exists; otherwise its own blocks would be counted
	// as leaks.
	oru_log_destroy(&log_);
	size_t leaked = 0;
	oru_mem_setleakfn(mem_, count_leak, &leaked);
	oru_mem_setleakfn(log_mem_, count_leak, &leaked);
	oru_mem_destroy(&mem_);
	oru_mem_destroy(&log_mem_);
	// Tested after both contexts are destroyed, so leaks from either are printed before the abort.
	if (leaked != 0) fail("blocks left in the memory context");
}

void Context::sink(void *arg, const oru_logrecord *record) {
	auto *self = static_cast<Context *>(arg);
	if (record->text == nullptr) fail("a log record without text");
	self->messages.push_back(Message{record->file != nullptr ? record->file : "", record->line,
	                                 record->level, record->text});
}

void fail(const char *what, std::string_view detail) {
	std::fprintf(stderr, "tolm9 fuzz finding: %s", what);
	if (!detail.empty())
		std::fprintf(stderr, ": %.*s", static_cast<int>(detail.size()), detail.data());
	std::fputc('\n', stderr);
	std::fflush(stderr);
	std::abort();
}

uint64_t input_hash(std::string_view text) {
	uint64_t h = 14695981039346656037u; // FNV-1a
	for (char c : text) {
		// Through unsigned char, so a byte such as 0xe9 is not sign-extended into the high bits
		// where char is signed.
		h ^= static_cast<unsigned char>(c);
		h *= 1099511628211u;
	}
	return h;
}

const cfg_parseopts *sandbox_options() {
	static std::once_flag once;
	std::call_once(once, make_sandbox);
	return &sandbox_opts;
}

bool escapes_sandbox(std::string_view text) {
	// Quotes and backslashes do not hide a keyword or a path from this test.
	std::string folded;
	folded.reserve(text.size());
	for (char c : text) {
		if (c == '"' || c == '\\') continue;
		folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
	}
	// The two are sought separately and anywhere, comments included, so some inputs that would
	// stay inside are skipped too. Inc\lude folds to include.
	return folded.find("include") != std::string::npos &&
	       folded.find("..") != std::string::npos;
}

namespace {

bool is_blank(unsigned char c) {
	return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\n';
}

// A byte that continues a word at 'i' (a '/' only when no comment starts).
bool in_word(std::string_view text, size_t i) {
	unsigned char c = static_cast<unsigned char>(text[i]);
	if (c >= 0x80) return true;
	if (c <= 0x20 || c == 0x7f) return false;
	if (c == '{' || c == '}' || c == ';' || c == '"' || c == '#') return false;
	if (c == '/') return i + 1 >= text.size() || (text[i + 1] != '/' && text[i + 1] != '*');
	return true;
}

// Within two edits (insertion, deletion, replacement, a swap of neighbours)
// of 'secret', without regard to case: a word the parser may take for a
// mistyped 'secret', hiding the rest of its statement as a secret's.
bool near_secret(std::string_view word) {
	constexpr std::string_view secret = "secret";
	if (word.size() < 4 || word.size() > 8) return false;
	size_t d[9][7];
	for (size_t a = 0; a <= word.size(); a++)
		for (size_t b = 0; b <= secret.size(); b++) {
			if (a == 0 || b == 0) {
				d[a][b] = a + b;
				continue;
			}
			bool same =
			    std::tolower(static_cast<unsigned char>(word[a - 1])) == secret[b - 1];
			d[a][b] = std::min(
			    {d[a - 1][b] + 1, d[a][b - 1] + 1, d[a - 1][b - 1] + (same ? 0 : 1)});
			if (a > 1 && b > 1 &&
			    std::tolower(static_cast<unsigned char>(word[a - 1])) ==
			        secret[b - 2] &&
			    std::tolower(static_cast<unsigned char>(word[a - 2])) == secret[b - 1])
				d[a][b] = std::min(d[a][b], d[a - 2][b - 2] + 1);
		}
	return d[word.size()][secret.size()] <= 2;
}

// The lexer's rule for a string left unclosed (outside a secret's
// statement): the quote at 'open' starts a string that ends at 'close' (its
// closing quote, or the end of the text) and whose first line ends at
// 'first_newline'. When the string spans lines and its closing quote has a
// word or a string right after it, or it reaches the end of the text, the
// lexer ends it with its first line, without the punctuation and white
// space that end that line: where it reads on from, or npos. Strings that
// open in text read again are taken as they are ('reread_until').
size_t unclosed_string_end(std::string_view text, size_t open, size_t close, size_t first_newline,
                           size_t &reread_until) {
	if (open < reread_until) return std::string_view::npos;
	size_t n = text.size();
	// A text that ends in a line feed ends before it, as the lexer reads it.
	size_t end = n > 0 && text[n - 1] == '\n' ? n - 1 : n;
	if (close < end && text[close] == '\0') return std::string_view::npos;
	if (first_newline >= end) first_newline = std::string_view::npos;
	size_t line_end;
	if (close >= end) {
		bool last_line = true;
		for (size_t q = first_newline; q < end && last_line; q++)
			last_line = is_blank(static_cast<unsigned char>(text[q]));
		line_end = first_newline == std::string_view::npos ? end : first_newline;
		reread_until = end;
	} else {
		if (first_newline == std::string_view::npos) return std::string_view::npos;
		size_t after = close + 1;
		unsigned char c = after < end ? static_cast<unsigned char>(text[after]) : '\0';
		bool follows = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0' ||
		               c == ';' || c == '{' || c == '}' || c == '#' ||
		               (c == '/' && after + 1 < n &&
		                (text[after + 1] == '/' || text[after + 1] == '*'));
		if (follows) return std::string_view::npos;
		line_end = first_newline;
		reread_until = close;
	}
	while (line_end > open + 1) {
		char b = text[line_end - 1];
		if (b != ';' && b != '{' && b != '}' && b != ' ' && b != '\t' && b != '\r') break;
		line_end--;
	}
	return line_end;
}

} // namespace

namespace {

bool same_word(std::string_view word, const char *keyword) {
	return word.size() == std::strlen(keyword) &&
	       strncasecmp(word.data(), keyword, word.size()) == 0;
}

// Which tokens of a key (or a dlz) statement get the marker: in a key, every
// word and string but its name, the clause names `algorithm` and `secret`,
// the first value after `algorithm` and the path of an `include`; in a dlz
// statement, the values of its `database` clause. The statement is known by
// its first word (quoted or not) with its name and a brace after it, its
// content by the braces opened after it.
struct statement_marks {
	bool key; // the statements read: key, else dlz
	enum state { IDLE, NAME, HEAD, BODY, TAIL } at = IDLE;
	size_t outer = 0;          // the depth of the statement's first word
	bool clause_start = false; // the next token in the body starts a clause
	bool algorithm_value = false;
	bool database = false; // in a dlz statement's database clause
	bool unsure = false;   // in a key whose head is more than its name
	size_t unsure_depth = 0;

	// 'kind': one of { } ; for punctuation, else 'w' (word) or 'q' (string).
	bool mark(char kind, std::string_view text, size_t depth, bool start) {
		bool value = kind == 'w' || kind == 'q';
		bool ends = (kind == ';' || kind == '}') && depth == outer;
		if (unsure && (kind == ';' || kind == '}') && depth == unsure_depth) unsure = false;
		switch (at) {
		case IDLE:
			// Where the lexer may still read the unsure key, no other opens.
			if (!unsure && start && value && same_word(text, key ? "key" : "dlz")) {
				at = NAME;
				outer = depth;
			}
			return false;
		case NAME:
		case HEAD:
			if (ends) {
				at = IDLE;
			} else if (kind == '{' && depth == outer) {
				at = BODY;
				clause_start = true;
				algorithm_value = database = false;
			} else if (value && at == NAME) {
				at = HEAD;
			} else if (value) {
				// `key NAME` and more before any brace: a reference to a
				// key in an address-match list, whose errors the parser
				// shows, or a malformed key, whose text is hidden: which of
				// the two is the parser's choice, up to the statement's end.
				at = IDLE;
				if (key) {
					unsure = true;
					unsure_depth = outer;
				}
			}
			return false;
		case BODY:
			if (depth == outer + 1) {
				if (kind == '}') {
					// After a dlz statement's body nothing is hidden.
					at = key ? TAIL : IDLE;
					database = false;
				}
				if (kind == ';') {
					clause_start = true;
					algorithm_value = database = false;
				}
				if (kind == '{') clause_start = false;
				if (!value) return false;
				bool first = clause_start;
				clause_start = false;
				if (!key) {
					if (first && kind == 'w' && same_word(text, "database"))
						database = true;
					else if (database)
						return true;
					return false;
				}
				if (kind == 'w' &&
				    (same_word(text, "algorithm") || same_word(text, "secret"))) {
					algorithm_value = same_word(text, "algorithm");
					return false;
				}
				if (first && kind == 'w' && same_word(text, "include")) {
					algorithm_value = true; // its path is shown
					return false;
				}
				if (algorithm_value) {
					algorithm_value = false;
					return false;
				}
				return true;
			}
			return value && (key || database);
		case TAIL:
			if (ends) at = IDLE;
			return value && key;
		}
		return false;
	}
};

} // namespace

std::string mark_secret_statements(std::string_view text, std::string_view marker, size_t *marked,
                                   bool after_secret_word) {
	std::string out;
	out.reserve(text.size() + 64);
	*marked = 0;
	size_t depth = 0, secret_depth = 0;
	bool in_secret = false;
	bool start = true; // the next token starts a statement
	// A key may stand inside a dlz statement: the two are read side by side.
	statement_marks keys{true}, dlzs{false};
	size_t i = 0, reread_until = 0;
	// A statement with a word that may be a mistyped 'secret': if the parser
	// takes it for one, the lexer leaves an unclosed string in it as it is.
	bool near = false;
	size_t near_depth = 0;
	auto copy_to = [&](size_t end) {
		out.append(text.substr(i, end - i));
		i = end;
	};
	while (i < text.size()) {
		unsigned char c = static_cast<unsigned char>(text[i]);
		if (c == '\0') break; // the lexer stops at a NUL byte
		if (is_blank(c) || (c < 0x20 || c == 0x7f)) {
			copy_to(i + 1);
		} else if (c == '#' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
			size_t nl = text.find('\n', i);
			copy_to(nl == std::string_view::npos ? text.size() : nl);
		} else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
			size_t close = text.find("*/", i + 2);
			if (close == std::string_view::npos) break; // unterminated: the text ends
			copy_to(close + 2);
		} else if (c == '{' || c == '}' || c == ';') {
			if (c != '{' && in_secret && depth == secret_depth) in_secret = false;
			if (c != '{' && near && depth == near_depth) near = false;
			(void)keys.mark(static_cast<char>(c), {}, depth, start);
			(void)dlzs.mark(static_cast<char>(c), {}, depth, start);
			if (c == '{') depth++;
			if (c == '}' && depth > 0) depth--;
			start = true;
			copy_to(i + 1);
		} else if (c == '"') {
			size_t j = i + 1, first_newline = std::string_view::npos;
			while (j < text.size() && text[j] != '"' && text[j] != '\0') {
				if (text[j] == '\n' && first_newline == std::string_view::npos)
					first_newline = j;
				j += text[j] == '\\' && j + 1 < text.size() && text[j + 1] != '\0'
				         ? 2
				         : 1;
			}
			// The lexer ends a string whose closing quote was left out
			// with its first line, and reads on from there, unless it
			// stands where text is hidden: after `secret`, in a key
			// statement, in a dlz statement's database.
			bool hidden_here =
			    in_secret || keys.at != statement_marks::IDLE || dlzs.database;
			size_t line_end =
			    hidden_here
			        ? std::string_view::npos
			        : unclosed_string_end(text, i, j, first_newline, reread_until);
			size_t inside_end = line_end != std::string_view::npos
			                        ? line_end
			                        : std::min(j, text.size());
			std::string_view inside = text.substr(i + 1, inside_end - i - 1);
			bool in_key = keys.mark('q', inside, depth, start);
			bool in_statement = dlzs.mark('q', inside, depth, start) || in_key;
			start = false;
			if (line_end != std::string_view::npos) {
				// Which of the two the lexer does is the parser's choice:
				// the text is left unmarked.
				if (near || keys.unsure) {
					*marked = 0;
					return std::string(text);
				}
				copy_to(line_end);
				continue;
			}
			if ((in_secret && after_secret_word) || in_statement) {
				copy_to(i + 1);
				out.append(marker);
				++*marked;
			}
			if (j >= text.size() || text[j] != '"')
				break; // unterminated: the text ends
			copy_to(j + 1);
		} else {
			size_t j = i;
			while (j < text.size() && in_word(text, j))
				j++;
			std::string_view word = text.substr(i, j - i);
			bool in_key = keys.mark('w', word, depth, start);
			bool in_statement = dlzs.mark('w', word, depth, start) || in_key;
			start = false;
			if (in_secret || in_statement) {
				if (after_secret_word || in_statement) {
					out.append(marker);
					++*marked;
				}
			} else if (word.size() == 6 && strncasecmp(word.data(), "secret", 6) == 0) {
				in_secret = true;
				secret_depth = depth;
			} else if (!near && near_secret(word)) {
				near = true;
				near_depth = depth;
			}
			copy_to(j);
		}
	}
	out.append(text.substr(i));
	return out;
}

} // namespace tolm9fuzz
