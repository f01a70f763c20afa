// What the command prints of a configuration for people and scripts: -p
// (the canonical text, or the JSON document), -o (one value of the JSON
// form, printed for shells) and --list-files.
#include <cstdint>

#include "checkconf.h"

namespace checkconf {
namespace {

// Bumped in its minor number for additions, in its major one otherwise.
constexpr const char *CONFIG_FORMAT_VERSION = "1.0";

unsigned print_flags(const run_options &options) {
	return options.hide_secrets ? CFG_PRINTER_XKEY : 0u;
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

// The shape of the value a compact JSON text holds, told from the text as it
// is written: an array is of scalars until an object or array opens inside
// it (outside a string).
struct shape_of_value {
	value_shape shape = value_shape::NOTHING;
	bool in_string = false, escaped = false;

	static void feed(void *closure, const char *text, size_t length) {
		auto *self = static_cast<shape_of_value *>(closure);
		for (size_t i = 0; i < length; i++)
			self->step(text[i]);
	}
	void step(char c) {
		if (in_string) {
			if (escaped)
				escaped = false;
			else if (c == '\\')
				escaped = true;
			else if (c == '"')
				in_string = false;
			return;
		}
		if (c == '"') in_string = true;
		if (c == ' ' || c == '\n') return;
		if (shape == value_shape::NOTHING)
			shape = c == '{'   ? value_shape::STRUCTURED
			        : c == '[' ? value_shape::SCALARS
			                   : value_shape::SCALAR;
		else if (shape == value_shape::SCALARS && (c == '{' || c == '['))
			shape = value_shape::STRUCTURED;
	}
};

// Writes the scalars of a compact JSON text, one a line, strings as their
// text (control characters as "\xNN") and the rest as written: the text's
// one value, or each element of its array of scalars. Fed piece by piece as the library writes it,
// so nothing of the document is held but a buffer of output.
class shell_lines {
      public:
	shell_lines(print_stream &out, bool array) : out_(out), state_(array ? OPEN : VALUE) {}
	~shell_lines() { flush(); }
	shell_lines(const shell_lines &) = delete;
	shell_lines &operator=(const shell_lines &) = delete;

	static void feed(void *closure, const char *text, size_t length) {
		auto *self = static_cast<shell_lines *>(closure);
		for (size_t i = 0; i < length; i++)
			self->step(text[i]);
		if (self->buf_.size() >= FLUSH_AT) self->flush();
	}

      private:
	static constexpr size_t FLUSH_AT = 64 * 1024;
	enum state_kind : uint8_t { OPEN, VALUE, TOKEN, STRING, ESCAPE, HEX, DONE };

	void flush() {
		out_.write(buf_);
		buf_.clear();
	}
	// A value is one line: its control characters are written as "\xNN".
	void end_value() {
		append_escaped_line(buf_, value_);
		value_.clear();
		buf_ += '\n';
		state_ = array_ ? VALUE : DONE;
	}
	void put_code(uint32_t code) {
		if (code < 0x80) {
			value_ += static_cast<char>(code);
		} else if (code < 0x800) {
			value_ += static_cast<char>(0xC0 | (code >> 6));
			value_ += static_cast<char>(0x80 | (code & 0x3F));
		} else if (code < 0x10000) {
			value_ += static_cast<char>(0xE0 | (code >> 12));
			value_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
			value_ += static_cast<char>(0x80 | (code & 0x3F));
		} else {
			value_ += static_cast<char>(0xF0 | (code >> 18));
			value_ += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
			value_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
			value_ += static_cast<char>(0x80 | (code & 0x3F));
		}
	}
	// A \u escape's code unit; a lone surrogate is U+FFFD.
	void put_unit(uint32_t unit) {
		if (high_ != 0 && unit >= 0xDC00 && unit <= 0xDFFF) {
			put_code(0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
			high_ = 0;
			return;
		}
		lone_high();
		if (unit >= 0xD800 && unit <= 0xDBFF)
			high_ = unit;
		else
			put_code(unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
	}
	void lone_high() {
		if (high_ != 0) put_code(0xFFFD);
		high_ = 0;
	}
	void step(char c) {
		switch (state_) {
		case OPEN:
			if (c == '[') {
				array_ = true;
				state_ = VALUE;
			}
			return;
		case VALUE:
			if (c == ' ' || c == ',' || c == '\n') return;
			if (c == ']') {
				state_ = DONE;
			} else if (c == '"') {
				state_ = STRING;
			} else {
				value_ += c;
				state_ = TOKEN;
			}
			return;
		case TOKEN:
			if (c == ',' || c == ' ' || c == '\n' || c == ']') {
				end_value();
				if (c == ']') state_ = DONE;
			} else {
				value_ += c;
			}
			return;
		case STRING:
			if (c == '\\') {
				state_ = ESCAPE;
				return;
			}
			lone_high();
			if (c == '"')
				end_value();
			else
				value_ += c;
			return;
		case ESCAPE:
			state_ = STRING;
			if (c == 'u') {
				state_ = HEX;
				hex_ = 0;
				digits_ = 0;
				return;
			}
			lone_high();
			switch (c) {
			case 'b':
				value_ += '\b';
				break;
			case 'f':
				value_ += '\f';
				break;
			case 'n':
				value_ += '\n';
				break;
			case 'r':
				value_ += '\r';
				break;
			case 't':
				value_ += '\t';
				break;
			default:
				value_ += c;
				break; // " \\ /
			}
			return;
		case HEX: {
			unsigned digit =
			    c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
			    : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
			    : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
			                           : 0;
			hex_ = hex_ << 4 | digit;
			if (++digits_ == 4) {
				put_unit(hex_);
				state_ = STRING;
			}
			return;
		}
		case DONE:
			return;
		}
	}

	print_stream &out_;
	std::string buf_;
	std::string value_; // the value being read, as its text
	state_kind state_;
	bool array_ = false;
	uint32_t hex_ = 0, high_ = 0;
	unsigned digits_ = 0;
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

value_shape find_value_at(const cfg_obj *tree, const run_options &options) {
	// The whole document (of a whole tree, as a check's) is an object: no
	// pass over it to say so.
	if (options.pointer.empty()) return value_shape::STRUCTURED;
	shape_of_value found;
	if (cfg_print_json(tree, options.pointer.c_str(),
	                   print_flags(options) | CFG_PRINTER_ONELINE, shape_of_value::feed,
	                   &found) != RESULT_SUCCESS)
		return value_shape::NOTHING;
	return found.shape;
}

void write_value_at(const cfg_obj *tree, const run_options &options, value_shape shape,
                    print_stream &out) {
	unsigned flags = print_flags(options);
	if (shape == value_shape::STRUCTURED) {
		cfg_print_json(tree, options.pointer.c_str(), flags, stream, &out);
	} else if (shape != value_shape::NOTHING) {
		shell_lines lines(out, shape == value_shape::SCALARS);
		cfg_print_json(tree, options.pointer.c_str(), flags | CFG_PRINTER_ONELINE,
		               shell_lines::feed, &lines);
	}
}

void write_file_list(const cfg_obj *tree, std::string &out, bool nul_ended) {
	unsigned n = cfg_tree_filecount(tree);
	for (unsigned i = 0; i < n; i++)
		append_listed_file(out, cfg_tree_file(tree, i), nul_ended);
}

void append_listed_file(std::string &out, std::string_view name, bool nul_ended) {
	if (nul_ended) {
		out += name;
		out += '\0';
	} else {
		append_escaped_line(out, name);
		out += '\n';
	}
}

} // namespace checkconf
