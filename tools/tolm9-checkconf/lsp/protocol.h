// The language server's protocol layer: the error codes, a wrong parameter
// (answered with INVALID_PARAMS), and positions and ranges as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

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

inline json position_json(lsp_position p) {
	return json{{"line", p.line}, {"character", p.character}};
}

inline json range_json(lsp_position a, lsp_position b) {
	return json{{"start", position_json(a)}, {"end", position_json(b)}};
}

} // namespace checkconf::lsp
