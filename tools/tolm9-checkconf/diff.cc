// --diff OLD NEW: both configurations are checked (at the same time, each on
// a thread of its own), their messages are shown as text on standard error,
// and when both check without errors what changed between them, as the
// library's cfg_diff sees it, is written in the format's form: a line per
// difference, or one JSON document.
#include <cerrno>
#include <cstring>
#include <thread>

#include "checkconf.h"

namespace checkconf {
namespace {

// Written by json_begin as "format_version". It is separate from CONFIG_FORMAT_VERSION in
// config_print.cc, so the two documents can change their versions independently.
constexpr const char *DIFF_FORMAT_VERSION = "1.0";
// Output is written in blocks of about this size.
constexpr size_t FLUSH_SIZE = 1 << 16;

// A text for one line: control characters escaped, so that every
// difference is one line whatever the configuration holds.
void append_line_text(std::string &out, std::string_view text) {
	// The index moves by the length char_at gives, so a character of several bytes is either
	// copied whole or escaped byte by byte.
	for (size_t i = 0; i < text.size();) {
		text_char ch = char_at(text, i);
		// Line feed and tab are tested before the control case, so they get their short escapes
		// and not hexadecimal ones.
		if (text[i] == '\n') {
			out += "\\n";
		} else if (text[i] == '\t') {
			out += "\\t";
		} else if (ch.control) {
			for (size_t k = 0; k < ch.length; k++)
				append_hex_escape(out, static_cast<unsigned char>(text[i + k]));
		} else {
			out.append(text, i, ch.length);
		}
		i += ch.length;
	}
}

const char *sign_of(int kind) {
	return kind == CFG_CHANGE_ADDED ? "+" : kind == CFG_CHANGE_REMOVED ? "-" : "~";
}

const char *word_of(int kind) {
	return kind == CFG_CHANGE_ADDED     ? "added"
	       : kind == CFG_CHANGE_REMOVED ? "removed"
	                                    : "changed";
}

void text_begin(const diff_run &, std::string &) {}

// Writes one line in one of three shapes. An added statement is "+ zone a.example (view v,
// primary)", an added clause is "~ options: + recursion yes", and a changed one is "~ options:
// recursion yes -> no".
void text_change(const diff_run &, const cfg_change &c, size_t, std::string &out) {
	// Only a difference without a clause can add or remove the statement itself. When a clause
	// comes or goes the statement remains, so the line starts with "~" and the clause's own sign
	// follows the colon.
	bool whole = c.clause == nullptr && c.kind != CFG_CHANGE_CHANGED;
	out += whole ? sign_of(c.kind) : "~";
	out += ' ';
	append_line_text(out, c.statement);
	if (c.name != nullptr) {
		out += ' ';
		append_line_text(out, c.name);
	}
	if (c.view != nullptr) {
		out += " (view ";
		append_line_text(out, c.view);
		// The zone type appears only within the view's parentheses and only for an addition;
		// json_change writes it whenever it is set.
		if (c.kind == CFG_CHANGE_ADDED && c.zone_type != nullptr) {
			out += ", ";
			append_line_text(out, c.zone_type);
		}
		out += ')';
	}
	if (whole) {
		// A statement without a name is shown by its text.
		const char *text = c.kind == CFG_CHANGE_ADDED ? c.new_text : c.old_text;
		if (c.name == nullptr && text != nullptr && *text != '\0') {
			out += ' ';
			append_line_text(out, text);
		}
		out += '\n';
		return;
	}
	out += ": ";
	if (c.clause != nullptr && c.kind != CFG_CHANGE_CHANGED) {
		out += sign_of(c.kind);
		out += ' ';
	}
	if (c.clause != nullptr) append_line_text(out, c.clause);
	const char *value = c.kind == CFG_CHANGE_REMOVED ? c.old_text : c.new_text;
	if (c.kind == CFG_CHANGE_CHANGED) {
		if (c.clause != nullptr) out += ' ';
		// A null text becomes an empty one, because a string_view must not be built from a null
		// pointer.
		append_line_text(out, c.old_text != nullptr ? c.old_text : "");
		out += " -> ";
		append_line_text(out, c.new_text != nullptr ? c.new_text : "");
	} else if (value != nullptr && *value != '\0') {
		out += ' ';
		append_line_text(out, value);
	}
	out += '\n';
}

void text_end(const diff_run &, size_t, std::string &) {}

void json_begin(const diff_run &run, std::string &out) {
	out += "{\n  \"format_version\": ";
	append_json_string(out, DIFF_FORMAT_VERSION);
	out += ",\n  \"version\": ";
	append_json_string(out, tolm9_version);
	out += ",\n  \"old\": ";
	append_json_string(out, run.old_file);
	out += ",\n  \"new\": ";
	append_json_string(out, run.new_file);
	out += ",\n  \"changes\": [";
}

// Starts with a comma, so another member must already stand in the object. The name is written
// unescaped and must need no escaping; a null value leaves the member out.
void json_member(std::string &out, const char *name, const char *value) {
	if (value == nullptr) return;
	out += ", \"";
	out += name;
	out += "\": ";
	append_json_string(out, value);
}

void json_position(std::string &out, const char *side, const cfg_obj *obj) {
	if (obj == nullptr || cfg_obj_file(obj) == nullptr) return;
	out += ", \"";
	out += side;
	out += "_file\": ";
	append_json_string(out, cfg_obj_file(obj));
	out += ", \"";
	out += side;
	out += "_line\": ";
	out += std::to_string(cfg_obj_line(obj));
}

// The separator goes before each entry but the first, so entries can be streamed without knowing
// which is the last.
void json_change(const diff_run &, const cfg_change &c, size_t index, std::string &out) {
	out += index == 0 ? "\n    {\"change\": \"" : ",\n    {\"change\": \"";
	out += word_of(c.kind);
	out += '"';
	json_member(out, "statement", c.statement);
	json_member(out, "name", c.name);
	json_member(out, "view", c.view);
	json_member(out, "type", c.zone_type);
	json_member(out, "clause", c.clause);
	// The values are the library's JSON, written as they come.
	if (c.old_json != nullptr) {
		out += ", \"old\": ";
		out += c.old_json;
	}
	if (c.new_json != nullptr) {
		out += ", \"new\": ";
		out += c.new_json;
	}
	json_position(out, "old", c.old_obj);
	json_position(out, "new", c.new_obj);
	out += '}';
}

void json_end(const diff_run &, size_t changes, std::string &out) {
	// With no changes the list closes on the line that opened it, as "[]".
	out += changes == 0 ? "],\n" : "\n  ],\n";
	out += "  \"equal\": ";
	out += changes == 0 ? "true" : "false";
	out += "\n}\n";
}

// Receives the differences from the library and writes them as they come.
struct diff_writing {
	const diff_writer *writer;
	const diff_run *run;
	std::string out;
	size_t index = 0;
	bool written = true;
	bool out_of_memory = false;
	void flush() {
		// write_all stands first so that later blocks are still tried after a failure, while
		// written stays false once one has failed.
		if (!out.empty()) written = write_all(stdout, out) && written;
		out.clear();
	}
};

// Running out of memory is recorded here, not thrown through the library that makes the call;
// run_diff looks at the flag after cfg_diff returns.
void on_change(void *closure, const cfg_change *change) {
	auto *w = static_cast<diff_writing *>(closure);
	try {
		w->writer->change(*w->run, *change, w->index++, w->out);
		if (w->out.size() >= FLUSH_SIZE) w->flush();
	} catch (const std::bad_alloc &) {
		w->out_of_memory = true;
	}
}

} // namespace

const diff_writer diff_text{text_begin, text_change, text_end};
const diff_writer diff_json{json_begin, json_change, json_end};

// Returns EXIT_CLEAN when nothing differs and EXIT_FAILED when something does. EXIT_USAGE covers
// the rest: a check that did not start or was not clean, a failed comparison or a failed write.
int run_diff(const run_options &o) {
	checked_file old_file, new_file;
	bool old_started = false, new_started = false;
	{
		// The thread writes only new_started and new_file, which this thread leaves alone until
		// the join.
		std::thread other([&] { new_started = check_file(o, o.files[1], new_file); });
		old_started = check_file(o, o.files[0], old_file);
		other.join();
	}
	if (!old_started || !new_started) return EXIT_USAGE;

	// The messages of both, as text, old first.
	bool written = true;
	source_file_cache sources(o.root);
	text_rendering style = o.quiet ? text_rendering{} : text_style(o.color);
	for (checked_file *f : {&old_file, &new_file}) {
		if (o.quiet) break;
		std::string diagnostics;
		// The name "-" is tested too, so that empty standard input is still registered as a
		// source.
		if (!f->stdin_text.empty() || (f == &old_file ? o.files[0] : o.files[1]) == "-")
			sources.add_text(f->report.file, std::move(f->stdin_text));
		writer_input output{o,        false, std::span<const file_report>(&f->report, 1),
		                    f->clean, style, sources};
		// The messages take the default format whatever o.format is, and go to standard error, so
		// standard output carries only the differences.
		default_format().write(output, diagnostics);
		written = write_all(stderr, diagnostics) && written;
	}
	if (!old_file.clean || !new_file.clean) return EXIT_USAGE;

	diff_run run{old_file.report.file, new_file.report.file};
	// o.format must be a row with a diff writer, since the pointer is followed below; in
	// formats.cc only the text and JSON rows have one.
	diff_writing w{o.format->diff, &run, {}};
	if (!o.quiet) o.format->diff->begin(run, w.out);
	size_t changes = 0;
	// When quiet, no callback is passed and only the count is used, for the exit status.
	oru_result r = cfg_diff(old_file.tree, new_file.tree, old_file.mctx,
	                        o.quiet ? nullptr : on_change, &w, &changes);
	// Blocks flushed before a failure are already on standard output; what is still buffered is
	// dropped.
	if (r != RESULT_SUCCESS || w.out_of_memory) {
		std::fprintf(stderr, "%s: cannot compare the configurations: %s\n", PROGRAM_NAME,
		             oru_result_totext(r != RESULT_SUCCESS ? r : RESULT_NOMEMORY));
		return EXIT_USAGE;
	}
	if (!o.quiet) {
		o.format->diff->end(run, changes, w.out);
		w.flush();
	}
	if (!written || !w.written) {
		std::fprintf(stderr, "%s: cannot write the output: %s\n", PROGRAM_NAME,
		             std::strerror(errno));
		return EXIT_USAGE;
	}
	return changes == 0 ? EXIT_CLEAN : EXIT_FAILED;
}

} // namespace checkconf
