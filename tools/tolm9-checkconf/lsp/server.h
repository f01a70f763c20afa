// The language server's state and the methods that change it (server),
// with the texts, documents and diagnostics they share. The methods are
// defined by what they are about: protocol.cc (messages), methods.cc (the
// methods and their handlers), scheduling.cc (the loop and when checks run),
// documents.cc, diagnostics.cc, completion.cc, hover.cc, navigation.cc.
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
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <tolm9/tolm9.h>

#include "../checkconf.h"
#include "lsp.h"
#include "lsp_rpc.h"
#include "protocol.h"

namespace checkconf::lsp {

using steady = std::chrono::steady_clock;

constexpr int DEBOUNCE_MS = 200;
constexpr int MAX_WAIT_MS = 1000;

// Reads a regular file's text, an absolute path under 'root' (when not "")
// resolved inside it; false when it is not one or cannot be read.
bool read_file(const std::string &root, const std::string &path, std::string &text);
bool file_exists(const std::string &path);

// A text with its lines and its walk, made once per version.
struct source_text {
	std::string path;
	std::string text;
	std::unique_ptr<line_index> lines;
	std::unique_ptr<text_walk> walked;

	source_text(std::string p, std::string t) : path(std::move(p)), text(std::move(t)) {
		lines = std::make_unique<line_index>(text);
	}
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
	std::string uri;
	int64_t version = 0;
	std::shared_ptr<source_text> source;
};

// What the client is shown of a diagnostic: two that show the same are
// published once.
struct shown_diagnostic {
	unsigned line = 0, column = 0; // 0 when the message names no file
	int level = LEVEL_ERROR;
	std::string_view message; // without its trailing line feeds
	std::string_view code;    // "" when the message has none
	bool operator==(const shown_diagnostic &) const = default;
};

inline shown_diagnostic as_shown(const diagnostic &d) {
	shown_diagnostic s;
	if (d.has_file) {
		s.line = d.line;
		s.column = d.column;
	}
	s.level = d.level;
	s.message = without_trailing_line_feeds(d.message);
	s.code = d.code;
	return s;
}

class server {
      public:
	int run();

      private:
	// ---- messages ----
	void handle(json m, const std::set<std::string> &cancelled);
	// One row a method (methods.cc): what it takes and what handles it.
	struct method_row {
		std::string_view name;
		// When it is taken: INITIALIZE only first, RUNNING between
		// initialize and shutdown, ALWAYS (exit) whenever it comes.
		enum phase_kind { INITIALIZE, RUNNING, ALWAYS } phase;
		// False: the method takes no parameters; "params" absent, null or
		// whatever it holds is ignored.
		bool has_params;
		json (*answer)(server &s, const json &params); // a request's; else null
		void (*apply)(server &s, const json &params);  // a notification's
	};
	static const method_row method_rows[];
	static const method_row *find_method(std::string_view name);
	void dispatch(const json *id, const std::string &method, const json &params);
	void respond(const json &id, json result);
	void respond_error(const json &id, int code, const std::string &message);
	void notify(const std::string &method, json params);
	void send(const json &message);

	// ---- documents ----
	json initialize(const initialize_params &params);
	void did_open(const open_params &params);
	void did_change(const change_params &params);
	void did_save(const save_params &params);
	void did_close(const text_document_id &document);
	open_document *document(const std::string &path);
	std::shared_ptr<source_text> source_of(const std::string &path);
	void touch(const std::string &path);
	bool read_disk(const std::string &path, std::string &text) const;

	// ---- checks ----
	void run_checks();
	void check(const std::string &main, bool full);
	void publish(const std::string &path, const std::vector<const diagnostic *> &diagnostics);
	static int read_hook(void *closure, const char *path, const char **textp, size_t *lengthp);
	std::string declared_main() const;
	std::string main_of(const std::string &path) const;
	std::vector<std::string> scope_of(const std::string &path);

	// ---- features ----
	json completion(const document_position &at);
	json hover(const document_position &at);
	json definition(const document_position &at);
	json references(const reference_params &params);
	json document_symbols(const text_document_id &document);
	struct request_target {
		std::shared_ptr<source_text> source;
		int token = -1;
		bool has_occurrence = false;
		name_use occurrence{};
	};
	request_target target_at(const document_position &at);
	struct found_use {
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
			return lexical_path(stage_ + name, "/");
		return lexical_path(name, root_);
	}
	int debounce_ms_ = DEBOUNCE_MS;
	std::map<std::string, open_document> documents_; // by path
	std::set<std::string> dirty_;                    // paths edited since the last checks
	steady::time_point first_dirty_{}, last_dirty_{};
	// What each configuration read at its last check, and the files its
	// diagnostics were published for.
	std::map<std::string, std::set<std::string>> files_of_;
	std::map<std::string, std::set<std::string>> published_of_;
	std::map<std::string, size_t> shown_; // how many were last published, by path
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

} // namespace checkconf::lsp
