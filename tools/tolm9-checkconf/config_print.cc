// What the command prints of a configuration for people and scripts: -p
// (the canonical text, or the JSON document), -o (one value of the JSON
// form, printed for shells) and --list-files.
#include <nlohmann/json.hpp>

#include "checkconf.h"

namespace checkconf {
namespace {

// Bumped in its minor number for additions, in its major one otherwise.
constexpr const char *CONFIG_FORMAT_VERSION = "1.0";

void append(void *closure, const char *text, size_t length) {
	static_cast<std::string *>(closure)->append(text, length);
}

unsigned print_flags(const run_options &options) {
	return options.hide_secrets ? CFG_PRINTER_XKEY : 0u;
}

// A scalar for shells: strings as their text, anything else as JSON.
std::string shell_text(const nlohmann::json &value) {
	return value.is_string() ? value.get<std::string>() : value.dump();
}

void stream(void *closure, const char *text, size_t length) {
	static_cast<print_stream *>(closure)->write(text, length);
}

// The configuration's JSON document as it is printed, one level deeper (no
// string holds a line feed, so every line feed is a line of the document),
// its final line feeds left out.
struct indented_config {
	print_stream &out;
	size_t held_line_feeds = 0; // not written until more text follows them

	static void write(void *closure, const char *text, size_t length) {
		auto *self = static_cast<indented_config *>(closure);
		std::string piece;
		piece.reserve(length + length / 4);
		std::string_view rest(text, length);
		while (!rest.empty()) {
			size_t line_feed = rest.find('\n');
			std::string_view run = rest.substr(0, line_feed);
			if (!run.empty()) {
				for (; self->held_line_feeds > 0; self->held_line_feeds--)
					piece += "\n  ";
				piece += run;
			}
			if (line_feed == std::string_view::npos) break;
			self->held_line_feeds++;
			rest.remove_prefix(line_feed + 1);
		}
		self->out.write(piece);
	}
};

} // namespace

void print_config_text(const cfg_obj *tree, const run_options &options, const std::string &,
                       print_stream &out) {
	cfg_print(tree, print_flags(options), stream, &out);
}

void print_config_json(const cfg_obj *tree, const run_options &options, const std::string &file,
                       print_stream &out) {
	std::string head = "{\n  \"format_version\": ";
	append_json_string(head, CONFIG_FORMAT_VERSION);
	head += ",\n  \"version\": ";
	append_json_string(head, tolm9_version);
	head += ",\n  \"file\": ";
	append_json_string(head, file);
	head += ",\n  \"config\": ";
	out.write(head);
	indented_config config{out};
	cfg_print_json(tree, nullptr, print_flags(options), indented_config::write, &config);
	out.write("\n}\n");
}

bool write_value_at(const cfg_obj *tree, const run_options &options, std::string &out) {
	std::string text;
	unsigned flags = print_flags(options);
	if (cfg_print_json(tree, options.pointer.c_str(), flags | CFG_PRINTER_ONELINE, append,
	                   &text) != RESULT_SUCCESS)
		return false;
	nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
	if (value.is_discarded()) return false; // the library writes valid JSON
	bool scalars = value.is_array();
	if (scalars)
		for (const nlohmann::json &element : value)
			if (element.is_structured()) scalars = false;
	if (!value.is_structured()) {
		out += shell_text(value);
		out += '\n';
	} else if (scalars) {
		for (const nlohmann::json &element : value) {
			out += shell_text(element);
			out += '\n';
		}
	} else {
		cfg_print_json(tree, options.pointer.c_str(), flags, append, &out);
	}
	return true;
}

void write_file_list(const cfg_obj *tree, std::string &out) {
	unsigned n = cfg_tree_filecount(tree);
	for (unsigned i = 0; i < n; i++) {
		out += cfg_tree_file(tree, i);
		out += '\n';
	}
}

} // namespace checkconf
