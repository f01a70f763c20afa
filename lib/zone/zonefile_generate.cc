/*
 * $GENERATE, which the scanner does not know, read as the server reads it:
 *
 *   $GENERATE start-stop[/step] lhs [ttl] [class] type rhs
 *
 * makes one record for each value from start to stop (by step): lhs and
 * rhs with each '$' replaced by the value, "${offset[,width[,base]]}" by
 * the value plus offset, at least width characters wide (padded with
 * zeros), in base d (decimal), o (octal), x or X (hexadecimal), n or N
 * (nibbles: hexadecimal digits from the lowest, each a label); "\$" and
 * "$$" are a '$' itself. Each record is scanned as a line of its own and
 * taken at the $GENERATE line. A line makes at most GENERATE_RECORDS_MAX
 * records, and all of a check's lines GENERATE_TOTAL_MAX; a record is at
 * most GENERATE_GROWTH_MAX bytes longer than its line.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <oru/ascii.h>

#include "shown_text.h"
#include "zonefile_check.h"

namespace zonefile {

namespace {

/* Widths a modifier may ask for: more than any label or name. */
constexpr unsigned long WIDTH_MAX = 255;

bool parse_number(const char *&p, const char *end, unsigned long long max,
                  unsigned long long *value) {
	const char *start = p;
	unsigned long long v = 0;
	while (p < end && *p >= '0' && *p <= '9') {
		v = v * 10 + static_cast<unsigned>(*p - '0');
		if (v > max) return false;
		p++;
	}
	*value = v;
	return p > start;
}

/* One modifier, from the byte after "${" to its '}'. */
struct modifier {
	long long offset = 0;
	unsigned long width = 0;
	char base = 'd';
};

bool parse_modifier(const char *&p, const char *end, modifier *m) {
	bool negative = false;
	if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
	unsigned long long v = 0;
	if (!parse_number(p, end, 0xffffffffull, &v)) return false;
	m->offset = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
	if (p < end && *p == ',') {
		p++;
		if (!parse_number(p, end, WIDTH_MAX, &v)) return false;
		m->width = static_cast<unsigned long>(v);
		if (p < end && *p == ',') {
			p++;
			if (p == end || strchr("doxXnN", *p) == nullptr) return false;
			m->base = *p++;
		}
	}
	if (p == end || *p != '}') return false;
	p++;
	return true;
}

/* Appends the value as the modifier writes it; false when there is no
 * room. */
bool put_value(unsigned long long value, const modifier &m, char *out, size_t size, size_t *used) {
	char digits[80];
	size_t n = 0;
	if (m.base == 'n' || m.base == 'N') {
		const char *hex = m.base == 'n' ? "0123456789abcdef" : "0123456789ABCDEF";
		do {
			if (n > 0) digits[n++] = '.';
			digits[n++] = hex[value & 15];
			value >>= 4;
		} while ((value != 0 || n + 1 < m.width) && n + 2 < sizeof(digits));
	} else {
		const char *format = m.base == 'o'   ? "%llo"
		                     : m.base == 'x' ? "%llx"
		                     : m.base == 'X' ? "%llX"
		                                     : "%llu";
		n = static_cast<size_t>(snprintf(digits, sizeof(digits), format, value));
	}
	size_t pad = m.base != 'n' && m.base != 'N' && m.width > n ? m.width - n : 0;
	if (*used + pad + n > size) return false;
	memset(out + *used, '0', pad);
	memcpy(out + *used + pad, digits, n);
	*used += pad + n;
	return true;
}

enum expand_result { EXPANDED, BAD_MODIFIER, NO_ROOM };

