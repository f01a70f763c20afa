// The loop: messages read as they come, and checks run once the typing
// pauses.
#include <signal.h>

#include <algorithm>
#include <climits>

#include "server.h"

namespace checkconf::lsp {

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

void server::run_checks() {
	std::set<std::string> dirty;
	dirty.swap(dirty_);
	std::string declared = declared_main();
	std::set<std::string> full, alone;
	if (!declared.empty()) {
		auto it = files_of_.find(declared);
		bool affects = it == files_of_.end();
		for (const std::string &p : dirty)
			if (p == declared || (it != files_of_.end() && it->second.count(p) > 0))
				affects = true;
		if (affects) check(declared, true);
		const std::set<std::string> &read = files_of_[declared];
		for (const std::string &p : dirty)
			if (p != declared && read.count(p) == 0 && documents_.count(p) > 0)
				alone.insert(p);
	} else {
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

} // namespace checkconf::lsp
