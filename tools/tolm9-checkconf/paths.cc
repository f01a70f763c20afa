// File names for the machine formats. Under -t DIRECTORY the messages name
// files as the configuration does (/etc/morva/zones.conf), but a code-scanning
// service knows only the repository, which holds the tree under DIRECTORY:
// those formats give the name relative to DIRECTORY (etc/morva/zones.conf).
// Also the one way the command opens a file that a configuration names, and
// the path helpers the command and its language server share: paths folded
// by their text, paths in URIs.
#include <unistd.h>

#include <cerrno>

#include <oru/ascii.h>

#include "checkconf.h"

namespace checkconf {
namespace {

// The next step of a path, up to the next '/' (empty between two slashes);
// 'rest' keeps what follows it.
std::string_view next_step(std::string_view &rest) {
	size_t slash = rest.find('/');
	std::string_view step = rest.substr(0, slash);
	rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
	return step;
}

// 'path' made absolute against the current directory, folded as
// lexical_path folds it; "" when the current directory cannot be had.
std::string absolute_lexical(const std::string &path) {
	if (path.starts_with('/')) return lexical_path(path, "/");
	std::string cwd(4096, '\0');
	while (getcwd(cwd.data(), cwd.size()) == nullptr) {
		if (errno != ERANGE || cwd.size() > (1u << 20)) return "";
		cwd.resize(cwd.size() * 2);
	}
	cwd.resize(std::char_traits<char>::length(cwd.c_str()));
	return lexical_path(path, cwd);
}

int hex_value(char c) {
	if (c >= '0' && c <= '9') return c - '0';
	if (c >= 'a' && c <= 'f') return c - 'a' + 10;
	if (c >= 'A' && c <= 'F') return c - 'A' + 10;
	return -1;
}

} // namespace

std::string lexical_path(std::string_view path, std::string_view base) {
	std::string joined;
	if (path.starts_with('/')) {
		joined = path;
	} else {
		joined = base;
		joined += '/';
		joined += path;
	}
	std::vector<std::string_view> steps;
	std::string_view rest = joined;
	while (!rest.empty()) {
		std::string_view step = next_step(rest);
		if (step.empty() || step == ".") continue;
		if (step == "..") {
			if (!steps.empty()) steps.pop_back();
			continue;
		}
		steps.push_back(step);
	}
	std::string folded;
	for (std::string_view step : steps) {
		folded += '/';
		folded += step;
	}
	return folded.empty() ? "/" : folded;
}

std::string uri_encoded_path(std::string_view path) {
	static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
	std::string out;
	for (unsigned char c : path) {
		bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
		             (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
		             c == '~' || c == '/';
		if (plain) {
			out += static_cast<char>(c);
		} else {
			out += '%';
			out += HEX_DIGITS[c >> 4];
			out += HEX_DIGITS[c & 0xF];
		}
	}
	return out;
}

std::string path_of_uri(std::string_view uri) {
	constexpr std::string_view scheme = "file://";
	if (uri.size() < scheme.size() ||
	    !oru_ascii_same_view(uri.substr(0, scheme.size()), scheme))
		return {};
	std::string_view rest = uri.substr(scheme.size());
	// file://localhost/x names a local file; file://host/x does not.
	size_t slash = rest.find('/');
	if (slash == std::string_view::npos) return {};
	std::string_view host = rest.substr(0, slash);
	if (!host.empty() && !oru_ascii_same_view(host, "localhost")) return {};
	rest.remove_prefix(slash);
	size_t cut = rest.find_first_of("?#");
	if (cut != std::string_view::npos) rest = rest.substr(0, cut);
	std::string path;
	for (size_t i = 0; i < rest.size(); i++) {
		if (rest[i] == '%' && i + 2 < rest.size() + 0 && hex_value(rest[i + 1]) >= 0 &&
		    hex_value(rest[i + 2]) >= 0) {
			char c =
			    static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
			if (c == '\0') return {}; // no path holds a NUL
			path += c;
			i += 2;
		} else {
			path += rest[i];
		}
	}
	return path;
}

std::string uri_of_path(std::string_view path) {
	return "file://" + uri_encoded_path(path);
}

std::FILE *open_under_root(const std::string &root, const std::string &name, int &error) {
	int fd = -1;
	error = cfg_file_open(root.c_str(), name.c_str(), CFG_FILE_REGULAR, &fd);
	if (error != 0) return nullptr;
	std::FILE *file = fdopen(fd, "rb");
	if (file == nullptr) {
		error = errno;
		close(fd);
	}
	return file;
}

std::string machine_path(const run_options &options, const std::string &name) {
	if (options.root.empty() || name.empty()) return name;
	// An absolute name was read under DIRECTORY: the rest of it is the path
	// inside DIRECTORY.
	if (name.starts_with('/')) {
		std::string inside = absolute_lexical(name).substr(1);
		return inside.empty() ? "." : inside;
	}
	// A relative name was read from the current directory; it is inside
	// DIRECTORY when the current directory is.
	std::string root = absolute_lexical(options.root);
	std::string file = absolute_lexical(name);
	if (root.empty() || file.empty()) return name;
	if (root == "/") return file.substr(1);
	if (file.size() > root.size() && file.starts_with(root) && file[root.size()] == '/')
		return file.substr(root.size() + 1);
	return name;
}

std::string machine_path(const run_options &options, const file_report &report,
                         const diagnostic &d) {
	if (!d.read_from.empty()) return machine_path(options, std::string(d.read_from));
	std::string name = d.has_file ? std::string(d.file) : report.file;
	// A relative include of standard input under --stdin-filename NAME was
	// read from NAME's directory, though messages name it as written.
	if (!report.includes_from.empty() && !name.empty() && !name.starts_with('/') &&
	    name != report.file)
		name = report.includes_from + "/" + name;
	return machine_path(options, name);
}

} // namespace checkconf
