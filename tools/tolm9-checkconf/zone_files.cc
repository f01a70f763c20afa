// -z: which zone files a configuration makes the server load from text, and
// the check of one of them through the library, in memory and log contexts
// of its own so that zones can be checked on several threads at once.
#include "zone_files.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <set>

#include <oru/ascii.h>

namespace checkconf {
namespace {

// Room for any printed name, and for any class mnemonic.
constexpr size_t NAME_SIZE = 1100;
constexpr size_t CLASS_SIZE = 32;
constexpr const char *DEFAULT_CLASS = "IN";

// Null stands for a null map, an absent clause and a value that is not a string alike, so callers
// can chain fallbacks on it. The text belongs to the configuration tree.
const char *string_clause(const cfg_obj *map, const char *name) {
	const cfg_obj *value = nullptr;
	if (map == nullptr || cfg_map_get(map, name, &value) != RESULT_SUCCESS ||
	    !cfg_obj_isstring(value))
		return nullptr;
	return cfg_obj_asstring(value);
}

// State carried through the whole walk: 'directory' and 'options_format' must be set before the
// first add_zones, which reads both, while 'seen' and 'out' grow from one scope to the next.
struct zone_walk {
	std::string directory;
	const char *options_format = nullptr; // masterfile-format of the options
	std::set<std::string> seen;           // path '\0' origin, lower case
	std::vector<zone_source> out;
};

// Appends the zones of one scope, the top level or one view, in the order they are written.
// 'view_format' may be null, but 'view_class' may not: it becomes the class of a zone that states
// none.
void add_zones(zone_walk &walk, const cfg_obj *scope, const char *view_format,
               const char *view_class) {
	const cfg_obj *zones = nullptr;
	if (cfg_map_get(scope, "zone", &zones) != RESULT_SUCCESS) return;
	for (const cfg_listelt *e = cfg_list_first(zones); e != nullptr; e = cfg_list_next(e)) {
		const cfg_obj *zone = cfg_listelt_value(e);
		const cfg_obj *options = cfg_tuple_get(zone, "options");
		const char *type = string_clause(options, "type");
		const cfg_obj *file = nullptr;
		if (type == nullptr || options == nullptr ||
		    cfg_map_get(options, "file", &file) != RESULT_SUCCESS ||
		    !cfg_obj_isstring(file))
			continue;
		// A master or hint zone needs its file. That of a slave or stub may not exist yet, so it
		// is listed with 'required' false and check_zone_source skips it when it is missing.
		bool loads = oru_ascii_is_word(type, "master") || oru_ascii_is_word(type, "hint");
		bool saved_copy =
		    oru_ascii_is_word(type, "slave") || oru_ascii_is_word(type, "stub");
		if (!loads && !saved_copy) continue;
		// The innermost setting wins: the zone's, then the view's, then that of the options. With
		// none set the file counts as text; one in another format is left out.
		const char *format = string_clause(options, "masterfile-format");
		if (format == nullptr) format = view_format;
		if (format == nullptr) format = walk.options_format;
		if (format != nullptr && !oru_ascii_is_word(format, "text")) continue;

		zone_source source;
		char name[NAME_SIZE], cls[CLASS_SIZE];
		cfg_zone_name(zone, name, sizeof name);
		source.origin = name;
		source.rdclass = cfg_statement_class(zone, cls, sizeof cls) ? cls : view_class;
		source.file = cfg_obj_asstring(file);
		source.directory = walk.directory;
		source.path = joined_path(walk.directory, source.file);
		source.required = loads;
		const char *clause_file = cfg_obj_file(file);
		source.clause_file = clause_file != nullptr ? clause_file : "";
		source.clause_line = cfg_obj_line(file);
		source.clause_column = cfg_obj_column(file);
		// The NUL cannot occur in a path, so path and origin cannot run together: "db/a" with
		// "Example.COM" and "db/a" with "example.com" give one key. The class is not part of it,
		// so a zone repeated in a second view with the same file is listed once, as first met.
		std::string key = source.path + '\0';
		for (char c : source.origin)
			key += static_cast<char>(oru_ascii_lower(static_cast<unsigned char>(c)));
		if (walk.seen.insert(std::move(key)).second) walk.out.push_back(std::move(source));
	}
}

// What the log context of one zone's check hands on: every record, with the
// file it was read from when that is not the name it carries.
struct zone_sink {
	zone_outcome *outcome;
	const std::map<std::string, std::string> *read_from; // name -> path
};

// Runs inside the library's call, so running out of memory is noted in the outcome instead of
// being thrown through the library. Texts are interned or copied into the outcome, which outlives
// the record.
void collect_zone_record(void *arg, const oru_logrecord *record) {
	auto *sink = static_cast<zone_sink *>(arg);
	zone_outcome &outcome = *sink->outcome;
	try {
		diagnostic d;
		d.has_file = record->file != nullptr;
		if (d.has_file) {
			d.file = outcome.texts.intern(record->file);
			auto found = sink->read_from->find(record->file);
			// For a file "a.db" read from "/var/zones/a.db" the message keeps the short name and
			// 'read_from' gets the path; when both are equal 'read_from' stays empty.
			if (found != sink->read_from->end() && found->second != d.file)
				d.read_from = outcome.texts.intern(found->second);
		}
		d.line = record->line;
		d.column = record->column;
		d.level = record->level;
		if (record->text != nullptr) d.message = outcome.texts.copy(record->text);
		d.phase = message_phase::ZONE;
		d.in_zone_file = d.has_file;
		d.code = outcome.texts.intern(record->code != nullptr ? record->code
		                                                      : CODE_UNCLASSIFIED);
		outcome.diagnostics.push_back(d);
	} catch (const std::bad_alloc &) {
		outcome.out_of_memory = true;
	}
}

// The reader the library calls for $INCLUDE: relative names are taken
// against the zone's directory, as the zone's own file is. The texts stay
// until the check returns.
struct include_reader {
	const zone_source *zone;
	const zone_reader *read;
	std::deque<std::string> texts;
	std::map<std::string, std::string> *read_from;
	std::vector<std::string> *files;
};

// Returns 0 or an errno value. A file enters 'read_from' and 'files' only once it has been read,
// so a failed $INCLUDE is not listed among the zone's files.
int read_include(void *closure, const char *name, const char **textp, size_t *lengthp) {
	auto *reader = static_cast<include_reader *>(closure);
	try {
		std::string path = joined_path(reader->zone->directory, name);
		std::string text;
		int error = (*reader->read)(path, text);
		// NOT_REGULAR_FILE is the reader's own code, not an errno value, so it is translated for
		// the library.
		if (error == NOT_REGULAR_FILE) return EINVAL;
		if (error != 0) return error;
		(*reader->read_from)[name] = path;
		reader->files->emplace_back(name);
		// A deque leaves its elements in place as it grows, so pointers given out for earlier
		// includes stay valid. In a vector a short string's bytes would move with it.
		reader->texts.push_back(std::move(text));
		*textp = reader->texts.back().data();
		*lengthp = reader->texts.back().size();
		return 0;
	} catch (const std::bad_alloc &) {
		return ENOMEM;
	}
}

} // namespace

// An empty base means the current directory and leaves the name as it is. "/etc/morva" and "a.db"
// give "/etc/morva/a.db", with no second slash if the base already ends in one.
std::string joined_path(const std::string &base, const std::string &name) {
	if (base.empty() || name.starts_with('/')) return name;
	return base.ends_with('/') ? base + name : base + '/' + name;
}

// "/etc/morva.conf" gives "/etc", "/morva.conf" gives "/", and a bare "morva.conf" gives "", which
// joined_path takes as no base.
std::string directory_of(const std::string &file) {
	size_t slash = file.rfind('/');
	if (slash == std::string::npos) return "";
	return slash == 0 ? "/" : file.substr(0, slash);
}

std::vector<zone_source> zone_sources(const cfg_obj *config, const std::string &config_directory) {
	zone_walk walk;
	walk.directory = config_directory;
	const cfg_obj *options = nullptr;
	if (cfg_map_get(config, "options", &options) == RESULT_SUCCESS) {
		// A relative directory is taken against the configuration's own: "zones" in a file of
		// "/etc/morva" gives "/etc/morva/zones".
		if (const char *directory = string_clause(options, "directory"))
			walk.directory = joined_path(config_directory, directory);
		walk.options_format = string_clause(options, "masterfile-format");
	} else {
		options = nullptr;
	}
	// Top-level zones go first, so where a view repeats one with the same file, the top-level
	// entry is the one kept.
	add_zones(walk, config, nullptr, DEFAULT_CLASS);
	const cfg_obj *views = nullptr;
	if (cfg_map_get(config, "view", &views) == RESULT_SUCCESS) {
		for (const cfg_listelt *e = cfg_list_first(views); e != nullptr;
		     e = cfg_list_next(e)) {
			const cfg_obj *view = cfg_listelt_value(e);
			const cfg_obj *view_options = cfg_tuple_get(view, "options");
			if (view_options == nullptr) continue;
			char cls[CLASS_SIZE];
			// Held as a string because add_zones takes a bare pointer, which must stay valid for
			// the whole call.
			std::string view_class =
			    cfg_statement_class(view, cls, sizeof cls) ? cls : DEFAULT_CLASS;
			add_zones(walk, view_options,
			          string_clause(view_options, "masterfile-format"),
			          view_class.c_str());
		}
	}
	// A member of a local is not moved implicitly on return; without std::move the list would be
	// copied.
	return std::move(walk.out);
}

// Runs on several threads at once, so everything it writes is local to the call; 'read' is shared
// between them and must bear concurrent calls.
zone_outcome check_zone_source(const zone_source &zone, const zone_reader &read) {
	zone_outcome outcome;
	try {
		std::string text;
		int error = read(zone.path, text);
		// Only a missing file is excused; a saved copy that exists but cannot be read is reported
		// below like any other.
		if (error == ENOENT && !zone.required) {
			outcome.skipped = true;
			return outcome;
		}
		if (error != 0) {
			diagnostic d;
			// The message points at the file clause in the configuration, since there is no zone
			// text to point into.
			d.has_file = !zone.clause_file.empty();
			d.file = outcome.texts.intern(zone.clause_file);
			d.line = zone.clause_line;
			d.column = zone.clause_column;
			d.phase = message_phase::ZONE;
			d.code = CODE_ZONE_UNREADABLE;
			// Formatted at its full length: a file name may be long.
			// strerror_r: zones are checked on several threads at once.
			char buffer[256];
			const char *reason = error == NOT_REGULAR_FILE
			                         ? "not a regular file"
			                         : strerror_r(error, buffer, sizeof buffer);
			int length = std::snprintf(nullptr, 0, ZONE_UNREADABLE_FORMAT,
			                           zone.origin.c_str(), zone.file.c_str(), reason);
			if (length > 0) {
				// One byte more than the length, for the NUL that snprintf writes; the resize
				// below drops it again.
				std::string message(static_cast<size_t>(length) + 1, '\0');
				std::snprintf(message.data(), message.size(),
				              ZONE_UNREADABLE_FORMAT, zone.origin.c_str(),
				              zone.file.c_str(), reason);
				message.resize(static_cast<size_t>(length));
				d.message = outcome.texts.copy(message);
			}
			outcome.diagnostics.push_back(d);
			outcome.result = RESULT_FAILURE;
			return outcome;
		}
		// The zone's own file must be the first entry: run_pipeline's zone step takes those from
		// index 1 on as includes.
		outcome.files.push_back(zone.file);
		std::map<std::string, std::string> read_from{{zone.file, zone.path}};
		zone_sink sink{&outcome, &read_from};
		include_reader reader{&zone, &read, {}, &read_from, &outcome.files};

		oru_mem *mctx = nullptr;
		oru_log *lctx = nullptr;
		oru_result r = oru_mem_create(&mctx);
		if (r == RESULT_SUCCESS) r = oru_log_create(mctx, &lctx);
		if (r != RESULT_SUCCESS) {
			if (mctx != nullptr) oru_mem_destroy(&mctx);
			outcome.out_of_memory = true;
			outcome.result = r;
			return outcome;
		}
		oru_log_setsink(lctx, collect_zone_record, &sink);
		outcome.result = tolm9_check_zonefile(text.data(), text.size(), zone.file.c_str(),
		                                      zone.origin.c_str(), zone.rdclass.c_str(),
		                                      read_include, &reader, lctx, mctx);
		// The log context was made from the memory context, so it goes first.
		oru_log_destroy(&lctx);
		oru_mem_destroy(&mctx);
	} catch (const std::bad_alloc &) {
		outcome.out_of_memory = true;
		if (outcome.result == RESULT_SUCCESS) outcome.result = RESULT_NOMEMORY;
	}
	return outcome;
}

} // namespace checkconf
