// What every mode of the command starts with: the configuration file named
// on the command line, or standard input ("-", as the file NAME of
// --stdin-filename when one is given), handed to the pipeline (pipeline.cc)
// with the reader it needs. Also the command's small output helpers.
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "checkconf.h"
#include "pipeline.h"
#include "zone_files.h"

namespace checkconf {

namespace {

oru_result result_of_errno(int error) {
	switch (error) {
	case ENOENT:
		return RESULT_FILENOTFOUND;
	case EACCES:
	case EPERM:
		return RESULT_NOPERM;
	case ENOTDIR:
		return RESULT_INVALIDFILE;
	default:
		return RESULT_IOERROR;
	}
}

bool read_all(std::FILE *in, std::string &text) {
	char block[65536];
	size_t n;
	while ((n = std::fread(block, 1, sizeof block, in)) > 0)
		text.append(block, n);
	return !std::ferror(in);
}

// The -t directory must be one; say so before the parser reports every path
// under it as missing.
bool root_usable(const run_options &o, file_report &report) {
	if (o.root.empty()) return true;
	struct stat st;
	int error = 0;
	if (stat(o.root.c_str(), &st) != 0)
		error = errno;
	else if (!S_ISDIR(st.st_mode))
		error = ENOTDIR;
	if (error == 0) return true;
	add_command_error(report, o.root, CODE_ROOT_UNUSABLE,
	                  std::string("cannot use '-t' directory: ") + std::strerror(error));
	report.result = result_of_errno(error);
	return false;
}

// The parser's reader under --stdin-filename NAME: the first text asked for
// is the top file, NAME, whose text came on standard input; a relative
// include is read from NAME's directory, as it would be were NAME checked
// from there (under the -t directory when NAME is absolute).
struct stdin_reader {
	const std::string *text;
	std::string base; // NAME's directory, "" when NAME has none
	std::string root; // the -t directory, "" when none
	std::map<std::string, std::string> *served;
	bool top_served = false;
};

int read_stdin_file(void *closure, const char *path, const char **textp, size_t *lengthp) {
	auto *in = static_cast<stdin_reader *>(closure);
	if (!in->top_served) {
		in->top_served = true;
		*textp = in->text->data();
		*lengthp = in->text->size();
		return 0;
	}
	if (in->base.empty() || path[0] == '/') return CFG_READ_FROMDISK;
	int error = 0;
	std::FILE *file = open_under_root(in->root, in->base + "/" + path, error);
	if (file == nullptr) return error;
	std::string text;
	bool ok = read_all(file, text);
	error = errno;
	std::fclose(file);
	if (!ok) return error != 0 ? error : EIO;
	std::string &kept = (*in->served)[path] = std::move(text);
	*textp = kept.data();
	*lengthp = kept.size();
	return 0;
}

// Reads a zone file where the server would: under the -t directory when its
// path is absolute. Only a regular file is read (a named pipe is not waited
// on).
int read_zone_file(const std::string &root, const std::string &path, std::string &text) {
	int opened = 0;
	std::FILE *file = open_under_root(root, path, opened);
	if (file == nullptr) return opened == CFG_READ_NOTREGULAR ? NOT_REGULAR_FILE : opened;
	// Room for the whole file at once: a large zone is then held once,
	// never twice while its buffer grows.
	struct stat st;
	if (fstat(fileno(file), &st) == 0 && st.st_size > 0)
		text.reserve(static_cast<size_t>(st.st_size) + 1);
	bool ok = read_all(file, text);
	int error = errno;
	std::fclose(file);
	if (!ok) return error != 0 ? error : EIO;
	return 0;
}

} // namespace

text_rendering text_style(color_mode color) {
	text_rendering style;
	bool terminal = isatty(STDERR_FILENO) == 1;
	const char *term = std::getenv("TERM");
	const char *no_color = std::getenv("NO_COLOR");
	bool term_has_colour = term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
	style.source_lines = color == color_mode::ALWAYS || terminal;
	style.colour = color == color_mode::ALWAYS ||
	               (color == color_mode::AUTOMATIC && terminal && term_has_colour &&
	                (no_color == nullptr || *no_color == '\0'));
	return style;
}

bool write_all(std::FILE *out, const std::string &text) {
	return std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
	       std::fflush(out) == 0;
}

void drain_output(const writer_input &output, std::string &out) {
	// Large enough that the writes stay few, small enough not to matter.
	constexpr size_t DRAIN_AT = 32 * 1024;
	output_drain *drain = output.drain;
	if (drain == nullptr || out.size() < DRAIN_AT) return;
	if (drain->ok && std::fwrite(out.data(), 1, out.size(), drain->out) != out.size())
		drain->ok = false;
	out.clear();
}

bool check_file(const run_options &o, const std::string &file, checked_file &checked) {
	file_report &report = checked.report;
	bool from_stdin = file == "-";
	const std::string stdin_name = o.stdin_filename.empty() ? STDIN_NAME : o.stdin_filename;
	pipeline_input in;
	in.name = from_stdin ? stdin_name : file;
	in.root = o.root;
	in.strict = o.strict;
	in.zones = o.zones;
	in.jobs = o.jobs;
	const std::string &root = o.root;
	in.read_zone = [&root](const std::string &path, std::string &text) {
		return read_zone_file(root, path, text);
	};
	report.file = in.name;
	if (!root_usable(o, report)) {
		finish_report(checked, o.strict);
		return true;
	}
	if (!from_stdin) return run_pipeline(in, checked);
	if (!read_all(stdin, checked.stdin_text)) {
		int error = errno;
		add_command_error(report, stdin_name, CODE_UNREADABLE,
		                  std::string("cannot read: ") + std::strerror(error));
		report.result = result_of_errno(error);
		finish_report(checked, o.strict);
		return true;
	}
	if (o.stdin_filename.empty()) {
		in.text = &checked.stdin_text;
		return run_pipeline(in, checked);
	}
	report.includes_from = directory_of(stdin_name);
	stdin_reader reader{&checked.stdin_text, report.includes_from, o.root, &checked.served};
	in.reader = read_stdin_file;
	in.reader_closure = &reader;
	// The reader is given the path the parser would open: an absolute
	// include under the root is the root's path joined to it. With the root
	// made absolute, only a relative include reaches the reader without a
	// leading '/'.
	if (!o.root.empty()) {
		char *real = realpath(o.root.c_str(), nullptr);
		if (real != nullptr) {
			in.root = real;
			std::free(real);
		}
	}
	return run_pipeline(in, checked);
}

} // namespace checkconf
