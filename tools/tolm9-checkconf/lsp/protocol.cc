// Messages: what the server sends, and each message read checked for what
// JSON-RPC 2.0 asks before it reaches its method.
#include <set>

#include "server.h"

namespace checkconf::lsp {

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

} // namespace checkconf::lsp
