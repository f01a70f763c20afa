// The source lines that the terminal output shows under its messages. A file
// is read once, when a message first points into it, and found the way the
// parser found it: under the -t directory when its name is absolute, the kept
// text the command was given for a name (standard input, under "<stdin>" or
// the --stdin-filename NAME). Secrets are hidden as soon as a file
// is read, so no line with one can be shown. A file that is not a regular
// one (a pipe) is not read again and shows no lines.
#include "checkconf.h"

namespace checkconf {

source_file_cache::source_file_cache(std::string root) : root_(std::move(root)) {}

void source_file_cache::add_text(const std::string &name, std::string text) {
	texts_[name] = std::move(text);
	files_.erase(name);
}

source_file_cache::cached_file &source_file_cache::load(std::string_view name, bool zone_file) {
	auto &files = zone_file ? zone_files_ : files_;
	auto found = files.find(name);
	if (found != files.end()) return *found->second;
	auto file = std::make_unique<cached_file>();
	if (auto known = texts_.find(name); !zone_file && known != texts_.end()) {
		file->text = known->second;
		file->readable = true;
	} else {
		// Only a regular file is read again: a named pipe would wait for a
		// writer that has gone (the parser read what it had to give).
		int error = 0;
		if (std::FILE *in = open_under_root(root_, std::string(name), error)) {
			char block[65536];
			size_t n;
			while ((n = std::fread(block, 1, sizeof block, in)) > 0)
				file->text.append(block, n);
			file->readable = !std::ferror(in);
			std::fclose(in);
		}
	}
	if (file->readable) {
		if (!zone_file) hide_secrets(file->text);
		std::string_view text = file->text;
		while (!text.empty()) {
			size_t end = text.find('\n');
			std::string_view line = text.substr(0, end);
			if (line.ends_with('\r')) line.remove_suffix(1);
			file->lines.push_back(line);
			if (end == std::string_view::npos) break;
			text.remove_prefix(end + 1);
		}
	}
	return *files.emplace(std::string(name), std::move(file)).first->second;
}

namespace {

std::string_view without_trailing_space(std::string_view line) {
	while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\f' ||
	                         line.back() == '\v'))
		line.remove_suffix(1);
	return line;
}

} // namespace

bool source_file_cache::locate(std::string_view name, unsigned line, unsigned column,
                               shown_line &shown, bool zone_file) {
	const std::vector<std::string_view> &lines = load(name, zone_file).lines;
	if (line == 0 || line > lines.size() + 1) return false;
	// A position with nothing but white space after it is the end of the
	// file ("near end of file"); it may even be the line after the last one.
	// Show the end of the last line that has something on it instead of a
	// blank line or none.
	bool at_end = column != 0;
	if (at_end && line <= lines.size()) {
		std::string_view rest = lines[line - 1];
		rest.remove_prefix(std::min<size_t>(column - 1, rest.size()));
		at_end = without_trailing_space(rest).empty();
		for (size_t i = line; at_end && i < lines.size(); ++i)
			at_end = without_trailing_space(lines[i]).empty();
	}
	if (at_end) {
		size_t last = std::min<size_t>(line, lines.size());
		while (last > 0 && without_trailing_space(lines[last - 1]).empty())
			--last;
		if (last == 0) return false; // a blank file
		shown.text = lines[last - 1];
		shown.line = static_cast<unsigned>(last);
		shown.column = static_cast<unsigned>(without_trailing_space(shown.text).size() + 1);
		return true;
	}
	if (line > lines.size()) return false;
	shown.text = lines[line - 1];
	shown.line = line;
	shown.column = column;
	return true;
}

unsigned source_file_cache::character_column(std::string_view name, unsigned line, unsigned column,
                                             bool zone_file) {
	if (line == 0 || column == 0) return column;
	const std::vector<std::string_view> &lines = load(name, zone_file).lines;
	if (line > lines.size() || column - 1 > lines[line - 1].size()) return column;
	unsigned characters = 1;
	for (char c : lines[line - 1].substr(0, column - 1))
		if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
	return characters;
}

} // namespace checkconf
