// Reading, parsing and checking one configuration, the same for every caller
// (pipeline.h): the parse always recovers what it can, the check runs on
// whatever parsed, the zone files are checked after it, and the messages are
// collected, each distinct one once.
#include "pipeline.h"

#include <cstdlib>
#include <new>
#include <set>

#include "hash_positions.h"
#include "workers.h"

namespace checkconf {

// Receives every record of the log context while parsing and checking one
// file. Identical messages (same file, line, column, level and text) are kept
// once, with their number: the library reports an access list once for each
// place that uses it.
struct message_collector {
	file_report *report = nullptr;
	message_phase phase = message_phase::PARSE;
	bool out_of_memory = false;
	hash_positions seen; // the distinct messages, as positions in diagnostics
};

namespace {

// The file of a message in the report is interned: the same name, the same
// view.
bool same_message(const diagnostic &a, const diagnostic &b) {
	return a.line == b.line && a.column == b.column && a.level == b.level &&
	       a.has_file == b.has_file && (!a.has_file || a.file.data() == b.file.data()) &&
	       a.message == b.message;
}

// Adds 'd' to the report, its texts copied into the report's, or counts it
// when an identical one is there.
void add_diagnostic(message_collector &collector, diagnostic d) {
	file_report &report = *collector.report;
	std::deque<diagnostic> &list = report.diagnostics;
	d.file = report.texts.intern(d.file);
	size_t hash = std::hash<std::string_view>()(d.message);
	hash = hash_mix(hash, d.has_file ? reinterpret_cast<uintptr_t>(d.file.data()) : 1);
	hash = hash_mix(hash, d.line);
	hash = hash_mix(hash, d.column);
	hash = hash_mix(hash, static_cast<size_t>(d.level));
	size_t at = collector.seen.find_or_add(hash, list.size(),
	                                       [&](size_t i) { return same_message(list[i], d); });
	if (at != list.size()) {
		++list[at].count;
		return;
	}
	d.read_from = report.texts.intern(d.read_from);
	d.message = report.texts.copy(d.message);
	d.code = report.texts.intern(d.code);
	list.push_back(d);
}

// The record's texts live only for the call: add_diagnostic copies them.
void collect(void *arg, const oru_logrecord *record) {
	auto *collector = static_cast<message_collector *>(arg);
	try {
		diagnostic d;
		d.has_file = record->file != nullptr;
		if (d.has_file) d.file = record->file;
		d.line = record->line;
		d.column = record->column;
		d.level = record->level;
		if (record->text != nullptr) d.message = record->text;
		d.phase = collector->phase;
		d.code = record->code != nullptr ? record->code : CODE_UNCLASSIFIED;
		add_diagnostic(*collector, d);
	} catch (const std::bad_alloc &) {
		collector->out_of_memory = true; // the record is lost; the run fails below
	}
}

// The parser's message for a top file it cannot open or read names no file
// and no line; give it the file as given, so every format points at it. Only
// when no message of the parse has a file or a line: once the parser has read
// the file, all its messages carry one.
void name_unopened_file(file_report &report, size_t first, const std::string &file) {
	auto begin = report.diagnostics.begin() + static_cast<std::ptrdiff_t>(first);
	for (auto d = begin; d != report.diagnostics.end(); ++d)
		if (d->has_file || d->line != 0) return;
	for (auto d = begin; d != report.diagnostics.end(); ++d) {
		d->has_file = true;
		d->file = report.texts.intern(file);
	}
}

// Checks the zone files of the tree on the worker pool, each with its own
// contexts and messages, and adds the messages after the configuration's,
// zone by zone in the order of the configuration, so that the output is the
// same for any number of threads.
void check_zone_files(const pipeline_input &in, const cfg_obj *tree, checked_file &checked) try {
	// The configuration's directory: where the zone files are found when
	// the options give no directory.
	std::vector<zone_source> all = zone_sources(tree, directory_of(in.name));
	std::vector<const zone_source *> zones;
	for (const zone_source &zone : all) {
		checked.zone_paths.push_back(zone.path);
		if (!in.zone_wanted || in.zone_wanted(zone)) zones.push_back(&zone);
	}
	std::vector<zone_outcome> outcomes(zones.size());
	unsigned threads = in.jobs != 0 ? in.jobs : available_processors();
	run_tasks(zones.size(), threads, [&](size_t i) {
		try {
			outcomes[i] = check_zone_source(*zones[i], in.read_zone);
		} catch (const std::bad_alloc &) {
			outcomes[i].out_of_memory = true;
			outcomes[i].result = RESULT_NOMEMORY;
		}
	});
	file_report &report = checked.report;
	std::set<std::string> listed;
	for (size_t i = 0; i < outcomes.size(); ++i) {
		zone_outcome &outcome = outcomes[i];
		if (outcome.out_of_memory) checked.collector->out_of_memory = true;
		if (outcome.result != RESULT_SUCCESS && report.result == RESULT_SUCCESS)
			report.result = outcome.result;
		for (const diagnostic &d : outcome.diagnostics)
			add_diagnostic(*checked.collector, d);
		// The zone's own file is the first; the others are its $INCLUDEs,
		// named as written, read from the zone's directory.
		for (size_t f = 1; f < outcome.files.size(); ++f)
			checked.zone_paths.push_back(
			    joined_path(zones[i]->directory, outcome.files[f]));
		for (std::string &name : outcome.files)
			if (listed.insert(name).second)
				checked.zone_files.push_back(std::move(name));
	}
} catch (const std::bad_alloc &) {
	// Messages are lost: the run says so and fails.
	checked.collector->out_of_memory = true;
	if (checked.report.result == RESULT_SUCCESS) checked.report.result = RESULT_NOMEMORY;
}

// The parser's tasks, run on the worker pool.
void run_parse_tasks(void *closure, unsigned int count, cfg_taskfn task, void *arg) {
	unsigned threads = *static_cast<const unsigned *>(closure);
	run_tasks(count, threads, [task, arg](size_t i) { task(arg, static_cast<unsigned>(i)); });
}

// The least bytes of a piece of the text parsed on a thread of its own:
// TOLM9_CHECKCONF_PIECE_BYTES, for the tests, which cut short
// configurations after every statement; else the parser's measure.
size_t piece_bytes() {
	const char *given = std::getenv("TOLM9_CHECKCONF_PIECE_BYTES");
	if (given == nullptr || *given == '\0') return 0;
	char *end = nullptr;
	unsigned long long bytes = std::strtoull(given, &end, 10);
	return *end == '\0' ? static_cast<size_t>(bytes) : 0;
}

} // namespace

void add_command_error(file_report &report, const std::string &file, const char *code,
                       const std::string &message) {
	diagnostic d;
	d.has_file = true;
	d.file = report.texts.intern(file);
	d.message = report.texts.copy(message);
	d.code = code;
	report.diagnostics.push_back(d);
}

void finish_report(checked_file &checked, bool strict) {
	file_report &report = checked.report;
	report.error_count = report.warning_count = 0;
	for (const diagnostic &d : report.diagnostics)
		++(is_error(d.level) ? report.error_count : report.warning_count);
	report.valid = checked.clean && !(strict && report.warning_count > 0);
}

checked_file::checked_file() = default;

checked_file::~checked_file() {
	cfg_obj_destroy(&tree);
	if (lctx != nullptr) oru_log_destroy(&lctx);
	if (mctx != nullptr) oru_mem_destroy(&mctx);
}

bool run_pipeline(const pipeline_input &in, checked_file &checked) {
	file_report &report = checked.report;
	report.file = in.name;
	oru_mem *mctx = nullptr;
	oru_log *lctx = nullptr;
	oru_result r = oru_mem_create(&mctx);
	if (r == RESULT_SUCCESS) r = oru_log_create(mctx, &lctx);
	if (r != RESULT_SUCCESS) {
		std::fprintf(stderr, "%s: cannot start: %s\n", PROGRAM_NAME, oru_result_totext(r));
		if (mctx != nullptr) oru_mem_destroy(&mctx);
		return false;
	}
	checked.mctx = mctx;
	checked.lctx = lctx;
	checked.collector = std::make_unique<message_collector>();
	checked.collector->report = &report;
	message_collector &collector = *checked.collector;
	oru_log_setsink(lctx, collect, &collector);

	cfg_obj *&tree = checked.tree;
	cfg_parseopts parseopts{in.root.empty() ? nullptr : in.root.c_str(),
	                        CFG_PARSE_PARTIAL | in.parse_flags};
	size_t first = report.diagnostics.size();
	// A long configuration is parsed in pieces on the -j threads; the tree
	// and the messages are those of the parse on one.
	unsigned threads = in.jobs != 0 ? in.jobs : available_processors();
	cfg_tasks tasks{run_parse_tasks, &threads, threads, piece_bytes()};
	if (in.text != nullptr) {
		report.result =
		    cfg_parse_buffer_tasks(in.text->data(), in.text->size(), in.name.c_str(),
		                           &parseopts, &tasks, lctx, mctx, &tree);
	} else {
		report.result = cfg_parse_file_tasks(in.name.c_str(), &parseopts, in.reader,
		                                     in.reader_closure, &tasks, lctx, mctx, &tree);
		if (report.result != RESULT_SUCCESS) name_unopened_file(report, first, in.name);
	}
	report.parsed = report.result == RESULT_SUCCESS && tree != nullptr;
	if (!report.parsed && report.result == RESULT_SUCCESS) report.result = RESULT_FAILURE;
	// A failure always comes with a message saying what failed.
	if (!report.parsed && report.diagnostics.empty())
		add_command_error(report, report.file, CODE_NOT_PARSED,
		                  std::string("cannot be parsed: ") +
		                      oru_result_totext(report.result));
	if (tree != nullptr && in.check) {
		// What parsed despite errors is checked too, and its zones: its
		// messages are shown, while the result stays that of the parse.
		oru_result parse_result = report.result;
		collector.phase = message_phase::CHECK;
		oru_result checked_result = tolm9_check_morvaconf(tree, lctx, mctx);
		report.result = report.parsed ? checked_result : parse_result;
		// Zone files are checked whatever the configuration's check found:
		// a run shows every problem it can.
		if (in.zones) {
			check_zone_files(in, tree, checked);
			if (!report.parsed) report.result = parse_result;
		}
	}
	// A tree given despite errors is not kept: nothing prints or compares it.
	if (!report.parsed) cfg_obj_destroy(&tree);
	checked.clean =
	    report.parsed && report.result == RESULT_SUCCESS && !collector.out_of_memory;
	checked.out_of_memory = collector.out_of_memory;
	finish_report(checked, in.strict);
	return true;
}

} // namespace checkconf
