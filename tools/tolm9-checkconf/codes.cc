// The codes of the command's own messages, and --list-codes, which lists them
// with the library's (oru_log_codes). A message the command writes itself
// gets a row here; its code is given where the message is made (main.cc).
#include <algorithm>

#include "checkconf.h"
#include "zone_files.h"

namespace checkconf {
namespace {

constexpr oru_logcode command_codes[] = {
    {CODE_ROOT_UNUSABLE, LEVEL_ERROR, "cannot use '-t' directory: %s"},
    {CODE_UNREADABLE, LEVEL_ERROR, "cannot read: %s"},
    {CODE_NOT_PARSED, LEVEL_ERROR, "cannot be parsed: %s"},
    {CODE_ZONE_UNREADABLE, LEVEL_ERROR, ZONE_UNREADABLE_FORMAT},
};

std::vector<oru_logcode> all_codes() {
	size_t count = 0;
	const oru_logcode *library = oru_log_codes(&count);
	std::vector<oru_logcode> rows(library, library + count);
	rows.insert(rows.end(), std::begin(command_codes), std::end(command_codes));
	std::stable_sort(rows.begin(), rows.end(), [](const oru_logcode &a, const oru_logcode &b) {
		return std::string_view(a.code) < std::string_view(b.code);
	});
	return rows;
}

} // namespace

const char *format_of_code(std::string_view code, int level) {
	size_t count = 0;
	const oru_logcode *library = oru_log_codes(&count);
	for (const oru_logcode &row : std::span<const oru_logcode>(library, count))
		if (row.code == code && row.level == level) return row.format;
	for (const oru_logcode &row : command_codes)
		if (row.code == code && row.level == level) return row.format;
	return nullptr;
}

void write_code_list(std::string &out) {
	for (const oru_logcode &row : all_codes()) {
		out += row.code;
		out += ' ';
		out += level_word(row.level);
		out += ' ';
		out += without_trailing_line_feeds(row.format);
		out += '\n';
	}
}

} // namespace checkconf
