// The methods the server answers, and initialize.
#include <algorithm>

#include "../checkconf.h"
#include "server.h"

namespace checkconf::lsp {

void server::handle_request(const json &id, const std::string &method, const json &params) {
	if (method == "initialize") {
		if (initialized_) {
			respond_error(id, INVALID_REQUEST, "initialize was already received");
			return;
		}
		respond(id, initialize(params));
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
		if (::chdir(root.c_str()) == 0) root_ = root;
	}
	if (params.contains("initializationOptions") &&
	    params["initializationOptions"].is_object()) {
		const json &o = params["initializationOptions"];
		if (o.contains("mainFile") && o["mainFile"].is_string() &&
		    !o["mainFile"].get<std::string>().empty())
			main_file_ = normal_path(o["mainFile"].get<std::string>(), root_);
		if (o.contains("root") && o["root"].is_string() &&
		    !o["root"].get<std::string>().empty())
			stage_ = normal_path(o["root"].get<std::string>(), root_);
		if (o.contains("debounceMs") && o["debounceMs"].is_number_integer())
			debounce_ms_ = std::clamp(o["debounceMs"].get<int>(), 0, MAX_WAIT_MS);
	}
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