/* Appends the template with its '$' replaced for 'value'. */
expand_result expand(span tmpl, unsigned long long value, char *out, size_t size, size_t *used,
                     span *bad) {
	for (const char *p = tmpl.begin; p < tmpl.end;) {
		char c = *p;
		if ((c == '\\' || c == '$') && p + 1 < tmpl.end && p[1] == '$') {
			/* A '$' itself, escaped for the scanner, which refuses it
			 * bare in a name. */
			if (*used + 2 > size) return NO_ROOM;
			out[(*used)++] = '\\';
			out[(*used)++] = '$';
			p += 2;
			continue;
		} else if (c == '$') {
			modifier m;
			const char *start = p;
			p++;
			if (p < tmpl.end && *p == '{') {
				p++;
				if (!parse_modifier(p, tmpl.end, &m)) {
					const char *e = p;
					while (e < tmpl.end && *e != '}')
						e++;
					*bad = span{start, e < tmpl.end ? e + 1 : e};
					return BAD_MODIFIER;
				}
			}
			long long v = static_cast<long long>(value) + m.offset;
			if (v < 0) {
				*bad = span{start, p};
				return BAD_MODIFIER;
			}
			if (!put_value(static_cast<unsigned long long>(v), m, out, size, used))
				return NO_ROOM;
			continue;
		} else if (c == '\\' && p + 1 < tmpl.end) {
			if (*used + 2 > size) return NO_ROOM;
			out[(*used)++] = *p++;
			c = *p++;
		} else {
			p++;
		}
		if (*used + 1 > size) return NO_ROOM;
		out[(*used)++] = c;
	}
	return EXPANDED;
}

bool is_class_word(span w) {
	size_t n = static_cast<size_t>(w.end - w.begin);
	if (word_is(w, "IN") || word_is(w, "CH") || word_is(w, "HS") || word_is(w, "CHAOS") ||
	    word_is(w, "HESIOD") || word_is(w, "NONE") || word_is(w, "ANY"))
		return true;
	if (n <= 5 || !oru_ascii_same_n(w.begin, "CLASS", 5)) return false;
	for (const char *p = w.begin + 5; p < w.end; p++)
		if (*p < '0' || *p > '9') return false;
	return true;
}

} // namespace

/* Scans one generated record, taken at the $GENERATE line. False after an
 * error (given) or when memory ran out. */
bool zone_check::scan_generated(uint16_t file, uint64_t line, const char *text, size_t length) {
	if (!set_input(text, text + length, line)) return false;
	zs_parse_record(s_);
	if (s_->state == ZS_STATE_DATA) {
		add_record(file, static_cast<uint32_t>(line));
		return !nomem_;
	}
	span shown{text, text + (length > 0 ? length - 1 : 0)};
	report_scan_error(s_->state == ZS_STATE_ERROR ? s_->error.code : ZS_BAD_RDATA, file, line,
	                  shown);
	return false;
}

