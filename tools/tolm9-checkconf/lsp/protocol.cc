// Messages: what the server sends, and each message read checked for what
// JSON-RPC 2.0 asks before it reaches its method.
#include <climits>
#include <cstdint>
#include <set>

#include "server.h"

namespace checkconf::lsp {
namespace {

// The member 'name' of 'object', or null when it is absent or null (which
// the protocol's optional members may be).
const json *optional_member(const json &object, const char *name) {
	auto it = object.find(name);
	return it == object.end() || it->is_null() ? nullptr : &*it;
}

// 'at' is where the object stands in the params ("" for the params,
// "textDocument." for a member), for the messages.
const json &required_member(const json &object, const char *name, const std::string &at) {
	const json *found = optional_member(object, name);
	if (found == nullptr) throw bad_params{at + name + " is missing"};
	return *found;
}

const json &object_member(const json &object, const char *name, const std::string &at) {
	const json &found = required_member(object, name, at);
	if (!found.is_object()) throw bad_params{at + name + " must be an object"};
	return found;
}

std::string string_value(const json &value, const std::string &what) {
	if (!value.is_string()) throw bad_params{what + " must be a string"};
	return value.get<std::string>();
}

// Fractions are refused, even 3.0. Unsigned values are checked first because the conversion would
// wrap: 9223372036854775808 would come out negative.
int64_t integer_value(const json &value, const std::string &what) {
	if (!value.is_number_integer()) throw bad_params{what + " must be an integer"};
	if (value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX)
		throw bad_params{what + " is too large"};
	return value.get<int64_t>();
}

// The JSON parser stores integers without a minus sign as unsigned, so this one test refuses
// negative numbers, fractions and other types. 4294967295 passes and 4294967296 does not.
uint32_t position_number(const json &object, const char *name, const std::string &at) {
	const json &value = required_member(object, name, at);
	if (!value.is_number_unsigned() || value.get<uint64_t>() > UINT32_MAX)
		throw bad_params{at + name + " must be a number from 0 to " +
		                 std::to_string(UINT32_MAX)};
	return static_cast<uint32_t>(value.get<uint64_t>());
}

lsp_position read_position(const json &object, const char *name, const std::string &at) {
	const json &p = object_member(object, name, at);
	// The prefix grows with the nesting, so an error can name its member in full, as in
	// "contentChanges[0].range.start.line".
	std::string inside = at + name + ".";
	return lsp_position{position_number(p, "line", inside),
	                    position_number(p, "character", inside)};
}

// A path from a URI ("" when it names no local file), folded.
std::string uri_path(const std::string &uri) {
	std::string path = path_of_uri(uri);
	// An empty path is returned unfolded, so callers can still tell that the URI named no local
	// file.
	return path.empty() ? path : lexical_path(path, "/");
}

} // namespace

// Most readers call this first. It proves that textDocument is an object, which their later
// params["textDocument"] relies on: indexing a const object by a missing key is undefined.
text_document_id read_text_document(const json &params) {
	const json &td = object_member(params, "textDocument", "");
	text_document_id id;
	id.uri = string_value(required_member(td, "uri", "textDocument."), "textDocument.uri");
	id.path = uri_path(id.uri);
	if (id.path.empty()) throw bad_params{"textDocument.uri is not a file URI"};
	return id;
}

// The document's version, when the client gives one (after
// read_text_document, which has made sure textDocument is an object).
static std::optional<int64_t> read_version(const json &params) {
	if (const json *version = optional_member(params["textDocument"], "version"))
		return integer_value(*version, "textDocument.version");
	return std::nullopt;
}

document_position read_document_position(const json &params) {
	document_position at;
	at.document = read_text_document(params);
	at.position = read_position(params, "position", "");
	return at;
}

open_params read_open(const json &params) {
	open_params open;
	open.document = read_text_document(params);
	// A missing or null version counts as 0 here, while read_change leaves it unset.
	open.version = read_version(params).value_or(0);
	const json &td = params["textDocument"];
	open.text = string_value(required_member(td, "text", "textDocument."), "textDocument.text");
	return open;
}

change_params read_change(const json &params) {
	change_params change;
	change.document = read_text_document(params);
	change.version = read_version(params);
	const json &changes = required_member(params, "contentChanges", "");
	if (!changes.is_array()) throw bad_params{"contentChanges must be an array"};
	// The order of the array is kept, since the protocol has each change apply to the text left by
	// the one before it.
	for (size_t i = 0; i < changes.size(); i++) {
		std::string at = "contentChanges[" + std::to_string(i) + "].";
		const json &c = changes[i];
		// The prefix ends in a dot meant for member names, so it is cut off here:
		// "contentChanges[2]." becomes "contentChanges[2] must be an object".
		if (!c.is_object())
			throw bad_params{at.substr(0, at.size() - 1) + " must be an object"};
		content_change one;
		one.text = string_value(required_member(c, "text", at), at + "text");
		// A range that is absent or null leaves both ends unset. One that is present must have
		// both, or the reader throws, so 'start' and 'end' are set together or not at all.
		if (optional_member(c, "range") != nullptr) {
			const json &range = object_member(c, "range", at);
			one.start = read_position(range, "start", at + "range.");
			one.end = read_position(range, "end", at + "range.");
		}
		change.changes.push_back(std::move(one));
	}
	return change;
}

save_params read_save(const json &params) {
	save_params save;
	save.document = read_text_document(params);
	// Text that is left out stays unset, which differs from an empty string, the text of an empty
	// file.
	if (const json *text = optional_member(params, "text"))
		save.text = string_value(*text, "text");
	return save;
}

reference_params read_references(const json &params) {
	reference_params references;
	references.at = read_document_position(params);
	// Without a context, or without the member in it, include_declaration keeps its default of
	// true.
	if (optional_member(params, "context") != nullptr) {
		const json &context = object_member(params, "context", "");
		if (const json *include = optional_member(context, "includeDeclaration")) {
			if (!include->is_boolean())
				throw bad_params{
				    "context.includeDeclaration must be true or false"};
			references.include_declaration = include->get<bool>();
		}
	}
	return references;
}

initialize_params read_initialize(const json &params) {
	initialize_params init;
	// A rootUri that is not a file URI gives "", so the search goes on to workspaceFolders and
	// then rootPath, just as if it were absent.
	if (const json *root_uri = optional_member(params, "rootUri"))
		init.root = uri_path(string_value(*root_uri, "rootUri"));
	if (const json *folders = optional_member(params, "workspaceFolders");
	    folders != nullptr && init.root.empty()) {
		if (!folders->is_array()) throw bad_params{"workspaceFolders must be an array"};
		// An empty list is no error; it leaves the root to rootPath.
		if (!folders->empty()) {
			const json &first = (*folders)[0];
			if (!first.is_object())
				throw bad_params{"workspaceFolders[0] must be an object"};
			init.root = uri_path(
			    string_value(required_member(first, "uri", "workspaceFolders[0]."),
			                 "workspaceFolders[0].uri"));
		}
	}
	// This is a plain path and not a URI, so it is kept as given; initialize folds it.
	if (const json *root_path = optional_member(params, "rootPath");
	    root_path != nullptr && init.root.empty())
		init.root = string_value(*root_path, "rootPath");
	if (const json *options = optional_member(params, "initializationOptions")) {
		if (!options->is_object())
			throw bad_params{"initializationOptions must be an object"};
		const std::string at = "initializationOptions.";
		if (const json *main = optional_member(*options, "mainFile"))
			init.main_file = string_value(*main, at + "mainFile");
		// The option called "root" fills 'stage' and has nothing to do with init.root, the
		// workspace folder.
		if (const json *stage = optional_member(*options, "root"))
			init.stage = string_value(*stage, at + "root");
		if (const json *debounce = optional_member(*options, "debounceMs"))
			init.debounce_ms = integer_value(*debounce, at + "debounceMs");
	}
	return init;
}

void server::send(const json &message) {
	if (output_gone_) return;
	// Strings may hold bytes that are not valid UTF-8, for which dump would throw by default;
	// 'replace' puts U+FFFD in their place.
	std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
	// After one failed write nothing more is sent, and run returns 1 when it next looks at
	// output_gone_.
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

// Checks the envelope from the outside in, and each failure ends the message. Errors found before
// the id is known to be valid are answered with a null id, as JSON-RPC asks.
void server::handle(json m, const std::set<std::string> &cancelled) {
	// run parses with exceptions turned off, so broken JSON arrives as a discarded value.
	if (m.is_discarded()) {
		respond_error(nullptr, PARSE_ERROR, "the message is not valid JSON");
		return;
	}
	// This also refuses JSON-RPC batches, which are arrays, with a single error.
	if (!m.is_object()) {
		respond_error(nullptr, INVALID_REQUEST, "a message is a JSON object");
		return;
	}
	// A null id still counts as an id, so such a message is treated as a request and answered.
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
		// A notification with the wrong version is dropped in silence, but a method that is not a
		// string is answered even without an id.
		if (has_id || !m["method"].is_string())
			respond_error(id, INVALID_REQUEST, "not a JSON-RPC 2.0 request");
		return;
	}
	std::string method = m["method"];
	// Clients send "params": null as often as they leave it out for methods
	// that take none (shutdown, exit); both mean no parameters.
	const json none;
	// Both arms are lvalues, so this binds a reference and a whole document's text is not copied.
	// 'none' is a named object for that reason.
	const json &params = m.contains("params") ? m["params"] : none;
	if (!params.is_null() && !params.is_object() && !params.is_array()) {
		if (has_id)
			respond_error(id, INVALID_REQUEST, "params must be an object or an array");
		return;
	}
	try {
		// The set holds only ids cancelled in the batch of messages run has just read. Ids are
		// compared as JSON text, so the number 1 and the string "1" stay different.
		if (has_id && cancelled.count(id.dump()) > 0) {
			respond_error(id, REQUEST_CANCELLED, "cancelled");
			return;
		}
		dispatch(has_id ? &id : nullptr, method, params);
	} catch (const bad_params &e) {
		// bad_params does not derive from std::exception, so it needs its own handler. A
		// notification that fails in either way gets no reply, as it has no id to answer to.
		if (has_id) respond_error(id, INVALID_PARAMS, e.message);
	} catch (const std::exception &e) {
		if (has_id) respond_error(id, INTERNAL_ERROR, e.what());
	}
}

} // namespace checkconf::lsp
