// --format=json: one document on standard output with the outcome of the run
// and every diagnostic in emission order. Scripts read it, so its shape is
// fixed: the members always come in this order, "column" only when known.
#include "checkconf.h"

namespace checkconf {

namespace {

void write_report(const Report &report, std::string &out) {
	out += "{\n  \"version\": ";
	append_json_string(out, tolm9_version);
	out += ",\n  \"file\": ";
	append_json_string(out, report.file);
	out += ",\n  \"parsed\": ";
	out += report.parsed ? "true" : "false";
	out += ",\n  \"result\": ";
	out += std::to_string(report.result);
	out += ",\n  \"result_text\": ";
	append_json_string(out, oru_result_totext(report.result));
	out += ",\n  \"diagnostics\": [";
	const char *separator = "\n    ";
	for (const Diagnostic &d : report.diagnostics) {
		out += separator;
		separator = ",\n    ";
		out += "{\"file\": ";
		if (d.has_file)
			append_json_string(out, d.file);
		else
			out += "null";
		out += ", \"line\": ";
		out += std::to_string(d.line);
		if (d.column != 0) {
			out += ", \"column\": ";
			out += std::to_string(d.column);
		}
		out += ", \"level\": \"";
		out += level_word(d.level);
		out += "\", \"message\": ";
		append_json_string(out, d.message);
		out += '}';
	}
	out += report.diagnostics.empty() ? "]\n}\n" : "\n  ]\n}\n";
}

} // namespace

void write_json(const Output &output, std::string &out) {
	for (const Report &report : output.reports)
		write_report(report, out);
}

} // namespace checkconf
