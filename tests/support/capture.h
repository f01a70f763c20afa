// Test support: a memory context and a log context whose messages are kept
// as records, and the one helper that parses a configuration text and checks
// it, so check tests read as a configuration and the messages it gives.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <oru/log.h>
#include <oru/mem.h>
#include <oru/result.h>
#include <orucfg/cfg.h>

namespace tolm9test {

struct Message {
	std::string file; // "" when the record had no file name
	unsigned line = 0;
	int level = 0; // LEVEL_ERROR, LEVEL_WARNING, ...
	std::string text;
	bool operator==(const Message &o) const {
		return file == o.file && line == o.line && level == o.level && text == o.text;
	}
};
std::ostream &operator<<(std::ostream &os, const Message &m);

// Messages of the shared helper come from the file "test.conf".
inline constexpr const char *kTestFile = "test.conf";
inline Message E(unsigned line, std::string text) {
	return Message{kTestFile, line, LEVEL_ERROR, std::move(text)};
}
inline Message W(unsigned line, std::string text) {
	return Message{kTestFile, line, LEVEL_WARNING, std::move(text)};
}

// A memory context and a log context that records every message. Leaks found
// when it goes away fail the running test.
class Capture {
      public:
	Capture();
	~Capture();
	Capture(const Capture &) = delete;
	Capture &operator=(const Capture &) = delete;

	oru_mem *mem() const { return mem_; }
	oru_log *log() const { return log_; }
	// Parses 'text' as 'file' with these contexts; null, and a test failure,
	// when it does not parse. The caller destroys the tree.
	cfg_obj *parse(std::string_view text, const char *file = kTestFile);
	std::vector<Message> messages;
	std::vector<unsigned> columns;  // column of each message, in order
	std::vector<std::string> codes; // code of each message, in order ("" for none)
	// Every message must have a listed code; a test that logs formats of its
	// own turns this off.
	bool require_codes = true;

      private:
	static void sink(void *arg, const oru_logrecord *record);
	oru_mem *mem_ = nullptr;
	oru_log *log_ = nullptr;
};

// Fails the running test unless the record has a code that the codes table
// lists at the record's level: every message the library gives has one.
void expect_listed_code(const oru_logrecord &record);

struct CheckOutcome {
	bool parsed = false;
	bool checked = false;               // the check ran (also after recovered parse errors)
	oru_result result = RESULT_SUCCESS; // of the parse when not checked, else of the check
	std::vector<Message> messages;      // parse and check messages, in order
	size_t parse_messages = 0;          // how many of them the parser gave
};
std::ostream &operator<<(std::ostream &os, const CheckOutcome &o);

// Parses 'text' as the file "test.conf" and, when it parsed, checks it.
CheckOutcome check_config(std::string_view text);

// Parses 'text' as "test.conf" with CFG_PARSE_PARTIAL and checks the tree
// it gives, also after parse errors the parser recovered from.
CheckOutcome check_config_recovering(std::string_view text);

// Parses only; the tree is released. Messages of the parser.
CheckOutcome parse_config(std::string_view text);

// One row of a check table: a configuration and exactly the messages and the
// result the whole check gives for it. A row may give the result before the
// messages or after them.
struct CheckCase {
	std::string name;
	std::string config;
	std::vector<Message> messages;
	oru_result result = RESULT_SUCCESS;

	CheckCase(std::string n, std::string c, std::vector<Message> m, oru_result r)
	    : name(std::move(n)), config(std::move(c)), messages(std::move(m)), result(r) {}
	CheckCase(std::string n, std::string c, oru_result r, std::vector<Message> m)
	    : name(std::move(n)), config(std::move(c)), messages(std::move(m)), result(r) {}
};

// Each row must parse and give exactly its messages and its result.
void expect_check_cases(const std::vector<CheckCase> &cases);

// The whole check of 'config' gives exactly 'messages', and RESULT_FAILURE
// when the one check run on its own returned 'own_result' other than
// success (the top-level pass records any failure as RESULT_FAILURE).
void expect_whole_check(const std::string &config, const std::vector<Message> &messages,
                        oru_result own_result);

} // namespace tolm9test
