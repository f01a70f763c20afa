// --format=codeclimate: one JSON array of Code Climate issues on standard
// output, the code-quality report GitLab shows on merge requests. Each issue
// has its code as check_name and a fingerprint that stays the same when lines
// move: made from the code, the file and the message, and for the second and
// later of such messages in a file also its rank among them, so every issue of
// a report has its own. Services need a line of at least 1: a message without
// one points at line 1.
#include <cstdint>
#include <map>
#include <tuple>

#include "checkconf.h"

namespace checkconf {
namespace {

// FNV-1a, 64 bits, over the parts with a NUL between them.
std::string fingerprint(std::initializer_list<std::string_view> parts) {
	uint64_t hash = 0xcbf29ce484222325ull;
	for (std::string_view part : parts) {
		for (unsigned char c : part) {
			hash ^= c;
			hash *= 0x100000001b3ull;
		}
		hash *= 0x100000001b3ull; // the NUL
	}
	static constexpr char HEX_DIGITS[] = "0123456789abcdef";
	std::string text(16, '0');
	for (int i = 15; i >= 0; --i, hash >>= 4)
		text[static_cast<size_t>(i)] = HEX_DIGITS[hash & 0xF];
	return text;
}

} // namespace

void write_codeclimate(const writer_input &output, std::string &out) {
	std::map<std::tuple<std::string, std::string, std::string>, unsigned> seen;
	const char *separator = "\n  ";
	out += '[';
	for (const file_report &report : output.reports)
		for (const diagnostic &d : report.diagnostics) {
			std::string path = machine_path(output.options, report, d);
			std::string_view message = without_trailing_line_feeds(d.message);
			unsigned rank = seen[{std::string(d.code), path, std::string(message)}]++;
			std::string print =
			    rank == 0 ? fingerprint({d.code, path, message})
			              : fingerprint({d.code, path, message, std::to_string(rank)});
			out += separator;
			separator = ",\n  ";
			out += "{\"type\": \"issue\", \"check_name\": ";
			append_json_string(out, d.code);
			out += ", \"description\": ";
			append_json_string(out, message);
			out += ", \"categories\": [\"Bug Risk\"], \"severity\": \"";
			out += is_error(d.level) ? "major" : "minor";
			out += "\", \"fingerprint\": \"";
			out += print;
			out += "\", \"location\": {\"path\": ";
			append_json_string(out, path);
			out += ", \"lines\": {\"begin\": ";
			out += std::to_string(d.line != 0 ? d.line : 1);
			out += "}}}";
			drain_output(output, out);
		}
	out += *separator == ',' ? "\n]\n" : "]\n";
}

} // namespace checkconf