void zone_check::generate(uint16_t file, uint64_t line, span line_text) {
	span t = trimmed(line_text);
	const char *at = t.begin;
	next_word(t, &at);
	span range = next_word(t, &at);
	span lhs = next_word(t, &at);
	span words[3];
	unsigned count = 0;
	span type{nullptr, nullptr};
	/* [ttl] [class] in either order, then the type. */
	while (count < 3) {
		span w = next_word(t, &at);
		if (w.begin == w.end) break;
		bool ttl = *w.begin >= '0' && *w.begin <= '9';
		if (count < 2 && (ttl || is_class_word(w))) {
			words[count++] = w;
			continue;
		}
		type = w;
		break;
	}
	span rhs = trimmed(span{at, t.end});
	if (rhs.begin < rhs.end && *rhs.begin == ';') rhs.end = rhs.begin;
	/* The rest of the line up to a comment outside quotes. */
	{
		bool quoted = false;
		for (const char *p = rhs.begin; p < rhs.end; p++) {
			if (*p == '\\' && p + 1 < rhs.end)
				p++;
			else if (*p == '"')
				quoted = !quoted;
			else if (*p == ';' && !quoted) {
				rhs.end = p;
				break;
			}
		}
		rhs = trimmed(rhs);
	}
	char shown[orucfg::SHOWN_SIZE];
	uint32_t at_line = static_cast<uint32_t>(line);
	if (lhs.begin == lhs.end || type.begin == nullptr || rhs.begin == rhs.end) {
		orucfg::show_text(t.begin, static_cast<size_t>(t.end - t.begin), shown,
		                  sizeof(shown));
		report(file, at_line, 1, LEVEL_ERROR,
		       "'$GENERATE' needs a range, an owner, a type and data: '%s'", shown);
		incomplete_ = true;
		return;
	}

	const char *p = range.begin;
	unsigned long long start = 0, stop = 0, step = 1;
	bool ok = parse_number(p, range.end, 0xffffffffull, &start) && p < range.end &&
	          *p++ == '-' && parse_number(p, range.end, 0xffffffffull, &stop);
	if (ok && p < range.end)
		ok = *p++ == '/' && parse_number(p, range.end, 0xffffffffull, &step) &&
		     p == range.end;
	unsigned column = static_cast<unsigned>(range.begin - line_text.begin) + 1;
	orucfg::show_text(range.begin, static_cast<size_t>(range.end - range.begin), shown,
	                  sizeof(shown));
	if (!ok || start > stop || step == 0) {
		report(file, at_line, column, LEVEL_ERROR, "bad '$GENERATE' range '%s'", shown);
		incomplete_ = true;
		return;
	}
	unsigned long long records = (stop - start) / step + 1;
	if (records > GENERATE_RECORDS_MAX) {
		report(file, at_line, column, LEVEL_ERROR,
		       "'$GENERATE' range '%s' makes more than %u records", shown,
		       GENERATE_RECORDS_MAX);
		incomplete_ = true;
		return;
	}
	if (records > GENERATE_TOTAL_MAX - generated_) {
		report(file, at_line, column, LEVEL_ERROR,
		       "'$GENERATE' lines make more than %u records in all at '%s'",
		       GENERATE_TOTAL_MAX, shown);
		incomplete_ = true;
		return;
	}
	generated_ += static_cast<uint32_t>(records);

	/* The record's line: lhs, the ttl and class as written, the type, rhs.
	 * Each '$' grows by at most the widest value. */
	size_t dollars = 0;
	for (const char *q = lhs.begin; q < lhs.end; q++)
		dollars += *q == '$';
	for (const char *q = rhs.begin; q < rhs.end; q++)
		dollars += *q == '$';
	size_t grown = dollars * (WIDTH_MAX + 80);
	size_t size = static_cast<size_t>(lhs.end - lhs.begin) +
	              static_cast<size_t>(t.end - t.begin) +
	              (grown < GENERATE_GROWTH_MAX ? grown : GENERATE_GROWTH_MAX) + 8;
	char *out = scratch(size);
	if (out == nullptr) return;
	used_scanner_ = true;
	if (!reset_scanner()) return;
	for (unsigned long long value = start; value <= stop; value += step) {
		size_t used = 0;
		span bad{nullptr, nullptr};
		expand_result r = expand(lhs, value, out, size, &used, &bad);
		if (r == EXPANDED) out[used++] = ' ';
		for (unsigned i = 0; i < count && r == EXPANDED; i++) {
			size_t n = static_cast<size_t>(words[i].end - words[i].begin);
			bool drop = word_is(span{words[i].begin, words[i].begin + (n > 5 ? 5 : n)},
			                    "CLASS") &&
			            is_class_word(words[i]);
			if (drop) {
				/* A generic class: only the zone's own is taken. */
				unsigned long v = strtoul(words[i].begin + 5, nullptr, 10);
				if (v != rclass_) {
					char mine[16], theirs[16];
					report(
					    file, at_line, 0, LEVEL_ERROR,
					    "class '%s' of the record is not the zone's class '%s'",
					    class_text(static_cast<uint16_t>(v > 65535 ? 65535 : v),
					               theirs, sizeof(theirs)),
					    class_text(rclass_, mine, sizeof(mine)));
					return;
				}
				continue;
			}
			memcpy(out + used, words[i].begin, n);
			used += n;
			out[used++] = ' ';
		}
		if (r == EXPANDED) {
			size_t n = static_cast<size_t>(type.end - type.begin);
			memcpy(out + used, type.begin, n);
			used += n;
			out[used++] = ' ';
			r = expand(rhs, value, out, size - 1, &used, &bad);
		}
		if (r == BAD_MODIFIER) {
			orucfg::show_text(bad.begin, static_cast<size_t>(bad.end - bad.begin),
			                  shown, sizeof(shown));
			report(file, at_line,
			       static_cast<unsigned>(bad.begin - line_text.begin) + 1, LEVEL_ERROR,
			       "bad '$GENERATE' modifier '%s'", shown);
			incomplete_ = true;
			return;
		}
		if (r == NO_ROOM) {
			report(
			    file, at_line, 1, LEVEL_ERROR,
			    "'$GENERATE' makes records longer than its line by more than %u bytes",
			    static_cast<unsigned>(GENERATE_GROWTH_MAX));
			incomplete_ = true;
			return;
		}
		out[used++] = '\n';
		if (!scan_generated(file, line, out, used)) return;
		if (stop - value < step) break;
	}
}

} // namespace zonefile
