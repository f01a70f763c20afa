// The language server's protocol layer: the error codes, the parameters of
// each method read into typed structures (a wrong one is a bad_params,
// answered with INVALID_PARAMS and a message that names the member), and
// positions and ranges as JSON.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lsp.h"

namespace checkconf::lsp {

using json = nlohmann::json;

// The protocol's error codes.
constexpr int PARSE_ERROR = -32700;
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int INTERNAL_ERROR = -32603;
constexpr int SERVER_NOT_INITIALIZED = -32002;
constexpr int REQUEST_CANCELLED = -32800;

// A wrong parameter: answered with INVALID_PARAMS.
struct bad_params {
	std::string message;
};

// ---- the parameters, typed ---------------------------------------------

// A document named by its URI: a file URI, whose path is kept folded.
struct text_document_id {
	std::string uri;
	std::string path;
};

struct document_position {
	text_document_id document;
	lsp_position position;
};

struct open_params {
	text_document_id document;
	int64_t version = 0;
	std::string text;
};

struct content_change {
	std::optional<lsp_position> start, end; // none: the whole text is replaced
	std::string text;
};

struct change_params {
	text_document_id document;
	std::optional<int64_t> version; // the protocol's version, when a number
	std::vector<content_change> changes;
};

struct save_params {
	text_document_id document;
	std::optional<std::string> text;
};

struct reference_params {
	document_position at;
	bool include_declaration = true;
};

struct initialize_params {
	// The workspace folder's path (rootUri, else the first workspace
	// folder, else rootPath); "" when the client names none.
	std::string root;
	// initializationOptions: mainFile and root as given ("" when not), and
	// debounceMs.
	std::string main_file, stage;
	std::optional<int64_t> debounce_ms;
};

// Each reads the 'params' of its methods (an object); a member missing or
// of the wrong kind throws bad_params naming it ("position.line must be a
// number from 0 to 4294967295").
text_document_id read_text_document(const json &params);
document_position read_document_position(const json &params);
open_params read_open(const json &params);
change_params read_change(const json &params);
save_params read_save(const json &params);
reference_params read_references(const json &params);
initialize_params read_initialize(const json &params);

inline json position_json(lsp_position p) {
	return json{{"line", p.line}, {"character", p.character}};
}

inline json range_json(lsp_position a, lsp_position b) {
	return json{{"start", position_json(a)}, {"end", position_json(b)}};
}

} // namespace checkconf::lsp
