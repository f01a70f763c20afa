// Diagnostics: the checks of the configurations the documents belong to, and
// what is published for each file.
#include <algorithm>
#include <functional>

#include "../checkconf.h"
#include "../hash_positions.h"
#include "../pipeline.h"
#include "../zone_files.h"
#include "server.h"

namespace checkconf::lsp {
namespace {

// The protocol's diagnostic severities.
constexpr int SEVERITY_ERROR = 1;
constexpr int SEVERITY_WARNING = 2;

constexpr const char *SOURCE_NAME = "tolm9";
constexpr const char *WORKSPACE_MAIN = "morva.conf";

} // namespace

std::string server::declared_main() const {
	if (!main_file_.empty()) return main_file_;
	std::string top = lexical_path(WORKSPACE_MAIN, root_);
	if (documents_.count(top) > 0 || file_exists(top)) return top;
	return {};
}

// The configuration a file was last checked through ("" when none).
std::string server::main_of(const std::string &path) const {
	std::string declared = declared_main();
	if (!declared.empty()) {
		auto it = files_of_.find(declared);
		if (path == declared || (it != files_of_.end() && it->second.count(path) > 0))
			return declared;
	}
	for (const auto &[main, files] : files_of_)
		if (main != path && files.count(path) > 0 && documents_.count(main) > 0)
			return main;
	if (files_of_.count(path) > 0) return path;
	return {};
}

struct check_run {
	std::map<std::string, std::shared_ptr<source_text>> *sources;
	std::vector<std::string> read; // paths asked for, as the parser gave them
	std::string root;
	std::function<std::shared_ptr<source_text>(const std::string &)> open_text;
};

int server::read_hook(void *closure, const char *path, const char **textp, size_t *lengthp) {
	auto *run = static_cast<check_run *>(closure);
	try {
		std::string p = lexical_path(path, run->root);
		run->read.push_back(p);
		std::shared_ptr<source_text> s = run->open_text(p);
		if (!s) return CFG_READ_FROMDISK;
		(*run->sources)[p] = s;
		*textp = s->text.data();
		*lengthp = s->text.size();
		return 0;
	} catch (...) {
		return ENOMEM;
	}
}

// A configuration is checked as the command checks it, by the same
// pipeline, with the texts of open documents in place of the files on disk:
// what the command prints for a file is what is shown for it. Of the zone
// files (as -z checks them) only the open ones are checked, on their
// unsaved texts; their $INCLUDE files are read from open documents too,
// else from the disk. Every zone file of the configuration counts among its
// files, so that opening or editing one checks it through the
// configuration, and none is taken for a configuration of its own.
void server::check(const std::string &main, bool full) {
	std::map<std::string, std::shared_ptr<source_text>> sources;
	check_run run{&sources, {}, root_, nullptr};
	run.open_text = [this](const std::string &p) -> std::shared_ptr<source_text> {
		open_document *d = document(p);
		return d != nullptr ? d->source : nullptr;
	};
	pipeline_input in;
	// Messages name a file of the workspace as the command run there would.
	in.name = main;
	if (in.name.size() > root_.size() + 1 && in.name.compare(0, root_.size(), root_) == 0 &&
	    in.name[root_.size()] == '/')
		in.name = in.name.substr(root_.size() + 1);
	in.root = stage_;
	in.reader = read_hook;
	in.reader_closure = &run;
	// The main file too must be a regular file (a mainFile of /dev/stdin
	// would read the server's own input).
	in.parse_flags = CFG_PARSE_REGULAR;
	in.check = full;
	in.zones = full;
	// Zone files are read on the pool's threads while this one waits: the
	// documents do not change meanwhile.
	in.read_zone = [this](const std::string &file, std::string &text) {
		std::string path = path_of_name(file);
		if (const open_document *d = document(path)) {
			text = d->source->text;
			return 0;
		}
		struct stat st;
		if (::stat(path.c_str(), &st) != 0) return errno;
		if (!S_ISREG(st.st_mode)) return NOT_REGULAR_FILE;
		return read_disk(path, text) ? 0 : EIO;
	};
	in.zone_wanted = [this](const zone_source &zone) {
		return document(path_of_name(zone.path)) != nullptr;
	};
	checked_file checked;
	if (!run_pipeline(in, checked)) return;
	for (const std::string &zone : checked.zone_paths) {
		std::string path = path_of_name(zone);
		run.read.push_back(path);
		zone_files_.insert(path);
	}

	// The tree is not needed past here; the diagnostics are.
	cfg_obj_destroy(&checked.tree);

	// Each file's diagnostics, identical ones once (as shown), in the order
	// logged: pointers into the report, found again by their hashes.
	struct file_diagnostics {
		std::vector<const diagnostic *> list;
		hash_positions seen;
	};
	std::map<std::string, file_diagnostics> by_file;
	std::set<std::string> files(run.read.begin(), run.read.end());
	files.insert(main);
	{
		// Messages come in runs from one file, whose name is interned in
		// the report: the same name, the same view.
		std::string_view last_name;
		bool last_has_file = false;
		file_diagnostics *last = nullptr;
		for (const diagnostic &found : checked.report.diagnostics) {
			std::string_view name =
			    found.has_file ? source_name(found) : std::string_view();
			if (last == nullptr || found.has_file != last_has_file ||
			    name.data() != last_name.data() || name.size() != last_name.size()) {
				std::string path =
				    found.has_file ? path_of_name(std::string(name)) : main;
				last = &by_file[path];
				last_name = name;
				last_has_file = found.has_file;
				files.insert(path);
			}
			shown_diagnostic d = as_shown(found);
			size_t hash = std::hash<std::string_view>()(d.message);
			hash = hash_mix(hash, std::hash<std::string_view>()(d.code));
			hash = hash_mix(hash, d.line);
			hash = hash_mix(hash, d.column);
			hash = hash_mix(hash, static_cast<size_t>(d.level));
			std::vector<const diagnostic *> &list = last->list;
			size_t at = last->seen.find_or_add(
			    hash, list.size(), [&](size_t i) { return as_shown(*list[i]) == d; });
			if (at == list.size()) list.push_back(&found);
		}
	}
	std::set<std::string> &published = published_of_[main];
	for (const std::string &p : published)
		if (files.count(p) == 0) publish(p, {});
	for (const std::string &p : files)
		publish(p, by_file[p].list);
	published = files;
	files_of_[main] = std::set<std::string>(run.read.begin(), run.read.end());
	files_of_[main].insert(main);
}

namespace {

// A JSON string as send() writes one (the same escapes and replacements).
void append_json_text(std::string &out, std::string_view text) {
	// Printable ASCII but for the quote and the backslash is written as it is.
	bool plain = true;
	for (char c : text)
		plain = plain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
	if (!plain) {
		out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
		return;
	}
	out += '"';
	out += text;
	out += '"';
}

void append_position(std::string &out, lsp_position p) {
	out += "{\"character\":";
	out += std::to_string(p.character);
	out += ",\"line\":";
	out += std::to_string(p.line);
	out += '}';
}

// Where a diagnostic is shown in its file's text ('source', null when the
// text cannot be read): its token, or the line it names without its indent.
struct shown_range {
	lsp_position from, to;
};

shown_range range_of(const source_text *source, const shown_diagnostic &d) {
	shown_range r;
	if (d.line == 0 || source == nullptr) {
		r.from = r.to = lsp_position{d.line > 0 ? d.line - 1 : 0, 0};
	} else if (d.column == 0) {
		std::string_view line = source->lines->line_text(d.line - 1);
		size_t start = source->lines->offset_of_column(d.line, 1);
		size_t indent = line.find_first_not_of(" \t");
		if (indent == std::string_view::npos) indent = 0;
		r.from = source->lines->position(start + indent, d.line - 1);
		r.to = source->lines->position(start + line.size(), d.line - 1);
	} else {
		size_t begin = source->lines->offset_of_column(d.line, d.column);
		r.from = source->lines->position(begin, d.line - 1);
		r.to = source->lines->position(token_end(source->text, begin), d.line - 1);
	}
	return r;
}

// One diagnostic of the list, as send() would write it built as JSON
// (members in order, no spaces); 'first' has no comma before it.
void append_diagnostic(std::string &out, const shown_diagnostic &d, const shown_range &r,
                       bool first) {
	// The command's two levels: an error, or a warning.
	int severity = is_error(d.level) ? SEVERITY_ERROR : SEVERITY_WARNING;
	out += first ? "{" : ",{";
	if (!d.code.empty()) {
		out += "\"code\":";
		append_json_text(out, d.code);
		out += ',';
	}
	out += "\"message\":";
	append_json_text(out, d.message);
	out += ",\"range\":{\"end\":";
	append_position(out, r.to);
	out += ",\"start\":";
	append_position(out, r.from);
	out += "},\"severity\":";
	out += std::to_string(severity);
	out += ",\"source\":";
	append_json_text(out, SOURCE_NAME);
	out += '}';
}

} // namespace

// The diagnostics are written as the message's text: a long list built as
// JSON objects first cost more than the check. Nor is a long list held
// whole: its length is counted first, a diagnostic at a time, and the
// message then written in parts as it is made.
void server::publish(const std::string &path, const std::vector<const diagnostic *> &diagnostics) {
	auto shown = shown_.find(path);
	// Publishing the same empty list again tells the client nothing.
	if (diagnostics.empty() && (shown == shown_.end() || shown->second == 0) &&
	    document(path) == nullptr)
		return;
	if (output_gone_) return;
	std::shared_ptr<source_text> source = source_of(path);
	const std::string head = "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/"
	                         "publishDiagnostics\",\"params\":{\"diagnostics\":[";
	std::string tail = "],\"uri\":";
	append_json_text(tail, uri_of(path));
	if (open_document *doc = document(path)) {
		tail += ",\"version\":";
		tail += std::to_string(doc->version);
	}
	tail += "}}";

	std::vector<shown_range> ranges;
	ranges.reserve(diagnostics.size());
	size_t length = head.size() + tail.size();
	std::string out;
	for (const diagnostic *d : diagnostics) {
		shown_diagnostic shown_d = as_shown(*d);
		ranges.push_back(range_of(source.get(), shown_d));
		out.clear();
		append_diagnostic(out, shown_d, ranges.back(), ranges.size() == 1);
		length += out.size();
	}
	// Parts of this size are written as they fill.
	constexpr size_t PART_BYTES = 64 * 1024;
	out = "Content-Length: " + std::to_string(length) + "\r\n\r\n";
	out += head;
	bool written = true;
	for (size_t i = 0; i < diagnostics.size() && written; ++i) {
		append_diagnostic(out, as_shown(*diagnostics[i]), ranges[i], i == 0);
		if (out.size() >= PART_BYTES) {
			written = write_bytes(STDOUT_FILENO, out);
			out.clear();
		}
	}
	out += tail;
	if (!written || !write_bytes(STDOUT_FILENO, out)) output_gone_ = true;
	shown_[path] = diagnostics.size();
}

// The files whose names a document sees: those of its configuration.
std::vector<std::string> server::scope_of(const std::string &path) {
	std::string main = main_of(path);
	std::vector<std::string> out;
	if (main.empty()) {
		out.push_back(path);
		return out;
	}
	out.push_back(main);
	for (const std::string &p : files_of_[main])
		if (p != main && zone_files_.count(p) == 0) out.push_back(p);
	if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
	return out;
}

} // namespace checkconf::lsp
