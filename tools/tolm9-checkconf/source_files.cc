// The source lines that the terminal output shows under its messages. A file
// is read once, when a message first points into it, and found the way the
// parser found it: under the -t directory when its name is absolute, the kept
// text of standard input for "<stdin>".
#include "checkconf.h"

namespace checkconf {

SourceFiles::SourceFiles(std::string root, std::string stdin_text, bool have_stdin)
    : root_(std::move(root)), stdin_text_(std::move(stdin_text)), have_stdin_(have_stdin) {}

SourceFiles::File &SourceFiles::load(const std::string &name) {
	auto found = files_.find(name);
	if (found != files_.end()) return *found->second;
	auto file = std::make_unique<File>();
	if (have_stdin_ && name == kStdinName) {
		file->text = stdin_text_;
		file->readable = true;
	} else {
		std::string path = !root_.empty() && name.starts_with('/') ? root_ + name : name;
		if (std::FILE *in = std::fopen(path.c_str(), "rb")) {
			char block[65536];
			size_t n;
			while ((n = std::fread(block, 1, sizeof block, in)) > 0)
				file->text.append(block, n);
			file->readable = !std::ferror(in);
			std::fclose(in);
		}
	}
	if (file->readable) {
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
	return *files_.emplace(name, std::move(file)).first->second;
}

const std::string_view *SourceFiles::line(const std::string &name, unsigned line) {
	File &file = load(name);
	if (line == 0 || line > file.lines.size()) return nullptr;
	return &file.lines[line - 1];
}

} // namespace checkconf
