// --format=sarif: one SARIF 2.1.0 log for code-scanning services. One run;
// each diagnostic is a result with a rule (parse or check, error or warning),
// a level, its text and one physical location. Services require a location
// with a line of at least 1, so a message without one points at line 1 of the
// configuration named on the command line.
#include "checkconf.h"

#ifndef TOLM9_INFORMATION_URI
#define TOLM9_INFORMATION_URI "https://tolm9.example.org/"
#endif

namespace checkconf {
namespace {

struct Rule {
	const char *id;
	const char *name;
	const char *description;
	Phase phase;
	bool error;
};
// Results refer to these by index, so the order is part of the output.
constexpr Rule kRules[] = {
    {"parse-error", "ParseError", "The configuration cannot be read or parsed", Phase::parse, true},
    {"parse-warning", "ParseWarning", "The configuration parses but a clause has no effect",
     Phase::parse, false},
    {"check-error", "CheckError", "The configuration is not usable", Phase::check, true},
    {"check-warning", "CheckWarning", "The configuration is usable but questionable", Phase::check,
     false},
};

size_t rule_index(const Diagnostic &d) {
	for (size_t i = 0; i < std::size(kRules); ++i)
		if (kRules[i].phase == d.phase && kRules[i].error == is_error(d.level)) return i;
	return 0;
}

// A file name as a URI reference: relative names stay relative (to the
// directory the command ran in, which services take as the repository root),
// absolute ones become file: URIs; everything but unreserved characters and
// '/' is percent-encoded.
std::string file_uri(std::string_view path) {
	static constexpr char kHex[] = "0123456789ABCDEF";
	std::string uri = path.starts_with('/') ? "file://" : "";
	for (unsigned char c : path) {
		bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
		             (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
		             c == '~' || c == '/';
		if (plain) {
			uri += static_cast<char>(c);
		} else {
			uri += '%';
			uri += kHex[c >> 4];
			uri += kHex[c & 0xF];
		}
	}
	return uri;
}

void append_rules(std::string &out) {
	const char *separator = "\n";
	for (const Rule &rule : kRules) {
		out += separator;
		separator = ",\n";
		out += "            {\"id\": \"";
		out += rule.id;
		out += "\", \"name\": \"";
		out += rule.name;
		out += "\", \"shortDescription\": {\"text\": ";
		append_json_string(out, rule.description);
		out += "}, \"defaultConfiguration\": {\"level\": \"";
		out += rule.error ? "error" : "warning";
		out += "\"}}";
	}
	out += "\n";
}

void append_result(std::string &out, const Report &report, const Diagnostic &d) {
	size_t index = rule_index(d);
	out += "        {\n          \"ruleId\": \"";
	out += kRules[index].id;
	out += "\",\n          \"ruleIndex\": ";
	out += std::to_string(index);
	out += ",\n          \"level\": \"";
	out += level_word(d.level);
	out += "\",\n          \"message\": {\"text\": ";
	append_json_string(out, without_trailing_line_feeds(d.message));
	out += "},\n          \"locations\": [{\"physicalLocation\": {\"artifactLocation\": "
	       "{\"uri\": ";
	append_json_string(out, file_uri(d.has_file ? d.file : report.file));
	out += "}, \"region\": {\"startLine\": ";
	out += std::to_string(d.line != 0 ? d.line : 1);
	if (d.column != 0) {
		out += ", \"startColumn\": ";
		out += std::to_string(d.column);
	}
	out += "}}}]\n        }";
}

} // namespace

void write_sarif(const Output &output, std::string &out) {
	out += "{\n  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n"
	       "  \"version\": \"2.1.0\",\n"
	       "  \"runs\": [\n    {\n      \"tool\": {\n        \"driver\": {\n"
	       "          \"name\": \"tolm9-checkconf\",\n          \"version\": ";
	append_json_string(out, tolm9_version);
	out += ",\n          \"semanticVersion\": ";
	append_json_string(out, tolm9_version);
	out += ",\n          \"informationUri\": ";
	append_json_string(out, TOLM9_INFORMATION_URI);
	out += ",\n          \"rules\": [";
	append_rules(out);
	out += "          ]\n        }\n      },\n      \"results\": [";
	const char *separator = "\n";
	for (const Report &report : output.reports)
		for (const Diagnostic &d : report.diagnostics) {
			out += separator;
			separator = ",\n";
			append_result(out, report, d);
		}
	out += *separator == ',' ? "\n      ]\n" : "]\n";
	out += "    }\n  ]\n}\n";
}

} // namespace checkconf
