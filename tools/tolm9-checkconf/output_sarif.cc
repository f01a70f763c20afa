// --format=sarif: one SARIF 2.1.0 log for code-scanning services. One run;
// each diagnostic is a result with a rule (its code, described by the code's
// format), a level, its text and one physical location. Services require a location
// with a line of at least 1, so a message without one points at line 1 of the
// configuration named on the command line.
#include <unordered_map>

#include "checkconf.h"

#ifndef TOLM9_INFORMATION_URI
#define TOLM9_INFORMATION_URI "https://tolm9.example.org/"
#endif

namespace checkconf {
namespace {

// The rules of a log: one per code that occurs (with the level of its first
// occurrence), in the order they occur. Results refer to them by index.
struct sarif_rule {
	std::string id;
	int level;
};

struct sarif_rules {
	std::vector<sarif_rule> rows;
	std::unordered_map<std::string_view, size_t> index; // by code, viewed in the reports
};

// The rules come before the results in the log, so they are gathered in a
// pass of their own and the results are then written as they are made.
sarif_rules gather_rules(const writer_input &output) {
	sarif_rules rules;
	for (const file_report &report : output.reports)
		for (const diagnostic &d : report.diagnostics)
			if (rules.index.try_emplace(d.code, rules.rows.size()).second)
				rules.rows.push_back(sarif_rule{std::string(d.code), d.level});
	return rules;
}

// "zone-missing-file" -> "ZoneMissingFile", the rule's name.
std::string rule_name(std::string_view code) {
	std::string name;
	bool upper = true;
	for (char c : code) {
		if (c == '-') {
			upper = true;
			continue;
		}
		name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
		upper = false;
	}
	return name;
}

// A file name as a URI reference: relative names stay relative (to the
// directory the command ran in, which services take as the repository root),
// absolute ones become file: URIs; everything but unreserved characters and
// '/' is percent-encoded.
std::string file_uri(std::string_view path) {
	return path.starts_with('/') ? uri_of_path(path) : uri_encoded_path(path);
}

void append_rules(std::string &out, const std::vector<sarif_rule> &rules) {
	const char *separator = "\n";
	for (const sarif_rule &rule : rules) {
		out += separator;
		separator = ",\n";
		out += "            {\"id\": ";
		append_json_string(out, rule.id);
		out += ", \"name\": ";
		append_json_string(out, rule_name(rule.id));
		out += ", \"shortDescription\": {\"text\": ";
		const char *format = format_of_code(rule.id, rule.level);
		append_json_string(out,
		                   without_trailing_line_feeds(
		                       format != nullptr ? format : "a message without a code"));
		out += "}, \"defaultConfiguration\": {\"level\": \"";
		out += level_word(rule.level);
		out += "\"}}";
	}
	out += "\n";
}

void append_result(std::string &out, const writer_input &output, const file_report &report,
                   const diagnostic &d, size_t index) {
	const run_options &options = output.options;
	out += "        {\n          \"ruleId\": ";
	append_json_string(out, d.code);
	out += ",\n          \"ruleIndex\": ";
	out += std::to_string(index);
	out += ",\n          \"level\": \"";
	out += level_word(d.level);
	out += "\",\n          \"message\": {\"text\": ";
	append_json_string(out, without_trailing_line_feeds(d.message));
	out += "},\n          \"locations\": [{\"physicalLocation\": {\"artifactLocation\": "
	       "{\"uri\": ";
	append_json_string(out, file_uri(machine_path(options, report, d)));
	out += "}, \"region\": {\"startLine\": ";
	out += std::to_string(d.line != 0 ? d.line : 1);
	if (d.column != 0) {
		out += ", \"startColumn\": ";
		out += std::to_string(output.sources.character_column(source_name(d), d.line,
		                                                      d.column, d.in_zone_file));
	}
	out += "}}}]\n        }";
}

} // namespace

void write_sarif(const writer_input &output, std::string &out) {
	out += "{\n  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n"
	       "  \"version\": \"2.1.0\",\n"
	       "  \"runs\": [\n    {\n      \"tool\": {\n        \"driver\": {\n"
	       "          \"name\": \"tolm9-checkconf\",\n          \"version\": ";
	append_json_string(out, tolm9_version);
	out += ",\n          \"semanticVersion\": ";
	append_json_string(out, tolm9_version);
	out += ",\n          \"informationUri\": ";
	append_json_string(out, TOLM9_INFORMATION_URI);
	sarif_rules rules = gather_rules(output);
	out += ",\n          \"rules\": [";
	append_rules(out, rules.rows);
	out += rules.rows.empty() ? "]\n        }\n      },\n      \"results\": ["
	                          : "          ]\n        }\n      },\n      \"results\": [";
	const char *separator = "\n";
	for (const file_report &report : output.reports)
		for (const diagnostic &d : report.diagnostics) {
			out += separator;
			separator = ",\n";
			append_result(out, output, report, d, rules.index.find(d.code)->second);
			drain_output(output, out);
		}
	out += *separator == ',' ? "\n      ],\n" : "],\n";
	out += "      \"columnKind\": \"unicodeCodePoints\"\n    }\n  ]\n}\n";
}

} // namespace checkconf
