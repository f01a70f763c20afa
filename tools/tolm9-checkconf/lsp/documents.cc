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

void server::did_open(const open_params &params) {
	const std::string &path = params.document.path;
	open_document d;
	d.uri = params.document.uri;
	d.version = params.version;
	d.source = std::make_shared<source_text>(path, params.text);
	documents_[path] = std::move(d);
	touch(path);
}

void server::did_change(const change_params &params) {
	const std::string &path = params.document.path;
	open_document *d = document(path);
	if (d == nullptr) return;
	if (params.version) d->version = *params.version;
	std::string text = d->source->text;
	for (const content_change &change : params.changes) {
		if (!change.start) {
			text = change.text;
			continue;
		}
		// A range edit, should a client send one.
		line_index lines(text);
		size_t from = lines.offset(*change.start),
		       to = std::max(from, lines.offset(*change.end));
		text.replace(from, to - from, change.text);
	}
	d->source = std::make_shared<source_text>(path, std::move(text));
	touch(path);
}

void server::did_save(const save_params &params) {
	const std::string &path = params.document.path;
	open_document *d = document(path);
	if (d != nullptr && params.text)
		d->source = std::make_shared<source_text>(path, *params.text);
	touch(path);
}

void server::did_close(const text_document_id &document) {
	const std::string &path = document.path;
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
