// The methods the server answers, and initialize.
#include <algorithm>

#include "../checkconf.h"
#include "server.h"

namespace checkconf::lsp {

// Every method the server takes. Requests have an 'answer', notifications
// an 'apply'; a method that is not here is answered with METHOD_NOT_FOUND
// when it is a request and ignored when it is a notification
// ($/cancelRequest is seen by the loop, before the requests it cancels).
const server::method_row server::method_rows[] = {
    {"initialize", method_row::INITIALIZE, true,
     [](server &s, const json &p) { return s.initialize(read_initialize(p)); }, nullptr},
    {"initialized", method_row::RUNNING, false, nullptr, [](server &, const json &) {}},
    {"shutdown", method_row::RUNNING, false,
     [](server &s, const json &) {
	     // This only sets a flag. The process stays up until exit arrives or the input ends, and
	     // run then returns 0 if the flag is set and 1 if it is not. The null is sent as the
	     // result, because a request needs an answer even when there is nothing to report.
	     s.shutdown_ = true;
	     return json(nullptr);
     },
     nullptr},
    {"exit", method_row::ALWAYS, false, nullptr, [](server &s, const json &) { s.exit_ = true; }},
    {"textDocument/didOpen", method_row::RUNNING, true, nullptr,
     [](server &s, const json &p) { s.did_open(read_open(p)); }},
    {"textDocument/didChange", method_row::RUNNING, true, nullptr,
     [](server &s, const json &p) { s.did_change(read_change(p)); }},
    {"textDocument/didSave", method_row::RUNNING, true, nullptr,
     [](server &s, const json &p) { s.did_save(read_save(p)); }},
    {"textDocument/didClose", method_row::RUNNING, true, nullptr,
     [](server &s, const json &p) { s.did_close(read_text_document(p)); }},
    {"textDocument/completion", method_row::RUNNING, true,
     [](server &s, const json &p) { return s.completion(read_document_position(p)); }, nullptr},
    {"textDocument/hover", method_row::RUNNING, true,
     [](server &s, const json &p) { return s.hover(read_document_position(p)); }, nullptr},
    {"textDocument/definition", method_row::RUNNING, true,
     [](server &s, const json &p) { return s.definition(read_document_position(p)); }, nullptr},
    {"textDocument/references", method_row::RUNNING, true,
     [](server &s, const json &p) { return s.references(read_references(p)); }, nullptr},
    {"textDocument/documentSymbol", method_row::RUNNING, true,
     [](server &s, const json &p) { return s.document_symbols(read_text_document(p)); }, nullptr},
};

const server::method_row *server::find_method(std::string_view name) {
	for (const method_row &row : method_rows)
		if (row.name == name) return &row;
	return nullptr;
}

// A request ('id' set) or a notification, its message already checked as
// JSON-RPC asks. A parameter that is wrong throws bad_params.
void server::dispatch(const json *id, const std::string &method, const json &params) {
	const method_row *row = find_method(method);
	bool request = id != nullptr;
	// A method sent in the wrong form counts as unknown: exit with an id has no 'answer' to call,
	// and shutdown without one has no 'apply'. Past this line a row that is not null has the
	// function its kind of message needs, so the calls below never go through a null pointer.
	if (row != nullptr && request != (row->answer != nullptr)) row = nullptr;
	if (!request) {
		// Before initialize only exit counts; after shutdown nothing changes.
		if (row == nullptr ||
		    (row->phase != method_row::ALWAYS && (!initialized_ || shutdown_)))
			return;
	} else if (row != nullptr && row->phase == method_row::INITIALIZE) {
		if (initialized_) {
			respond_error(*id, INVALID_REQUEST, method + " was already received");
			return;
		}
	} else if (!initialized_) {
		// The server's state is tested before the name, so an unknown request sent too early gets
		// this error and not METHOD_NOT_FOUND.
		respond_error(*id, SERVER_NOT_INITIALIZED, "the server is not initialized");
		return;
	} else if (shutdown_) {
		respond_error(*id, INVALID_REQUEST, "the server is shutting down");
		return;
	} else if (row == nullptr) {
		respond_error(*id, METHOD_NOT_FOUND, "unknown method '" + method + "'");
		return;
	}
	static const json none = json::object();
	// A method without parameters gets this empty object, whatever the client sent along.
	const json *given = &none;
	if (row->has_params) {
		if (params.is_null()) throw bad_params{"the method's params are missing"};
		// handle lets arrays through, as JSON-RPC allows them. They stop here because the readers
		// look members up by name.
		if (!params.is_object()) throw bad_params{"params must be an object"};
		given = &params;
	}
	if (!request) {
		row->apply(*this, *given);
		return;
	}
	respond(*id, row->answer(*this, *given));
	// Set only after the answer has been made. When read_initialize throws bad_params this line is
	// skipped, so the client may send initialize again.
	if (row->phase == method_row::INITIALIZE) initialized_ = true;
}

json server::initialize(const initialize_params &params) {
	if (!params.root.empty()) {
		std::string root = lexical_path(params.root, root_);
		// root_ and the working directory move together: when chdir fails, root_ keeps its old
		// value.
		if (::chdir(root.c_str()) == 0) root_ = root;
	}
	// This and the stage must come after root_ is settled, since both are resolved against it.
	if (!params.main_file.empty()) main_file_ = lexical_path(params.main_file, root_);
	if (!params.stage.empty()) stage_ = lexical_path(params.stage, root_);
	// The value is clamped in 64 bits before the cast, so a huge number cannot wrap: -5 becomes 0
	// and 5000000000 becomes MAX_WAIT_MS. When it is absent, debounce_ms_ stays as it was.
	if (params.debounce_ms)
		debounce_ms_ =
		    static_cast<int>(std::clamp<int64_t>(*params.debounce_ms, 0, MAX_WAIT_MS));
	// Change kind 1 asks the client to send the whole text with every edit, and includeText asks
	// for it again on save.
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

// An exception that leaves run becomes exit code 1. Its message goes to stderr because stdout
// carries the protocol, and stray text there would break the client's framing.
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
