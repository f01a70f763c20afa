// The output formats of --format, in one table: the command line takes their
// names from it, the help lists them from it, and the run writes each through
// its row. To add a format, write its writer (output_NAME.cc) and add a row.
#include "checkconf.h"

namespace checkconf {
namespace {

// The first row is the default.
constexpr OutputFormat kTable[] = {
    {"text", write_text, Stream::err, false, "lines on standard error", print_config_text,
     &kDiffText},
    {"json", write_json, Stream::out, true, "one JSON document on standard output",
     print_config_json, &kDiffJson},
    {"sarif", write_sarif, Stream::out, true, "a SARIF 2.1.0 log on standard output"},
    {"github", write_github, Stream::out, false, "GitHub Actions annotations on standard output"},
    {"codeclimate", write_codeclimate, Stream::out, true,
     "GitLab code quality report on standard output"},
};

} // namespace

const std::span<const OutputFormat> kOutputFormats{kTable};

const OutputFormat *find_format(std::string_view name) {
	for (const OutputFormat &f : kOutputFormats)
		if (f.name == name) return &f;
	return nullptr;
}

const OutputFormat &default_format() {
	return kOutputFormats.front();
}

std::string format_names(std::string_view separator, std::string_view last) {
	std::string names;
	for (size_t i = 0; i < kOutputFormats.size(); ++i) {
		if (i != 0) names += i + 1 == kOutputFormats.size() ? last : separator;
		names += kOutputFormats[i].name;
	}
	return names;
}

} // namespace checkconf
