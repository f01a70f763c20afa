// The documents the client has open, and the files on disk the features
// read.
#include "../checkconf.h"
#include "server.h"

namespace checkconf::lsp {
namespace {

constexpr size_t DISK_CACHE_MAX = 256;

} // namespace

// Only a regular file is read: a named pipe would wait for a writer, and
// /dev/stdin is the server's own input. With a root, 'path' (absolute) is
// resolved inside it, as the parser resolves it.
bool read_file(const std::string &root, const std::string &path, std::string &text) {
	int error = 0;
	std::FILE *in = open_under_root(root, path, error);
	if (in == nullptr) return false;
	text.clear();
	char block[65536];
	size_t n;
	while ((n = std::fread(block, 1, sizeof block, in)) > 0)
		text.append(block, n);
	bool ok = !std::ferror(in);
	std::fclose(in);
	return ok;
}

bool file_exists(const std::string &path) {
	struct stat st;
	return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string server::path_param(const json &params) {
	if (!params.is_object() || !params.contains("textDocument") ||
	    !params["textDocument"].is_object() || !params["textDocument"].contains("uri") ||
	    !params["textDocument"]["uri"].is_string())
		throw bad_params{"textDocument.uri is missing"};
	std::string path = path_of_uri(params["textDocument"]["uri"].get<std::string>());
	if (path.empty()) throw bad_params{"textDocument.uri is not a file URI"};
	return normal_path(path, root_);
}

open_document *server::document(const std::string &path) {
	auto it = documents_.find(path);
	return it == documents_.end() ? nullptr : &it->second;
}

std::shared_ptr<source_text> server::source_of(const std::string &path) {
	if (open_document *d = document(path)) return d->source;
	// A file on disk is read again only when it has changed.
	struct stat st;
	if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
		on_disk_.erase(path);
		return nullptr;
	}
	auto it = on_disk_.find(path);
	if (it != on_disk_.end() && it->second.mtime_ns == stamp(st) &&
	    it->second.size == static_cast<int64_t>(st.st_size))
		return it->second.source;
	std::string text;
	if (!read_disk(path, text)) return nullptr;
	auto source = std::make_shared<source_text>(path, std::move(text));
	if (on_disk_.size() >= DISK_CACHE_MAX) on_disk_.clear();
	on_disk_[path] = disk_text{stamp(st), static_cast<int64_t>(st.st_size), source};
	return source;
}

// A file under the staged root is read inside it, as the parser reads the
// file the configuration names: no link leads out of the root.
bool server::read_disk(const std::string &path, std::string &text) const {
	if (!stage_.empty() && path.size() > stage_.size() &&
	    path.compare(0, stage_.size(), stage_) == 0 && path[stage_.size()] == '/')
		return read_file(stage_, path.substr(stage_.size()), text);
	return read_file("", path, text);
}

void server::touch(const std::string &path) {
	auto now = steady::now();
	if (dirty_.empty()) first_dirty_ = now;
	last_dirty_ = now;
	dirty_.insert(path);
}

void server::did_open(const json &params) {
	std::string path = path_param(params);
	const json &td = params["textDocument"];
	open_document d;
	d.uri = td["uri"].get<std::string>();
	d.version = td.value("version", int64_t{0});
	d.source = std::make_shared<source_text>(path, td.value("text", std::string()));
	documents_[path] = std::move(d);
	touch(path);
}

void server::did_change(const json &params) {
	std::string path = path_param(params);
	open_document *d = document(path);
	if (d == nullptr) return;
	if (params["textDocument"].contains("version") &&
	    params["textDocument"]["version"].is_number_integer())
		d->version = params["textDocument"]["version"].get<int64_t>();
	std::string text = d->source->text;
	for (const json &change : params.at("contentChanges")) {
		if (!change.contains("range")) {
			text = change.at("text").get<std::string>();
			continue;
		}
		// A range edit, should a client send one.
		line_index lines(text);
		const json &r = change["range"];
		lsp_position a{r.at("start").at("line").get<uint32_t>(),
		               r.at("start").at("character").get<uint32_t>()};
		lsp_position b{r.at("end").at("line").get<uint32_t>(),
		               r.at("end").at("character").get<uint32_t>()};
		size_t from = lines.offset(a), to = std::max(from, lines.offset(b));
		text.replace(from, to - from, change.at("text").get<std::string>());
	}
	d->source = std::make_shared<source_text>(path, std::move(text));
	touch(path);
}

void server::did_save(const json &params) {
	std::string path = path_param(params);
	open_document *d = document(path);
	if (d != nullptr && params.contains("text") && params["text"].is_string())
		d->source = std::make_shared<source_text>(path, params["text"].get<std::string>());
	touch(path);
}

void server::did_close(const json &params) {
	std::string path = path_param(params);
	documents_.erase(path);
	// A configuration of its own that is no longer open is no longer checked.
	if (path != declared_main() && main_of(path) == path) {
		for (const std::string &p : published_of_[path])
			publish(p, {});
		published_of_.erase(path);
		files_of_.erase(path);
		dirty_.erase(path);
		return;
	}
	touch(path); // its includer reads it from disk again
}

std::string server::uri_of(const std::string &path) const {
	auto it = documents_.find(path);
	return it != documents_.end() ? it->second.uri : uri_of_path(path);
}

} // namespace checkconf::lsp
