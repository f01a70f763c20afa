// tolm9-checkconf --lsp: a language server on standard input and output.
//
// One thread reads messages and answers them in order. Edits mark their
// configuration for a check, which runs once the input has been quiet for a
// short while (and at the latest a second after the first pending edit), on
// the newest texts: everything already sent is read first.
//
// Which configuration a document is checked through:
//  - the main file the client names (initializationOptions.mainFile,
//    relative to the workspace), or else a morva.conf at the top of the
//    workspace: it is checked, and so is every file it includes; any other
//    document is parsed on its own and shows only parse errors;
//  - with no such main file, each open document is a configuration of its
//    own, checked in full, unless another open document includes it.
// The parser reads files itself; it takes the texts of open documents from
// the server (cfg_parse_file_reader) in place of the files on disk. Relative
// include paths are taken from the workspace folder, where the server runs.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <dns/acl_builtin.h>
#include <tolm9/tolm9.h>

#include "../checkconf.h"
#include "../pipeline.h"
#include "../zone_files.h"
#include "grammar.h"
#include "lsp.h"
#include "lsp_rpc.h"

namespace checkconf::lsp {
namespace {

using json = nlohmann::json;
using steady = std::chrono::steady_clock;

// The protocol's error codes.
constexpr int PARSE_ERROR = -32700;
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int INTERNAL_ERROR = -32603;
constexpr int SERVER_NOT_INITIALIZED = -32002;
constexpr int REQUEST_CANCELLED = -32800;

// The protocol's diagnostic severities.
constexpr int SEVERITY_ERROR = 1;
constexpr int SEVERITY_WARNING = 2;

constexpr int DEBOUNCE_MS = 200;
// Also the upper bound for the debounceMs option.
constexpr int MAX_WAIT_MS = 1000;
constexpr const char *SOURCE_NAME = "tolm9";
constexpr const char *WORKSPACE_MAIN = "morva.conf";
// Counts files, not bytes; source_of empties the whole cache when it is reached.
constexpr size_t DISK_CACHE_MAX = 256;

// A wrong parameter: answered with INVALID_PARAMS.
struct bad_params {
	std::string message;
};

// Only a regular file is read: a named pipe would wait for a writer, and
// /dev/stdin is the server's own input.
bool read_file(const std::string &path, std::string &text) {
	int error = 0;
	std::FILE *in = open_under_root("", path, error);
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

json position_json(lsp_position p) {
	return json{{"line", p.line}, {"character", p.character}};
}

json range_json(lsp_position a, lsp_position b) {
	return json{{"start", position_json(a)}, {"end", position_json(b)}};
}

// A text with its lines and its walk, made once per version.
struct source_text {
	std::string path;
	std::string text;
	std::unique_ptr<line_index> lines;
	std::unique_ptr<text_walk> walked;

	// The index is built from the member, because the parameter has been moved from by then. The
	// server does not alter a text in place afterwards: an edit makes a new source_text, so index
	// and walk keep matching it.
	source_text(std::string p, std::string t) : path(std::move(p)), text(std::move(t)) {
		lines = std::make_unique<line_index>(text);
	}
	// Walks the text on first use and keeps the result, so a version that gets no feature request
	// is never walked.
	const text_walk &walk_of() {
		if (!walked) walked = std::make_unique<text_walk>(walk_text(text));
		return *walked;
	}
	json range_of(size_t begin, size_t end) const {
		return range_json(lines->position(begin), lines->position(end));
	}
	json token_range(const text_token &t) const { return range_of(t.begin, t.end); }
};

struct open_document {
	// The client's own spelling of the URI, which uri_of() sends back in place of one rebuilt from
	// the path.
	std::string uri;
	int64_t version = 0;
	std::shared_ptr<source_text> source;
};

struct lsp_diagnostic {
	// Both count from 1; 0 means that the place is not known, and publish() then picks a wider or
	// an empty range.
	unsigned line = 0, column = 0;
	int level = LEVEL_ERROR;
	std::string message;
	std::string code; // "" when the message has none
	// Lets check() drop a record that repeats an earlier one of the same file.
	bool operator==(const lsp_diagnostic &) const = default;
};

struct diagnostic_hash {
	size_t operator()(const lsp_diagnostic &d) const {
		size_t h = std::hash<std::string>()(d.message);
		for (size_t v : {size_t{d.line}, size_t{d.column}, static_cast<size_t>(d.level),
		                 std::hash<std::string>()(d.code)})
			h = h * 1000003u ^ v;
		return h;
	}
};

class server {
      public:
	int run();

      private:
	// ---- messages ----
	void handle(json m, const std::set<std::string> &cancelled);
	void handle_request(const json &id, const std::string &method, const json &params);
	void handle_notification(const std::string &method, const json &params);
	void respond(const json &id, json result);
	void respond_error(const json &id, int code, const std::string &message);
	void notify(const std::string &method, json params);
	void send(const json &message);

	// ---- documents ----
	json initialize(const json &params);
	void did_open(const json &params);
	void did_change(const json &params);
	void did_save(const json &params);
	void did_close(const json &params);
	std::string path_param(const json &params);
	open_document *document(const std::string &path);
	std::shared_ptr<source_text> source_of(const std::string &path);
	void touch(const std::string &path);

	// ---- checks ----
	void run_checks();
	void check(const std::string &main, bool full);
	void publish(const std::string &path, const std::vector<lsp_diagnostic> &diagnostics);
	static int read_hook(void *closure, const char *path, const char **textp, size_t *lengthp);
	std::string declared_main() const;
	std::string main_of(const std::string &path) const;
	std::vector<std::string> scope_of(const std::string &path);

	// ---- features ----
	json completion(const json &params);
	json hover(const json &params);
	json definition(const json &params);
	json references(const json &params);
	json document_symbols(const json &params);
	struct request_target {
		std::shared_ptr<source_text> source;
		// Index into the walk's tokens, -1 when the position is on none. has_occurrence is set
		// only with a valid token and a source, so callers may test that flag alone.
		int token = -1;
		bool has_occurrence = false;
		name_use occurrence{};
	};
	request_target target_at(const json &params);
	struct found_use {
		// Shared ownership keeps the text and its tokens alive even if the document is replaced or
		// the disk cache is emptied.
		std::shared_ptr<source_text> source;
		name_use occurrence;
	};
	std::vector<found_use> occurrences(const std::string &path, name_kind kind,
	                                   std::string_view name, bool definitions_only);
	std::vector<std::string> names_of(const std::string &path, name_kind kind);
	json location(const found_use &f) const;
	std::string uri_of(const std::string &path) const;

	message_reader reader_{STDIN_FILENO};
	bool initialized_ = false, shutdown_ = false, exit_ = false, output_gone_ = false;
	std::string root_;      // the workspace folder, where relative paths start
	std::string main_file_; // initializationOptions.mainFile, made absolute
	// initializationOptions.root, made absolute: absolute include paths are
	// taken under it, as with the command's -t.
	std::string stage_;
	// The file a message names: relative names from the workspace folder,
	// absolute ones under the staged root when there is one.
	std::string path_of_name(const std::string &name) const {
		if (!stage_.empty() && !name.empty() && name[0] == '/')
			return normal_path(stage_ + name, "/");
		return normal_path(name, root_);
	}
	int debounce_ms_ = DEBOUNCE_MS;
	std::map<std::string, open_document> documents_; // by path
	std::set<std::string> dirty_;                    // paths edited since the last checks
	steady::time_point first_dirty_{}, last_dirty_{};
	// What each configuration read at its last check, and the files its
	// diagnostics were published for.
	std::map<std::string, std::set<std::string>> files_of_;
	std::map<std::string, std::set<std::string>> published_of_;
	std::map<std::string, std::vector<lsp_diagnostic>> shown_; // last published, by path
	// The files of master zones of the configurations checked: not
	// configuration text, so never walked for names.
	std::set<std::string> zone_files_;
	// Files on disk read for the features, kept while they do not change.
	struct disk_text {
		int64_t mtime_ns;
		int64_t size;
		std::shared_ptr<source_text> source;
	};
	std::map<std::string, disk_text> on_disk_;
	static int64_t stamp(const struct stat &st) {
		return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
	}
};

// ---- the loop -----------------------------------------------------------

int server::run() {
	// A client that goes away must not kill the server with SIGPIPE before
	// it has seen the error on its writes.
	::signal(SIGPIPE, SIG_IGN);
	char cwd[PATH_MAX];
	root_ = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
	for (;;) {
		// Every whole message already read, cancellations seen first.
		std::vector<std::string> bodies;
		for (;;) {
			std::string body;
			message_reader::read_result got = reader_.next(body);
			if (got == message_reader::READ_NOTHING) break;
			if (got == message_reader::READ_MESSAGE) {
				bodies.push_back(std::move(body));
			} else {
				respond_error(nullptr, PARSE_ERROR,
				              got == message_reader::READ_TOO_LARGE
				                  ? "message too large"
				                  : "malformed header: no valid Content-Length");
			}
		}
		std::vector<json> messages;
		std::vector<bool> too_deep; // by message: refused unparsed
		std::set<std::string> cancelled;
		for (std::string &b : bodies) {
			bool within = json_depth_within(b, JSON_DEPTH_MAX);
			too_deep.push_back(!within);
			messages.push_back(within ? json::parse(b, nullptr, false) : json());
			std::string().swap(b); // a document's text is held once, not twice
			const json &m = messages.back();
			if (m.is_object() && m.value("method", json()) == "$/cancelRequest" &&
			    m.contains("params") && m["params"].is_object() &&
			    m["params"].contains("id"))
				cancelled.insert(m["params"]["id"].dump());
		}
		for (size_t i = 0; i < messages.size(); i++) {
			if (too_deep[i])
				respond_error(nullptr, PARSE_ERROR,
				              "the message nests arrays and objects more than " +
				                  std::to_string(JSON_DEPTH_MAX) + " levels deep");
			else
				handle(std::move(messages[i]), cancelled);
			if (exit_) return shutdown_ ? 0 : 1;
		}
		if (output_gone_) return 1;
		if (reader_.at_end()) return shutdown_ ? 0 : 1;

		int timeout = -1;
		if (!dirty_.empty()) {
			auto deadline =
			    std::min(last_dirty_ + std::chrono::milliseconds(debounce_ms_),
			             first_dirty_ + std::chrono::milliseconds(MAX_WAIT_MS));
			auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			    deadline - steady::now());
			timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
			if (timeout == 0) {
				// Read what has come before checking, so the check sees it;
				// but a client that never pauses still gets a check once the
				// first edit has waited its longest.
				bool overdue =
				    steady::now() >=
				    first_dirty_ + std::chrono::milliseconds(MAX_WAIT_MS);
				if (!overdue && reader_.fill(0)) continue;
				try {
					run_checks();
				} catch (const std::exception &e) {
					// Out of memory in the middle of a check: its diagnostics
					// are lost, the server goes on.
					std::fprintf(stderr, "tolm9-checkconf: check failed: %s\n",
					             e.what());
				}
				continue;
			}
		}
		reader_.fill(timeout);
	}
}

// Invalid UTF-8, which a configuration's text may carry into a message, is replaced instead of
// making dump() throw. After one failed write nothing more is sent, and run() ends with 1.
void server::send(const json &message) {
	if (output_gone_) return;
	std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
	if (!write_message(STDOUT_FILENO, body)) output_gone_ = true;
}

// Members are moved in one by one: a braced list would copy them (a long
// list of items or diagnostics, whole).
void server::respond(const json &id, json result) {
	json m = {{"jsonrpc", "2.0"}, {"id", id}};
	m["result"] = std::move(result);
	send(m);
}

void server::respond_error(const json &id, int code, const std::string &message) {
	send(json{
	    {"jsonrpc", "2.0"}, {"id", id}, {"error", json{{"code", code}, {"message", message}}}});
}

void server::notify(const std::string &method, json params) {
	json m = {{"jsonrpc", "2.0"}, {"method", method}};
	m["params"] = std::move(params);
	send(m);
}

void server::handle(json m, const std::set<std::string> &cancelled) {
	if (m.is_discarded()) {
		respond_error(nullptr, PARSE_ERROR, "the message is not valid JSON");
		return;
	}
	if (!m.is_object()) {
		respond_error(nullptr, INVALID_REQUEST, "a message is a JSON object");
		return;
	}
	bool has_id = m.contains("id");
	json id = has_id ? m["id"] : json();
	if (has_id && !id.is_number_integer() && !id.is_string() && !id.is_null()) {
		respond_error(nullptr, INVALID_REQUEST, "the id must be a number or a string");
		return;
	}
	if (!m.contains("method")) {
		// A response to a request of ours: the server sends none.
		if (has_id && (m.contains("result") || m.contains("error"))) return;
		respond_error(id, INVALID_REQUEST, "the message has no method");
		return;
	}
	if (!m["method"].is_string() || m.value("jsonrpc", json()) != "2.0") {
		if (has_id || !m["method"].is_string())
			respond_error(id, INVALID_REQUEST, "not a JSON-RPC 2.0 request");
		return;
	}
	std::string method = m["method"];
	// Clients send "params": null as often as they leave it out for methods
	// that take none (shutdown, exit); both mean no parameters.
	json params = m.contains("params") && !m["params"].is_null() ? m["params"] : json::object();
	if (!params.is_object() && !params.is_array()) {
		if (has_id)
			respond_error(id, INVALID_REQUEST, "params must be an object or an array");
		return;
	}
	try {
		if (has_id) {
			if (cancelled.count(id.dump()) > 0) {
				respond_error(id, REQUEST_CANCELLED, "cancelled");
				return;
			}
			handle_request(id, method, params);
		} else {
			handle_notification(method, params);
		}
	} catch (const bad_params &e) {
		if (has_id) respond_error(id, INVALID_PARAMS, e.message);
	} catch (const json::exception &e) {
		if (has_id)
			respond_error(id, INVALID_PARAMS, std::string("bad params: ") + e.what());
	} catch (const std::exception &e) {
		if (has_id) respond_error(id, INTERNAL_ERROR, e.what());
	}
}

void server::handle_request(const json &id, const std::string &method, const json &params) {
	if (method == "initialize") {
		if (initialized_) {
			respond_error(id, INVALID_REQUEST, "initialize was already received");
			return;
		}
		respond(id, initialize(params));
		// Set only after initialize() returned: if it throws, the client gets an error and may
		// send the request again.
		initialized_ = true;
		return;
	}
	if (!initialized_) {
		respond_error(id, SERVER_NOT_INITIALIZED, "the server is not initialized");
		return;
	}
	if (shutdown_) {
		respond_error(id, INVALID_REQUEST, "the server is shutting down");
		return;
	}
	if (method == "shutdown") {
		// Only marks the state; the process goes on until an exit notification or the end of
		// input.
		shutdown_ = true;
		respond(id, nullptr);
	} else if (method == "textDocument/completion") {
		respond(id, completion(params));
	} else if (method == "textDocument/hover") {
		respond(id, hover(params));
	} else if (method == "textDocument/definition") {
		respond(id, definition(params));
	} else if (method == "textDocument/references") {
		respond(id, references(params));
	} else if (method == "textDocument/documentSymbol") {
		respond(id, document_symbols(params));
	} else {
		respond_error(id, METHOD_NOT_FOUND, "unknown method '" + method + "'");
	}
}

void server::handle_notification(const std::string &method, const json &params) {
	if (method == "exit") {
		exit_ = true;
		return;
	}
	// Before initialize only exit counts; after shutdown nothing changes.
	if (!initialized_ || shutdown_) return;
	if (method == "textDocument/didOpen")
		did_open(params);
	else if (method == "textDocument/didChange")
		did_change(params);
	else if (method == "textDocument/didSave")
		did_save(params);
	else if (method == "textDocument/didClose")
		did_close(params);
	// initialized, $/cancelRequest (seen above), $/setTrace and the rest:
	// nothing to do.
}

// Takes the workspace folder from rootUri, then from the first workspace folder, then from
// rootPath. A URI that names no local file gives an empty path and so falls through to the next
// source.
json server::initialize(const json &params) {
	std::string root;
	if (params.contains("rootUri") && params["rootUri"].is_string())
		root = path_of_uri(params["rootUri"].get<std::string>());
	if (root.empty() && params.contains("workspaceFolders") &&
	    params["workspaceFolders"].is_array() && !params["workspaceFolders"].empty() &&
	    params["workspaceFolders"][0].is_object())
		root = path_of_uri(params["workspaceFolders"][0].value("uri", ""));
	if (root.empty() && params.contains("rootPath") && params["rootPath"].is_string())
		root = params["rootPath"].get<std::string>();
	if (!root.empty()) {
		root = normal_path(root, root_);
		// root_ changes only if the directory could be entered, so it stays the same as the
		// working directory against which relative names are opened.
		if (::chdir(root.c_str()) == 0) root_ = root;
	}
	if (params.contains("initializationOptions") &&
	    params["initializationOptions"].is_object()) {
		// Read after the folder is settled, since mainFile and root are made absolute against the
		// new root_. Empty strings count as not given.
		const json &o = params["initializationOptions"];
		if (o.contains("mainFile") && o["mainFile"].is_string() &&
		    !o["mainFile"].get<std::string>().empty())
			main_file_ = normal_path(o["mainFile"].get<std::string>(), root_);
		if (o.contains("root") && o["root"].is_string() &&
		    !o["root"].get<std::string>().empty())
			stage_ = normal_path(o["root"].get<std::string>(), root_);
		// The value is clamped: 5000 becomes 1000 and -1 becomes 0.
		if (o.contains("debounceMs") && o["debounceMs"].is_number_integer())
			debounce_ms_ = std::clamp(o["debounceMs"].get<int>(), 0, MAX_WAIT_MS);
	}
	// Change kind 1 asks the client for whole texts, and includeText makes a save carry the text
	// that did_save() takes over.
	json sync = {{"openClose", true}, {"change", 1}, {"save", json{{"includeText", true}}}};
	json capabilities = {
	    {"positionEncoding", "utf-16"},
	    {"textDocumentSync", sync},
	    {"completionProvider", json{{"triggerCharacters", json::array()}}},
	    {"hoverProvider", true},
	    {"definitionProvider", true},
	    {"referencesProvider", true},
	    {"documentSymbolProvider", true},
	};
	return json{{"capabilities", capabilities},
	            {"serverInfo",
	             json{{"name", "tolm9-checkconf"}, {"version", std::string(tolm9_version)}}}};
}

// ---- documents ----------------------------------------------------------

std::string server::path_param(const json &params) {
	if (!params.is_object() || !params.contains("textDocument") ||
	    !params["textDocument"].is_object() || !params["textDocument"].contains("uri") ||
	    !params["textDocument"]["uri"].is_string())
		throw bad_params{"textDocument.uri is missing"};
	std::string path = path_of_uri(params["textDocument"]["uri"].get<std::string>());
	if (path.empty()) throw bad_params{"textDocument.uri is not a file URI"};
	return normal_path(path, root_);
}

// The pointer leads into the map and holds until that document is closed.
open_document *server::document(const std::string &path) {
	auto it = documents_.find(path);
	return it == documents_.end() ? nullptr : &it->second;
}

// An open document wins over the file on disk. Otherwise the cached text is used while time stamp
// and size are the same; a null result means that there is no readable regular file.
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
	if (!read_file(path, text)) return nullptr;
	auto source = std::make_shared<source_text>(path, std::move(text));
	// Dropping the whole cache is harmless to users of a text, who hold shared pointers to it.
	if (on_disk_.size() >= DISK_CACHE_MAX) on_disk_.clear();
	// The stamp was taken before the file was read, so a change made in between gives a different
	// stamp next time and the file is read again.
	on_disk_[path] = disk_text{stamp(st), static_cast<int64_t>(st.st_size), source};
	return source;
}

// The first edit after a check starts the longest wait, and each further one restarts only the
// quiet time. Relies on run_checks() emptying dirty_.
void server::touch(const std::string &path) {
	auto now = steady::now();
	if (dirty_.empty()) first_dirty_ = now;
	last_dirty_ = now;
	dirty_.insert(path);
}

// Opening a path again replaces its entry. Without a text the document starts empty, and without a
// version at 0.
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
	// The edits are made on a copy, so a malformed change that throws halfway leaves the
	// document's text as it was.
	std::string text = d->source->text;
	for (const json &change : params.at("contentChanges")) {
		// Changes apply in order, each to the result of the one before, which is why a range edit
		// needs a new line index every time. A change without a range replaces everything so far.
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
		// An end before the start is raised to the start, so such an edit inserts there and the
		// length cannot wrap around.
		size_t from = lines.offset(a), to = std::max(from, lines.offset(b));
		text.replace(from, to - from, change.at("text").get<std::string>());
	}
	d->source = std::make_shared<source_text>(path, std::move(text));
	touch(path);
}

