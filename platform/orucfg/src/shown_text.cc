/* How messages show the text of a token (shown_text.h). */
#include "shown_text.h"

#include <cstdio>

namespace orucfg {

namespace {

// Both entry points format through write_shown, which cuts the text to SHOWN_MAX bytes first and
// blanks control bytes afterwards; a hidden token returns before reaching it.
void write_shown(const char *text, size_t len, const char *quote, char *buf, size_t size) {
	size_t n = len > SHOWN_MAX ? SHOWN_MAX : len;
	const char *more = len > SHOWN_MAX ? "..." : "";
	// The precision bounds the read, so text needs no NUL: 61 bytes show as 60 and three dots.
	std::snprintf(buf, size, "%s%.*s%s%s", quote, static_cast<int>(n), text, more, quote);
	for (char *p = buf; *p != '\0'; p++)
		if (static_cast<unsigned char>(*p) < 0x20) *p = ' ';
}

} // namespace

void show_text(const char *text, size_t len, char *buf, size_t size) {
	write_shown(text, len, "", buf, size);
}

void show_token(const token &t, char *buf, size_t size, bool quote) {
	if (t.hidden) {
		std::snprintf(buf, size, "%s", HIDDEN_TEXT);
		return;
	}
	write_shown(t.text, t.len, quote && t.kind == T_QSTRING ? "\"" : "", buf, size);
}

} // namespace orucfg
