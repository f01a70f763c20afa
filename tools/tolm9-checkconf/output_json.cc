// --format=json: one document on standard output with the outcome of the run
// and every diagnostic in emission order. Scripts read it, so its shape is
// fixed (share/tolm9/checkconf.schema.json describes it): the members always
// come in this order, "column" only when known, "count" only above 1. With
// several FILEs the document holds one such document per file in "results".
#include "checkconf.h"

namespace checkconf {
namespace {

constexpr const char *FORMAT_VERSION = "1.0";

void append_diagnostic(std::string &out, const diagnostic &d) {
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
	out += "\", \"code\": ";
	append_json_string(out, d.code);
	out += ", \"message\": ";
	append_json_string(out, d.message);
	if (d.count > 1) {
		out += ", \"count\": ";
		out += std::to_string(d.count);
	}
	out += '}';
}

// One file's document, each line after the first indented by 'indent'.
void append_report(const writer_input &output, std::string &out, const file_report &report,
                   const std::string &indent) {
	std::string in = "\n" + indent + "  ";
	out += "{" + in + "\"format_version\": \"";
	out += FORMAT_VERSION;
	out += "\"," + in + "\"version\": ";
	append_json_string(out, tolm9_version);
	out += "," + in + "\"file\": ";
	append_json_string(out, report.file);
	out += "," + in + "\"parsed\": ";
	out += report.parsed ? "true" : "false";
	out += "," + in + "\"valid\": ";
	out += report.valid ? "true" : "false";
	out += "," + in + "\"result\": ";
	out += std::to_string(report.result);
	out += "," + in + "\"result_text\": ";
	append_json_string(out, oru_result_totext(report.result));
	out += "," + in + "\"error_count\": ";
	out += std::to_string(report.error_count);
	out += "," + in + "\"warning_count\": ";
	out += std::to_string(report.warning_count);
	out += "," + in + "\"diagnostics\": [";
	std::string separator = in + "  ";
	for (const diagnostic &d : report.diagnostics) {
		out += separator;
		separator = "," + in + "  ";
		append_diagnostic(out, d);
		drain_output(output, out);
	}
	out += report.diagnostics.empty() ? "]" : in + "]";
	out += "\n" + indent + "}";
}

} // namespace

void write_json(const writer_input &output, std::string &out) {
	if (!output.several) {
		for (const file_report &report : output.reports) {
			append_report(output, out, report, "");
			out += '\n';
		}
		return;
	}
	out += "{\n  \"format_version\": \"";
	out += FORMAT_VERSION;
	out += "\",\n  \"version\": ";
	append_json_string(out, tolm9_version);
	out += ",\n  \"valid\": ";
	out += output.valid ? "true" : "false";
	out += ",\n  \"results\": [";
	const char *separator = "\n    ";
	for (const file_report &report : output.reports) {
		out += separator;
		separator = ",\n    ";
		append_report(output, out, report, "    ");
	}
	out += output.reports.empty() ? "]\n}\n" : "\n  ]\n}\n";
}

} // namespace checkconf
