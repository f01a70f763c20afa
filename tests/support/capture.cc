// Test support: recording log context and the shared check helper.
#include "capture.h"

#include <gtest/gtest.h>

#include <tolm9/check.h>

namespace tolm9test {

std::ostream &operator<<(std::ostream &os, const Message &m) {
	const char *level = m.level == LEVEL_ERROR ? "E" : m.level == LEVEL_WARNING ? "W" : "?";
	return os << level << "(" << m.file << ":" << m.line << ", \"" << m.text << "\")";
}

std::ostream &operator<<(std::ostream &os, const CheckOutcome &o) {
	os << "{parsed=" << o.parsed << " checked=" << o.checked << " result=" << o.result << " ("
	   << oru_result_totext(o.result) << ")";
	for (const Message &m : o.messages)
		os << "\n  " << m;
	return os << "}";
}

Capture::Capture() {
	if (oru_mem_create(&mem_) != RESULT_SUCCESS) ADD_FAILURE() << "oru_mem_create failed";
	if (oru_log_create(mem_, &log_) != RESULT_SUCCESS) ADD_FAILURE() << "oru_log_create failed";
	// The log holds this object's address for the sink, so the object must stay in place for as
	// long as the log lives.
	oru_log_setsink(log_, &Capture::sink, this);
}

Capture::~Capture() {
	// The log was created from mem_, so it goes first; otherwise its own blocks would count as
	// outstanding below. A tree the test did not destroy still counts and fails it.
	oru_log_destroy(&log_);
	if (mem_ != nullptr) {
		size_t outstanding = oru_mem_outstanding(mem_);
		EXPECT_EQ(outstanding, 0u) << "memory context has blocks outstanding";
		oru_mem_destroy(&mem_);
	}
}

cfg_obj *Capture::parse(std::string_view text, const char *file) {
	cfg_obj *tree = nullptr;
	oru_result r = cfg_parse_buffer(text.data(), text.size(), file, nullptr, log_, mem_, &tree);
	if (r != RESULT_SUCCESS || tree == nullptr) {
		ADD_FAILURE() << "does not parse (" << oru_result_totext(r) << "): " << text;
		return nullptr;
	}
	return tree;
}

void Capture::sink(void *arg, const oru_logrecord *record) {
	auto *self = static_cast<Capture *>(arg);
	// The three vectors grow together, one entry per record, so index i means the same message in
	// each.
	self->messages.push_back(Message{record->file != nullptr ? record->file : "", record->line,
	                                 record->level, record->text});
	self->columns.push_back(record->column);
	self->codes.push_back(record->code != nullptr ? record->code : "");
	if (self->require_codes) expect_listed_code(*record);
}

void expect_listed_code(const oru_logrecord &record) {
	if (record.code == nullptr) {
		ADD_FAILURE() << "message without a code (give its format a row in "
		                 "platform/oru/src/log_codes.cc): "
		              << record.text;
		return;
	}
	size_t count = 0;
	const oru_logcode *codes = oru_log_codes(&count);
	// Code and level must match in the same row, so the search goes on past a row that has the
	// code at another level.
	for (size_t i = 0; i < count; ++i)
		if (std::string_view(codes[i].code) == record.code &&
		    codes[i].level == record.level)
			return;
	ADD_FAILURE() << "code '" << record.code << "' is not in the table at level "
	              << record.level << ": " << record.text;
}

static CheckOutcome run(std::string_view text, bool check, unsigned parse_flags = 0) {
	Capture cap;
	CheckOutcome out;
	cfg_obj *tree = nullptr;
	cfg_parseopts opts{nullptr, parse_flags};
	oru_result r = cfg_parse_buffer(text.data(), text.size(), kTestFile, &opts, cap.log(),
	                                cap.mem(), &tree);
	// With CFG_PARSE_PARTIAL a tree can come with a failing result: parsed is then false, yet the
	// tree is still checked below.
	out.parsed = r == RESULT_SUCCESS && tree != nullptr;
	// Taken before the check runs, because its messages are appended to the same vector.
	out.parse_messages = cap.messages.size();
	if (tree == nullptr) {
		out.result = r;
	} else {
		out.checked = check;
		out.result =
		    check ? tolm9_check_morvaconf(tree, cap.log(), cap.mem()) : RESULT_SUCCESS;
		// The tree must be gone before cap is destroyed on return, since that destructor counts
		// the blocks left in the context.
		cfg_obj_destroy(&tree);
	}
	out.messages = cap.messages;
	return out;
}

CheckOutcome check_config_recovering(std::string_view text) {
	return run(text, true, CFG_PARSE_PARTIAL);
}

CheckOutcome check_config(std::string_view text) {
	return run(text, true);
}
CheckOutcome parse_config(std::string_view text) {
	return run(text, false);
}

void expect_check_cases(const std::vector<CheckCase> &cases) {
	for (const CheckCase &c : cases) {
		SCOPED_TRACE(c.name);
		CheckOutcome out = check_config(c.config);
		// A row that does not parse ends the whole table, while a mismatch below lets the later
		// rows run.
		ASSERT_TRUE(out.parsed) << out;
		EXPECT_EQ(out.messages, c.messages) << out;
		EXPECT_EQ(out.result, c.result) << out;
	}
}

void expect_whole_check(const std::string &config, const std::vector<Message> &messages,
                        oru_result own_result) {
	CheckOutcome whole = check_config(config);
	// The comparison includes the parser's messages, so a warning from parsing must be listed too.
	EXPECT_EQ(whole.messages, messages) << whole;
	EXPECT_EQ(whole.result, own_result == RESULT_SUCCESS ? RESULT_SUCCESS : RESULT_FAILURE)
	    << whole;
}

} // namespace tolm9test
