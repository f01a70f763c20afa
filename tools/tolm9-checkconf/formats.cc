// The output formats of --format, in one table: the command line takes their
// names from it, the help lists them from it, and the run writes each through
// its row. To add a format, write its writer (output_NAME.cc) and add a row.
#include "checkconf.h"

namespace checkconf {
namespace {

// The first row is the default.
constexpr output_format format_rows[] = {
    {"text", write_text, output_stream::ERR, false, "lines on standard error", print_config_text,
     &diff_text},
    {"json", write_json, output_stream::OUT, true, "one JSON document on standard output",
     print_config_json, &diff_json},
    {"sarif", write_sarif, output_stream::OUT, true, "a SARIF 2.1.0 log on standard output"},
    {"github", write_github, output_stream::OUT, false,
     "GitHub Actions annotations on standard output"},
    {"codeclimate", write_codeclimate, output_stream::OUT, true,
     "GitLab code quality report on standard output"},
};

} // namespace

const std::span<const output_format> output_formats{format_rows};

const output_format *find_format(std::string_view name) {
	for (const output_format &f : output_formats)
		if (f.name == name) return &f;
	return nullptr;
}

const output_format &default_format() {
	return output_formats.front();
}

std::string format_names(std::string_view separator, std::string_view last) {
	std::string names;
	for (size_t i = 0; i < output_formats.size(); ++i) {
		if (i != 0) names += i + 1 == output_formats.size() ? last : separator;
		names += output_formats[i].name;
	}
	return names;
}

} // namespace checkconf
