/*
 * How messages show the text of a token: shortened, kept on one line, and
 * nothing of a secret.
 */
#ifndef ORUCFG_SHOWN_TEXT_H
#define ORUCFG_SHOWN_TEXT_H 1

#include <cstddef>

#include "lexer.h"

namespace orucfg {

/* What messages show for a token the lexer hides (see token::hidden). */
inline constexpr const char *HIDDEN_TEXT = "****";

/* Messages show at most this many bytes of a text, then "...". */
inline constexpr size_t SHOWN_MAX = 60;
/* Room for a shown text: SHOWN_MAX bytes, "...", two quotes and the NUL. */
inline constexpr size_t SHOWN_SIZE = SHOWN_MAX + 8;

/* Writes the first SHOWN_MAX bytes of text, and "..." when there are more,
 * with control characters as spaces so that a message stays on one line. */
void show_text(const char *text, size_t len, char *buf, size_t size);

/* A token as messages show it: HIDDEN_TEXT when it is hidden, else its text
 * as show_text writes it; with 'quote', a quoted string in double quotes. */
void show_token(const token &t, char *buf, size_t size, bool quote);

} // namespace orucfg

#endif
