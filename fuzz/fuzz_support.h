// Shared pieces of the fuzz targets: a memory and log context per input that
// aborts on a leaked block, the messages of one run, and a sandbox directory
// so `include` statements in fuzzed text only reach a few known files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <oru/log.h>
#include <oru/mem.h>
#include <orucfg/cfg.h>

namespace tolm9fuzz {

struct Message {
	std::string file;
	unsigned line = 0;
	int level = 0;
	std::string text;
	bool operator==(const Message &) const = default;
};

// A memory context for the parse and check, and a log context (with its own
// memory) that records its messages; failures injected into mem() so hit
// only the path under test. The destructor aborts when mem() still holds
// blocks: a leak.
class Context {
      public:
	Context();
	~Context();
	Context(const Context &) = delete;
	Context &operator=(const Context &) = delete;

	oru_mem *mem() const { return mem_; }
	oru_log *log() const { return log_; }
	std::vector<Message> messages;

      private:
	static void sink(void *arg, const oru_logrecord *record);
	oru_mem *mem_ = nullptr;
	oru_mem *log_mem_ = nullptr;
	oru_log *log_ = nullptr;
};

// A number derived from the input, to choose where an allocation fails.
uint64_t input_hash(std::string_view text);

// Stops the run with a message on stderr; libFuzzer and the replay driver
// both take the abort as a finding.
[[noreturn]] void fail(const char *what, std::string_view detail = {});

// Parse options whose root is the sandbox directory (created on first use,
// and made the current directory, with a few files to include). So every
// path given to a target (corpus, dictionary, artifacts) must be absolute.
const cfg_parseopts *sandbox_options();

// True when the text could make the parser read outside the sandbox: it
// names `include` and climbs with "..". Such inputs are skipped.
bool escapes_sandbox(std::string_view text);

// The text with 'marker' put at the start of every word and inside the
// opening quote of every string that no message may show (the same tokens,
// depth and comments as the lexer reads them, strings left unclosed
// included): those that follow the word `secret` up to the ';' or '}' that
// ends its statement; in a `key` statement, wherever it stands, all but its
// name, the clause names `algorithm` and `secret`, the algorithm and the path
// of an `include`; in a `dlz` statement, the values of its `database` clause.
// None of the messages (or shown lines) of the marked text may hold the
// marker. 'marked' counts the tokens marked: 0, with the text unmarked, when
// how the lexer reads the text depends on what the parser makes of a word.
// With 'after_secret_word' false, only the tokens of key and dlz statements
// are marked: of those, only a secret clause's value may reach a tree, which
// a print with secrets hidden shows as "****".
std::string mark_secret_statements(std::string_view text, std::string_view marker, size_t *marked,
                                   bool after_secret_word = true);

} // namespace tolm9fuzz