// The path is marked even when the document is not open, since the saved file may be one that a
// checked configuration includes.
void server::did_save(const json &params) {
	std::string path = path_param(params);
	open_document *d = document(path);
	if (d != nullptr && params.contains("text") && params["text"].is_string())
		d->source = std::make_shared<source_text>(path, params["text"].get<std::string>());
	touch(path);
}

void server::did_close(const json &params) {
	std::string path = path_param(params);
	// Erased before main_of() and publish() run, so both already see the file as closed.
	documents_.erase(path);
	// A configuration of its own that is no longer open is no longer checked.
	if (path != declared_main() && main_of(path) == path) {
		// Empty lists clear what the client still shows for each file of this configuration; then
		// its records go, together with a check that may be pending for it.
		for (const std::string &p : published_of_[path])
			publish(p, {});
		published_of_.erase(path);
		files_of_.erase(path);
		dirty_.erase(path);
		return;
	}
	touch(path); // its includer reads it from disk again
}

// ---- checks -------------------------------------------------------------

std::string server::declared_main() const {
	if (!main_file_.empty()) return main_file_;
	std::string top = normal_path(WORKSPACE_MAIN, root_);
	if (documents_.count(top) > 0 || file_exists(top)) return top;
	return {};
}

// The configuration a file was last checked through ("" when none).
std::string server::main_of(const std::string &path) const {
	std::string declared = declared_main();
	// The declared main comes first, if it is the file itself or read it. Next comes another open
	// document that read the file, and last the file's own check; so an included document that was
	// once checked by itself belongs to its includer.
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

void server::run_checks() {
	std::set<std::string> dirty;
	// Emptied before any check starts, so a check that throws is not tried again until the next
	// edit.
	dirty.swap(dirty_);
	std::string declared = declared_main();
	std::set<std::string> full, alone;
	if (!declared.empty()) {
		auto it = files_of_.find(declared);
		// The main file is checked if it never was, or if an edited file is the main itself or one
		// it read last time; edits elsewhere do not repeat the full check.
		bool affects = it == files_of_.end();
		for (const std::string &p : dirty)
			if (p == declared || (it != files_of_.end() && it->second.count(p) > 0))
				affects = true;
		if (affects) check(declared, true);
		// Looked up after the check, so a file that the main has just begun to include is not also
		// parsed alone.
		const std::set<std::string> &read = files_of_[declared];
		for (const std::string &p : dirty)
			if (p != declared && read.count(p) == 0 && documents_.count(p) > 0)
				alone.insert(p);
	} else {
		// Without a main file, an edited document is checked through an open document that read
		// it, else by itself. A closed file that no open document read is left out. The set makes
		// one check out of edits to several files of one configuration.
		for (const std::string &p : dirty) {
			std::string through;
			for (const auto &[main, files] : files_of_)
				if (main != p && files.count(p) > 0 && documents_.count(main) > 0)
					through = main;
			if (!through.empty())
				full.insert(through);
			else if (documents_.count(p) > 0)
				full.insert(p);
		}
	}
	for (const std::string &m : full)
		check(m, true);
	for (const std::string &p : alone)
		check(p, false);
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
		std::string p = normal_path(path, run->root);
		// Noted before the test for an open document, so that files read from disk also count as
		// part of the configuration and an edit to them leads back to it.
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
		return read_file(path, text) ? 0 : EIO;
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

	// Each file's diagnostics, identical ones once, in the order logged.
	std::map<std::string, std::vector<lsp_diagnostic>> by_file;
	std::set<std::string> files(run.read.begin(), run.read.end());
	files.insert(main);
	{
		std::unordered_map<std::string, std::unordered_set<lsp_diagnostic, diagnostic_hash>>
		    seen;
		for (const diagnostic &found : checked.report.diagnostics) {
			lsp_diagnostic d;
			std::string path = found.has_file ? path_of_name(source_name(found)) : main;
			if (found.has_file) {
				d.line = found.line;
				d.column = found.column;
			}
			d.level = found.level;
			d.message = without_trailing_line_feeds(found.message);
			d.code = found.code;
			if (!seen[path].insert(d).second) continue;
			by_file[path].push_back(std::move(d));
			files.insert(path);
		}
	}
	std::set<std::string> &published = published_of_[main];
	for (const std::string &p : published)
		if (files.count(p) == 0) publish(p, {});
	for (const std::string &p : files)
		publish(p, by_file[p]);
	published = files;
	files_of_[main] = std::set<std::string>(run.read.begin(), run.read.end());
	files_of_[main].insert(main);
}

std::string server::uri_of(const std::string &path) const {
	auto it = documents_.find(path);
	return it != documents_.end() ? it->second.uri : uri_of_path(path);
}

void server::publish(const std::string &path, const std::vector<lsp_diagnostic> &diagnostics) {
	auto shown = shown_.find(path);
	// Publishing the same empty list again tells the client nothing.
	if (diagnostics.empty() && (shown == shown_.end() || shown->second.empty()) &&
	    document(path) == nullptr)
		return;
	std::shared_ptr<source_text> source = source_of(path);
	json list = json::array();
	for (const lsp_diagnostic &d : diagnostics) {
		json range;
		if (d.line == 0 || !source) {
			range = range_json(lsp_position{d.line > 0 ? d.line - 1 : 0, 0},
			                   lsp_position{d.line > 0 ? d.line - 1 : 0, 0});
		} else if (d.column == 0) {
			std::string_view line = source->lines->line_text(d.line - 1);
			size_t start = source->lines->offset_of_column(d.line, 1);
			size_t indent = line.find_first_not_of(" \t");
			if (indent == std::string_view::npos) indent = 0;
			range = source->range_of(start + indent, start + line.size());
		} else {
			size_t begin = source->lines->offset_of_column(d.line, d.column);
			range = source->range_of(begin, token_end(source->text, begin));
		}
		// The command's two levels: an error, or a warning.
		int severity = is_error(d.level) ? SEVERITY_ERROR : SEVERITY_WARNING;
		json item = {{"range", range},
		             {"severity", severity},
		             {"source", SOURCE_NAME},
		             {"message", d.message}};
		if (!d.code.empty()) item["code"] = d.code;
		list.push_back(std::move(item));
	}
	json params = {{"uri", uri_of(path)}};
	params["diagnostics"] = std::move(list);
	if (open_document *doc = document(path)) params["version"] = doc->version;
	notify("textDocument/publishDiagnostics", std::move(params));
	shown_[path] = diagnostics;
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

// ---- features -----------------------------------------------------------

server::request_target server::target_at(const json &params) {
	request_target t;
	std::string path = path_param(params);
	t.source = source_of(path);
	if (!t.source) return t;
	if (!params.contains("position") || !params["position"].is_object())
		throw bad_params{"position is missing"};
	lsp_position p{params["position"].at("line").get<uint32_t>(),
	               params["position"].at("character").get<uint32_t>()};
	size_t offset = t.source->lines->offset(p);
	const text_walk &w = t.source->walk_of();
	t.token = token_at(w, offset);
	if (t.token >= 0) {
		for (const name_use &o : w.occurrences)
			if (o.token == static_cast<uint32_t>(t.token)) {
				t.has_occurrence = true;
				t.occurrence = o;
			}
	}
	return t;
}

std::vector<server::found_use> server::occurrences(const std::string &path, name_kind kind,
                                                   std::string_view name, bool definitions_only) {
	std::vector<found_use> out;
	for (const std::string &p : scope_of(path)) {
		std::shared_ptr<source_text> s = source_of(p);
		if (!s) continue;
		const text_walk &w = s->walk_of();
		for (const name_use &o : w.occurrences) {
			if (o.kind != kind || (definitions_only && !o.definition)) continue;
			// The walk records only token indexes, so the spelling is taken from the token and
			// compared by same_name().
			if (!same_name(w.tokens[o.token].text, name)) continue;
			out.push_back(found_use{s, o});
		}
	}
	return out;
}

std::vector<std::string> server::names_of(const std::string &path, name_kind kind) {
	std::vector<std::string> out;
	std::unordered_set<std::string_view> seen; // views of the texts held below
	std::vector<std::shared_ptr<source_text>> held;
	for (const std::string &p : scope_of(path)) {
		std::shared_ptr<source_text> s = source_of(p);
		if (!s) continue;
		const text_walk &w = s->walk_of();
		for (const name_use &o : w.occurrences) {
			if (o.kind != kind || !o.definition) continue;
			if (seen.insert(w.tokens[o.token].text).second)
				out.emplace_back(w.tokens[o.token].text);
		}
		held.push_back(std::move(s));
	}
	return out;
}

json server::location(const found_use &f) const {
	const text_token &t = f.source->walk_of().tokens[f.occurrence.token];
	return json{{"uri", uri_of(f.source->path)}, {"range", f.source->token_range(t)}};
}

// The protocol's completion item kinds.
constexpr int ITEM_VALUE = 12, ITEM_KEYWORD = 14, ITEM_REFERENCE = 18;

json server::completion(const json &params) {
	std::string path = path_param(params);
	std::shared_ptr<source_text> s = source_of(path);
	json items = json::array();
	if (!s) return items;
	if (!params.contains("position") || !params["position"].is_object())
		throw bad_params{"position is missing"};
	lsp_position p{params["position"].at("line").get<uint32_t>(),
	               params["position"].at("character").get<uint32_t>()};
	size_t offset = s->lines->offset(p);
	if (in_comment(s->walk_of(), s->text, offset))
		return json{{"isIncomplete", false}, {"items", items}};
	std::string_view prefix;
	expectation e = expect_at(s->walk_of(), s->text, offset, prefix);
	auto add = [&items](const std::string &label, int kind, const std::string &detail) {
		json item = {{"label", label}, {"kind", kind}};
		if (!detail.empty()) item["detail"] = detail;
		items.push_back(std::move(item));
	};
	auto add_names = [&](name_kind kind) {
		for (const std::string &n : names_of(path, kind))
			add(n, ITEM_REFERENCE, name_kind_word(kind));
	};
	switch (e.what) {
	case EXPECT_STATEMENT:
		for (const std::string &name : clause_names(e.block)) {
			int row = orucfg::block_find(e.block, name.data(), name.size());
			add(name, ITEM_KEYWORD,
			    row >= 0 ? clause_shape(e.block->rows[static_cast<size_t>(row)]) : "");
		}
		add("include", ITEM_KEYWORD, "include <string>;");
		break;
	case EXPECT_FIRST_VALUE:
		if (e.clause == nullptr) break;
		if (std::strcmp(e.clause->name, "attach-cache") == 0) add_names(NAME_VIEW);
		if (e.clause->type->kind == orucfg::TK_SERVERKEY) add_names(NAME_KEY);
		for (const std::string &w : value_words(*e.clause))
			add(w, ITEM_VALUE, "");
		break;
	case EXPECT_AML_ELEMENT:
		add_names(NAME_ACL);
		for (const dns_acl_builtin &b : dns_acl_builtins)
			add(b.name, ITEM_KEYWORD, "");
		add("key", ITEM_KEYWORD, "");
		break;
	case EXPECT_MASTERS_ELEMENT:
		add_names(NAME_MASTERS);
		break;
	case EXPECT_NAME_REF:
		add_names(e.kind);
		break;
	default:
		break;
	}
	json list = {{"isIncomplete", false}};
	list["items"] = std::move(items);
	return list;
}

json server::hover(const json &params) {
	request_target t = target_at(params);
	if (!t.source || t.token < 0) return nullptr;
	const text_walk &w = t.source->walk_of();
	const text_token &tok = w.tokens[static_cast<size_t>(t.token)];
	std::string text;
	// A token that stands for a clause shows its syntax and the blocks that take it; any other is
	// explained only if it is a name, from its first definition in the scope.
	if (const orucfg::cfg_clause *c = w.clause_of[static_cast<size_t>(t.token)]) {
		text = "```\n" + clause_shape(*c) + "\n```\n\nTaken by: " + blocks_taking(c->name) +
		       ".";
		if (c->flags & orucfg::C_OBSOLETE)
			text += " Obsolete: it parses and has no effect.";
	} else if (t.has_occurrence) {
		std::string path = path_param(params);
		std::vector<found_use> defs = occurrences(path, t.occurrence.kind, tok.text, true);
		if (defs.empty()) {
			text = std::string(name_kind_word(t.occurrence.kind)) + " '" +
			       std::string(tok.text) + "' is not defined";
		} else {
			const found_use &f = defs.front();
			const text_walk &dw = f.source->walk_of();
			// The definition starts at its statement's keyword, the token before the
			// name.
			uint32_t first = f.occurrence.token > 0 ? f.occurrence.token - 1 : 0;
			lsp_position at = f.source->lines->position(dw.tokens[first].begin);
			// A key written on one line shows its secret there: hidden, as
			// under the command's messages.
			std::string shown = f.source->text;
			// Works on a copy, since the source's own text is shared with its index and its walk.
			// The line is then taken through a new index, made for the changed copy.
			hide_secrets(shown);
			std::string line(line_index(shown).line_text(at.line));
			text = "```\n" + line + "\n```\n\n" + name_kind_word(t.occurrence.kind) +
			       " defined in " + f.source->path + ":" + std::to_string(at.line + 1);
		}
	} else {
		return nullptr;
	}
	return json{{"contents", json{{"kind", "markdown"}, {"value", text}}},
	            {"range", t.source->token_range(tok)}};
}

json server::definition(const json &params) {
	request_target t = target_at(params);
	json out = json::array();
	if (!t.has_occurrence) return out;
	std::string path = path_param(params);
	const text_token &tok = t.source->walk_of().tokens[static_cast<size_t>(t.token)];
	// A name defined several times gives one location for each definition.
	for (const found_use &f : occurrences(path, t.occurrence.kind, tok.text, true))
		out.push_back(location(f));
	return out;
}

json server::references(const json &params) {
	request_target t = target_at(params);
	json out = json::array();
	if (!t.has_occurrence) return out;
	// Definitions are included unless the client sends includeDeclaration as false.
	bool declarations = true;
	if (params.contains("context") && params["context"].is_object())
		declarations = params["context"].value("includeDeclaration", true);
	std::string path = path_param(params);
	const text_token &tok = t.source->walk_of().tokens[static_cast<size_t>(t.token)];
	for (const found_use &f : occurrences(path, t.occurrence.kind, tok.text, false))
		if (declarations || !f.occurrence.definition) out.push_back(location(f));
	return out;
}

json symbols_json(const source_text &s, const std::vector<outline_symbol> &symbols) {
	// The text must have been walked already, as document_symbols() does; the pointer is used
	// without a test.
	const text_walk &w = *s.walked;
	json out = json::array();
	for (const outline_symbol &sym : symbols) {
		const text_token &first = w.tokens[sym.first_token];
		const text_token &last = w.tokens[sym.last_token];
		const text_token &name = w.tokens[sym.name_token];
		// An empty name is shown as two quotes, so that the entry still has a label.
		json item = {{"name", sym.name.empty() ? std::string("\"\"") : sym.name},
		             {"kind", sym.kind},
		             {"range", s.range_of(first.begin, std::max(first.end, last.end))},
		             {"selectionRange", s.token_range(name)}};
		if (!sym.detail.empty()) item["detail"] = sym.detail;
		// Children become nested items in the same form, down the whole outline.
		if (!sym.children.empty()) item["children"] = symbols_json(s, sym.children);
		out.push_back(std::move(item));
	}
	return out;
}

json server::document_symbols(const json &params) {
	std::string path = path_param(params);
	std::shared_ptr<source_text> s = source_of(path);
	if (!s) return json::array();
	const text_walk &w = s->walk_of();
	return symbols_json(*s, w.symbols);
}

} // namespace

// The last stop for exceptions that the loop does not handle, such as running out of memory while
// reading messages; they end the server with exit code 1.
int run_server() {
	try {
		server server;
		return server.run();
	} catch (const std::exception &e) {
		std::fprintf(stderr, "tolm9-checkconf: language server stopped: %s\n", e.what());
		return 1;
	}
}

} // namespace checkconf::lsp
