/*
 * tolm9_check_zonefile: the zone file read with the scanner, record by
 * record, and the directives it leaves to us.
 *
 * The scanner is driven one record at a time over the caller's text and
 * never opens a file: a $INCLUDE line comes back to us as such, and we ask
 * the caller's reader for the text and scan it with the origin in force,
 * then go on after the line with the origin and the previous owner as they
 * were. Where the scanner is stricter than the server, the server's reading
 * wins, and is handled around the scanner when it stops:
 *
 * - CRLF line ends: the rest of the text is read in chunks without the CR
 *   before each LF (the lines stay where they were; crlf_chunks);
 * - $GENERATE, which it does not know: expanded here (zonefile_generate.cc);
 * - a relative $ORIGIN: taken relative to the origin in force;
 * - RFC 3597 generic classes (CLASS1) and empty generic data ("\# 0"): the
 *   line is read again with the class left out, or with data of one byte
 *   that is then dropped;
 * - a line of blanks and a comment, which it takes for a record without an
 *   owner: skipped;
 * - bytes above 127 and control characters in names and text, and an '@'
 *   inside a name: the line is read again with them as "\DDD"
 *   (literal_retry);
 * - types the server knows and it does not (WKS, X25, TA, ...): the record
 *   is taken by its type's number, its data unchecked (type_retry).
 *
 * Where it is more lenient, the record it read is refused here
 * (refused_record): a "\DDD" above 255 in a name, a text string longer
 * than 255 bytes (which it splits), a DS digest of the wrong length. Its
 * errors on lines that show what was meant get the message of that
 * (error_kind): too few fields, an unterminated quoted string, the address
 * family the type wants.
 *
 * After any stop the scanner is set to the byte after the line it stopped
 * at (or after the ')' that closes a record it stopped inside), with the
 * line number, origin, TTL and previous owner it had, so one bad record
 * costs one message.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <optional>

#include <dns/rdata.h>
#include <oru/ascii.h>
#include <tolm9/zone.h>

#include "shown_text.h"
#include "zonefile_check.h"

namespace zonefile {

span line_around(const char *begin, const char *end, const char *at) {
	const char *b = at, *e = at;
	while (b > begin && b[-1] != '\n')
		b--;
	while (e < end && *e != '\n')
		e++;
	return span{b, e};
}

span trimmed(span s) {
	while (s.begin < s.end && (*s.begin == ' ' || *s.begin == '\t' || *s.begin == '\r'))
		s.begin++;
	while (s.end > s.begin && (s.end[-1] == ' ' || s.end[-1] == '\t' || s.end[-1] == '\r'))
		s.end--;
	return s;
}

span next_word(span s, const char **at) {
	const char *p = *at;
	while (p < s.end && (*p == ' ' || *p == '\t' || *p == '\r'))
		p++;
	if (p == s.end || *p == ';') {
		*at = s.end;
		return span{s.end, s.end};
	}
	const char *b = p;
	if (*p == '"') {
		for (p++; p < s.end && *p != '"'; p++)
			if (*p == '\\' && p + 1 < s.end) p++;
		if (p < s.end) p++;
	} else {
		for (; p < s.end && *p != ' ' && *p != '\t' && *p != '\r' && *p != ';'; p++)
			if (*p == '\\' && p + 1 < s.end) p++;
	}
	*at = p;
	return span{b, p};
}

bool word_is(span s, const char *word) {
	size_t n = strlen(word);
	return static_cast<size_t>(s.end - s.begin) == n && oru_ascii_same_n(s.begin, word, n);
}

namespace {

/* The messages of the scanner's errors, one format per kind. */
struct scan_error_row {
	int code;
	const char *format;
};

constexpr const char *SYNTAX_FORMAT = "syntax error in '%s'";

/* Our own kinds beside the scanner's codes (which are negative). */
constexpr int INCOMPLETE_RECORD = 1, UNCLOSED_QUOTE = 2;
constexpr uint16_t T_TXT = 16, T_SPF = 99, T_DS = 43, T_CDS = 59;

constexpr scan_error_row scan_errors[] = {
    {INCOMPLETE_RECORD, "incomplete record in '%s'"},
    {UNCLOSED_QUOTE, "unterminated quoted string in '%s'"},
    {ZS_TEXT_OVERFLOW, "text string longer than 255 bytes in '%s'"},
    {ZS_BAD_DNAME_CHAR, "bad domain name in '%s'"},
    {ZS_BAD_OWNER, "bad domain name in '%s'"},
    {ZS_LABEL_OVERFLOW, "label longer than 63 bytes in '%s'"},
    {ZS_DNAME_OVERFLOW, "domain name longer than 255 bytes in '%s'"},
    {ZS_BAD_PREVIOUS_OWNER, "record without an owner name and no record before it in '%s'"},
    {ZS_UNSUPPORTED_TYPE, "unknown record type in '%s'"},
    {ZS_BAD_NUMBER, "bad number in '%s'"},
    {ZS_NUMBER64_OVERFLOW, "number out of range in '%s'"},
    {ZS_NUMBER32_OVERFLOW, "number out of range in '%s'"},
    {ZS_NUMBER16_OVERFLOW, "number out of range in '%s'"},
    {ZS_NUMBER8_OVERFLOW, "number out of range in '%s'"},
    {ZS_FLOAT_OVERFLOW, "number out of range in '%s'"},
    {ZS_BAD_TTL, "bad TTL in '%s'"},
    {ZS_BAD_TIME_UNIT, "bad TTL in '%s'"},
    {ZS_BAD_IPV4, "bad IPv4 address in '%s'"},
    {ZS_BAD_IPV6, "bad IPv6 address in '%s'"},
    {ZS_BAD_ADDRESS_CHAR, "bad address in '%s'"},
    {ZS_BAD_APL, "bad address in '%s'"},
    {ZS_BAD_GATEWAY, "bad address in '%s'"},
    {ZS_BAD_GATEWAY_KEY, "bad address in '%s'"},
    {ZS_BAD_TEXT_CHAR, "bad text string in '%s'"},
    {ZS_BAD_TEXT, "bad text string in '%s'"},
    {ZS_ITEM_OVERFLOW, "bad text string in '%s'"},
    {ZS_BAD_HEX_RDATA, "bad hexadecimal data in '%s'"},
    {ZS_BAD_HEX_CHAR, "bad hexadecimal data in '%s'"},
    {ZS_BAD_BASE64_CHAR, "bad base64 data in '%s'"},
    {ZS_BAD_BASE32HEX_CHAR, "bad base32hex data in '%s'"},
    {ZS_BAD_TIMESTAMP_CHAR, "bad timestamp in '%s'"},
    {ZS_BAD_TIMESTAMP_LENGTH, "bad timestamp in '%s'"},
    {ZS_BAD_TIMESTAMP, "bad timestamp in '%s'"},
    {ZS_BAD_DATE, "bad timestamp in '%s'"},
    {ZS_BAD_TIME, "bad timestamp in '%s'"},
    {ZS_RDATA_OVERFLOW, "record data longer than 65535 bytes in '%s'"},
    {ZS_BAD_REST, "unexpected data at the end of '%s'"},
    {ZS_BAD_RDATA_LENGTH, "generic data length does not match the data in '%s'"},
    {ZS_CANNOT_TEXT_DATA, "record type needs generic data ('\\#') in '%s'"},
    {ZS_LEFT_PARENTHESIS, "unbalanced parentheses in '%s'"},
    {ZS_RIGHT_PARENTHESIS, "unbalanced parentheses in '%s'"},
    {ZS_UNCLOSED_MULTILINE, "unbalanced parentheses in '%s'"},
    {ZS_BAD_DIRECTIVE, "unknown directive in '%s'"},
    {ZS_BAD_ORIGIN, "bad origin in '%s'"},
    {ZS_BAD_INCLUDE_FILENAME, "bad '$INCLUDE' line '%s'"},
    {ZS_BAD_INCLUDE_ORIGIN, "bad '$INCLUDE' line '%s'"},
    {ZS_BAD_RDATA, "bad record data in '%s'"},
    {ZS_BAD_LOC_DATA, "bad record data in '%s'"},
    {ZS_BAD_ALGORITHM, "bad record data in '%s'"},
    {ZS_BAD_CERT_TYPE, "bad record data in '%s'"},
    {ZS_BAD_EUI_LENGTH, "bad record data in '%s'"},
    {ZS_BAD_L64_LENGTH, "bad record data in '%s'"},
    {ZS_BAD_CHAR_COLON, "bad record data in '%s'"},
    {ZS_BAD_CHAR_DASH, "bad record data in '%s'"},
    {ZS_BAD_BITMAP, "bad record data in '%s'"},
    {ZS_DUPLICATE_SVCB_KEY, "bad record data in '%s'"},
    {ZS_BAD_SVCB_PARAM, "bad record data in '%s'"},
    {ZS_BAD_SVCB_MANDATORY, "bad record data in '%s'"},
    {ZS_DUPLICATE_SVCB_MANDATORY, "bad record data in '%s'"},
    {ZS_MISSING_SVCB_MANDATORY, "bad record data in '%s'"},
    {ZS_EMPTY_LIST_ITEM, "bad record data in '%s'"},
    {ZS_UNKNOWN_BLOCK, "bad record data in '%s'"},
};

/* The fields the data of common types has at least. */
struct field_count_row {
	const char *type;
	unsigned fields;
};
constexpr field_count_row field_counts[] = {
    {"A", 1},       {"AAAA", 1},  {"NS", 1},    {"CNAME", 1}, {"PTR", 1},    {"DNAME", 1},
    {"TXT", 1},     {"SPF", 1},   {"MX", 2},    {"HINFO", 2}, {"SRV", 4},    {"SOA", 7},
    {"CAA", 3},     {"SSHFP", 3}, {"TLSA", 4},  {"DS", 4},    {"DNSKEY", 4}, {"CDS", 4},
    {"CDNSKEY", 4}, {"NAPTR", 6}, {"RRSIG", 9}, {"NSEC", 1},  {"NSEC3", 5},  {"NSEC3PARAM", 4},
};

const char *scan_error_format(int code) {
	for (const scan_error_row &row : scan_errors)
		if (row.code == code) return row.format;
	return SYNTAX_FORMAT;
}

uint32_t line32(uint64_t line) {
	return line > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(line);
}

/* What the scanner takes and the server refuses in a record's text. */
enum text_fault { NO_FAULT, BAD_ESCAPE, LONG_STRING };

/* The first fault in [p, end), outside comments and directive lines, in
 * *where: a '\' and digits that are not three or above 255 (the scanner
 * keeps the low byte of "\999" in a name), and, when 'strings', a string
 * longer than 255 bytes, quoted or not (the scanner splits it in two). */
text_fault find_fault(const char *p, const char *end, bool strings, span *where) {
	bool quoted = false, line_start = true;
	const char *quote = nullptr, *word = nullptr; /* the string being read */
	size_t bytes = 0;
	/* A string of more than 255 bytes ends at 'at'. */
	auto long_string = [&](const char *at) {
		if (!strings || bytes <= 255) return false;
		*where = quoted ? span{quote, at + 1} : span{word, at};
		return true;
	};
	for (; p < end; p++) {
		char c = *p;
		bool at_start = line_start;
		line_start = c == '\n';
		bool delimiter = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '(' ||
		                 c == ')' || c == ';' || c == '"';
		if (word != nullptr && !quoted && delimiter) {
			/* An unquoted string (or a name, never this long) ends. */
			if (long_string(p)) return LONG_STRING;
			word = nullptr;
		}
		if (c == '\n') {
			quoted = false;
		} else if (!quoted && (c == ';' || (c == '$' && at_start))) {
			while (p + 1 < end && p[1] != '\n')
				p++;
		} else if (c == '"') {
			if (quoted && long_string(p)) return LONG_STRING;
			quoted = !quoted;
			quote = p;
			bytes = 0;
		} else if (!quoted && delimiter) {
		} else {
			if (!quoted && word == nullptr) {
				word = p;
				bytes = 0;
			}
			if (c == '\\' && p + 1 < end) {
				const char *d = p + 1;
				unsigned value = 0;
				while (d < end && d < p + 4 && *d >= '0' && *d <= '9')
					value = value * 10 + static_cast<unsigned>(*d++ - '0');
				if (d > p + 1 && (d < p + 4 || value > 255)) {
					*where = span{p, d};
					return BAD_ESCAPE;
				}
				p = d > p + 1 ? d - 1 : p + 1;
			}
			bytes++;
		}
	}
	if (word != nullptr && !quoted && long_string(end)) return LONG_STRING;
	return NO_FAULT;
}

/* Whether text data (character strings, each after its length byte) has a
 * string of 255 bytes, the one a longer string is split at. */
bool has_full_string(const uint8_t *data, uint32_t length) {
	for (uint32_t at = 0; at < length; at += 1u + data[at])
		if (data[at] == 255) return true;
	return false;
}

/* Whether a line ends inside a quoted string. */
bool unclosed_quote(span s) {
	bool quoted = false;
	for (const char *p = s.begin; p < s.end; p++) {
		if (*p == '\\' && p + 1 < s.end)
			p++;
		else if (*p == '"')
			quoted = !quoted;
		else if (*p == ';' && !quoted)
			break;
	}
	return quoted;
}

bool blank_or_comment(span s) {
	s = trimmed(s);
	return s.begin == s.end || *s.begin == ';';
}

/* The class a word names (IN, CH, CLASS3, ...), 0 when it names none. */
uint16_t class_word(span w) {
	dns_rdataclass value = 0;
	oru_textregion region{w.begin, static_cast<unsigned>(w.end - w.begin)};
	if (w.begin == w.end || dns_rdataclass_fromtext(&value, &region) != RESULT_SUCCESS)
		return 0;
	return value;
}

/* The word of a record line where its type stands: after the owner (when
 * the line does not start with a blank), a TTL and a class. */
span type_word(span line_text) {
	const char *at = line_text.begin;
	bool owner = at < line_text.end && *at != ' ' && *at != '\t';
	if (owner) next_word(line_text, &at);
	for (int i = 0; i < 3; i++) {
		span w = next_word(line_text, &at);
		if (w.begin == w.end || ((*w.begin < '0' || *w.begin > '9') && class_word(w) == 0))
			return w;
	}
	return span{line_text.end, line_text.end};
}

/* Where a record that the scanner stopped inside ends: after the first ')'
 * from the start of the line it stopped at, outside quotes and comments.
 * The end of the text when there is none. */
const char *after_closing(span from, const char *end, uint64_t *line) {
	bool quoted = false;
	for (const char *p = from.begin; p < end; p++) {
		char c = *p;
		if (c == '\n') {
			++*line;
			quoted = false;
		} else if (quoted) {
			if (c == '\\' && p + 1 < end && p[1] != '\n')
				p++;
			else if (c == '"')
				quoted = false;
		} else if (c == '\\' && p + 1 < end && p[1] != '\n') {
			p++;
		} else if (c == '"') {
			quoted = true;
		} else if (c == ';') {
			while (p + 1 < end && p[1] != '\n')
				p++;
		} else if (c == ')') {
			while (p < end && *p != '\n')
				p++;
			return p;
		}
	}
	return end;
}

/* The first line of the record that ends at the scanner's stop: the line
 * of the first byte after 'last' that is not a blank, a newline, in a
 * comment, or in a directive line the scanner read ($TTL, $ORIGIN). */
uint32_t record_start(const char *last, uint64_t last_line, const char *end, uint64_t stop_line) {
	uint64_t line = last_line;
	bool line_start = last_line == 1;
	for (const char *p = last; p < end && line < stop_line; p++) {
		char c = *p;
		if (c == '\n') {
			line++;
			line_start = true;
		} else if (c == ';' || (c == '$' && line_start)) {
			while (p + 1 < end && p[1] != '\n')
				p++;
		} else if (c == ' ' || c == '\t' || c == '\r') {
			line_start = false;
		} else {
			break;
		}
	}
	return line32(line);
}

/* The text of line 'line', counted from 'last', which is on line
 * 'last_line'. */
span line_of(const char *last, uint64_t last_line, uint64_t line, const char *end) {
	const char *p = last;
	for (uint64_t l = last_line; l < line && p < end; p++)
		if (*p == '\n') l++;
	const char *e = p;
	while (e < end && *e != '\n')
		e++;
	return span{p, e};
}

/*
 * The rest of a text with CRLF line ends, given to the scanner as chunks
 * without the CR before each LF (a lone CR stays, for the scanner to
 * refuse): CRLF_CHUNK bytes or a little more each, cut at a newline outside quotes and
 * parentheses, so a record is never split and a zone of any size costs one
 * chunk of memory. Each chunk but the first starts with the newline the
 * one before ends at, as the scanner's stops do; lines keep their numbers.
 */
class crlf_chunks {
      public:
	crlf_chunks(oru_mem *mctx, const char *from, const char *end, uint64_t line)
	    : mctx_(mctx), at_(from), end_(end), line_(line) {}
	crlf_chunks(const crlf_chunks &) = delete;
	crlf_chunks &operator=(const crlf_chunks &) = delete;
	~crlf_chunks() {
		if (buf_ != nullptr) oru_mem_put(mctx_, buf_, size_);
	}

	bool done() const { return at_ >= end_; }
	/* The next chunk in [*begin, *end), starting on line *line; false
	 * when memory runs out. */
	bool next(const char **begin, const char **end, uint64_t *line) {
		size_t n = 0;
		int depth = 0;
		bool quoted = false, comment = false;
		*line = line_;
		const char *p = at_;
		for (; p < end_; p++) {
			char c = *p;
			if (c == '\r' && p + 1 < end_ && p[1] == '\n') continue;
			if (c == '\n') {
				if (n >= CRLF_CHUNK && depth <= 0 && !quoted) break;
				line_++;
				quoted = comment = false;
			} else if (comment) {
			} else if (c == '\\' && p + 1 < end_ && p[1] != '\n' && p[1] != '\r') {
				if (!put(c, &n)) return false;
				c = *++p;
			} else if (quoted) {
				quoted = c != '"';
			} else if (c == '"') {
				quoted = true;
			} else if (c == ';') {
				comment = true;
			} else if (c == '(') {
				depth++;
			} else if (c == ')') {
				depth--;
			}
			if (!put(c, &n)) return false;
		}
		at_ = p;
		*begin = buf_ != nullptr ? buf_ : at_;
		*end = *begin + n;
		return true;
	}

      private:
	bool put(char c, size_t *n) {
		if (*n == size_) {
			size_t size = size_ == 0 ? CRLF_CHUNK + 4096 : size_ * 2;
			char *buf = static_cast<char *>(oru_mem_get(mctx_, size));
			if (buf == nullptr) return false;
			if (buf_ != nullptr) {
				memcpy(buf, buf_, *n);
				oru_mem_put(mctx_, buf_, size_);
			}
			buf_ = buf;
			size_ = size;
		}
		buf_[(*n)++] = c;
		return true;
	}
	oru_mem *mctx_;
	const char *at_, *end_;
	uint64_t line_;
	char *buf_ = nullptr;
	size_t size_ = 0;
};

} // namespace

zone_check::zone_check(tolm9_zone_readfn reader, void *closure, oru_log *logctx, oru_mem *mctx)
    : reader_(reader), closure_(closure), logctx_(logctx), mctx_(mctx), names_(mctx),
      ns_named_(mctx), cut_addresses_(mctx) {}

zone_check::~zone_check() {
	if (scanner_ready_) zs_deinit(s_);
	if (s_ != nullptr) oru_mem_put(mctx_, s_, sizeof(*s_));
	if (scratch_ != nullptr) oru_mem_put(mctx_, scratch_, scratch_size_);
	for (unsigned i = 1; i < file_count_; i++)
		oru_mem_free(mctx_, const_cast<char *>(files_[i]));
}

void zone_check::report(uint16_t file, uint32_t line, unsigned column, int level, const char *fmt,
                        ...) {
	/* Messages in the order of the lines: the records before this one
	 * first. */
	flush_pending();
	if (level <= LEVEL_ERROR) errors_++;
	if (logctx_ == nullptr) return;
	va_list ap;
	va_start(ap, fmt);
	oru_log_vwrite(logctx_, files_[file], line, column, level, fmt, ap);
	va_end(ap);
}

char *zone_check::scratch(size_t size) {
	if (size <= scratch_size_) return scratch_;
	size_t n = scratch_size_ == 0 ? 4096 : scratch_size_;
	while (n < size)
		n *= 2;
	char *buf = static_cast<char *>(oru_mem_get(mctx_, n));
	if (buf == nullptr) {
		nomem_ = true;
		return nullptr;
	}
	if (scratch_ != nullptr) oru_mem_put(mctx_, scratch_, scratch_size_);
	scratch_ = buf;
	scratch_size_ = n;
	return buf;
}

bool zone_check::set_input(const char *begin, const char *end, uint64_t line) {
	if (zs_set_input_string(s_, begin, static_cast<size_t>(end - begin)) != 0) {
		if (s_->error.code == ZS_ENOMEM) nomem_ = true;
		return false;
	}
	s_->line_counter = line;
	s_->multiline = false;
	s_->error.fatal = false;
	return true;
}

/* A fresh scanner with the origin, TTL and previous owner of this one:
 * after it stopped for an error it may still be skipping a line. */
bool zone_check::reset_scanner() {
	uint8_t origin[sizeof(s_->zone_origin)], owner[sizeof(s_->r_owner)];
	uint32_t origin_length = s_->zone_origin_length, owner_length = s_->r_owner_length;
	uint32_t ttl = s_->default_ttl;
	memcpy(origin, s_->zone_origin, sizeof(origin));
	memcpy(owner, s_->r_owner, sizeof(owner));
	zs_deinit(s_);
	scanner_ready_ = false;
	if (zs_init(s_, ".", rclass_, ttl) != 0) {
		nomem_ = true;
		return false;
	}
	scanner_ready_ = true;
	memcpy(s_->zone_origin, origin, sizeof(origin));
	s_->zone_origin_length = origin_length;
	memcpy(s_->r_owner, owner, sizeof(owner));
	s_->r_owner_length = owner_length;
	return true;
}

void zone_check::keep_origin() {
	shadow_length_ = s_->zone_origin_length;
	memcpy(shadow_, s_->zone_origin, sizeof(shadow_));
}

/* The origin in force at a $ORIGIN line the scanner stopped at: the one
 * kept at its last record, changed by the $ORIGIN lines (absolute, as it
 * read them) between that record and this line. */
bool zone_check::restore_origin(span before) {
	memcpy(s_->zone_origin, shadow_, sizeof(shadow_));
	s_->zone_origin_length = shadow_length_;
	for (const char *p = before.begin; p < before.end;) {
		span line = line_around(before.begin, before.end, p);
		span t = trimmed(line);
		const char *at = t.begin;
		if (word_is(next_word(t, &at), "$ORIGIN")) {
			uint8_t wire[ZS_MAX_DNAME_LENGTH + 1];
			uint32_t length = 0;
			if (resolve_name(next_word(t, &at), wire, &length)) {
				memcpy(s_->zone_origin, wire, length);
				s_->zone_origin_length = length;
			} else if (nomem_) {
				return false;
			}
		}
		p = line.end + 1;
	}
	keep_origin();
	return true;
}

void zone_check::report_scan_error(int code, uint16_t file, uint64_t line, span line_text) {
	char shown[orucfg::SHOWN_SIZE];
	span t = trimmed(line_text);
	orucfg::show_text(t.begin, static_cast<size_t>(t.end - t.begin), shown, sizeof(shown));
	unsigned column = static_cast<unsigned>(t.begin - line_text.begin) + 1;
	incomplete_ = true;
	report(file, line32(line), column, LEVEL_ERROR, scan_error_format(code), shown);
}

/* A record the scanner read but the server refuses: what find_fault finds,
 * and a DS digest of another length than its digest type's. Its message,
 * true when there is one. [from, to) is its text, 'from' on line
 * 'from_line', the record from line 'first'; 'original', when given, the
 * text as written of which [from, to) is a copy read again. */
bool zone_check::refused_record(uint16_t file, const char *from, uint64_t from_line, uint32_t first,
                                const char *to, span original) {
	if ((s_->r_type == T_DS || s_->r_type == T_CDS) && s_->r_data_length >= 4) {
		uint8_t digest_type = s_->r_data[3];
		unsigned want = digest_type == 1   ? 20
		                : digest_type == 2 ? 32
		                : digest_type == 4 ? 48
		                                   : 0;
		unsigned have = s_->r_data_length - 4;
		if (want != 0 && have != want) {
			char shown[orucfg::SHOWN_SIZE];
			span t =
			    trimmed(original.begin != nullptr
			                ? line_of(original.begin, from_line, first, original.end)
			                : line_of(from, from_line, first, to));
			orucfg::show_text(t.begin, static_cast<size_t>(t.end - t.begin), shown,
			                  sizeof(shown));
			incomplete_ = true;
			report(file, first, 0, LEVEL_ERROR,
			       "digest of %u bytes does not fit digest type %u (%u bytes) in '%s'",
			       have, digest_type, want, shown);
			return true;
		}
	}
	bool strings = (s_->r_type == T_TXT || s_->r_type == T_SPF) &&
	               has_full_string(s_->r_data, s_->r_data_length);
	if (!strings && memchr(from, '\\', static_cast<size_t>(to - from)) == nullptr) return false;
	span where{nullptr, nullptr};
	text_fault fault = find_fault(from, to, strings, &where);
	if (fault == NO_FAULT) return false;
	uint64_t line = from_line;
	for (const char *p = from; p < where.begin; p++)
		line += *p == '\n';
	span line_text = line_around(from, to, where.begin);
	if (original.begin != nullptr)
		line_text = line_of(original.begin, from_line, line, original.end);
	if (fault == BAD_ESCAPE)
		report_bad_escape(file, line, line_text, where);
	else
		report_scan_error(ZS_TEXT_OVERFLOW, file, line, line_text);
	return true;
}

void zone_check::report_bad_escape(uint16_t file, uint64_t line, span line_text, span escape) {
	char shown[orucfg::SHOWN_SIZE], esc[16];
	span t = trimmed(line_text);
	orucfg::show_text(t.begin, static_cast<size_t>(t.end - t.begin), shown, sizeof(shown));
	orucfg::show_text(escape.begin, static_cast<size_t>(escape.end - escape.begin), esc,
	                  sizeof(esc));
	incomplete_ = true;
	/* The column of the escape when it is in the text shown (not in a
	 * copy of it read again). */
	bool inside = escape.begin >= line_text.begin && escape.begin < line_text.end;
	report(file, line32(line),
	       static_cast<unsigned>((inside ? escape.begin : t.begin) - line_text.begin) + 1,
	       LEVEL_ERROR, "bad escape '%s' in '%s'", esc, shown);
}

void zone_check::scan_text(const char *text, size_t length, uint16_t file, unsigned depth) {
	const char *begin = text, *end = text + length;
	if (length >= 3 && memcmp(text, "\xef\xbb\xbf", 3) == 0) {
		/* Some editors write one; the server reads it as part of the
		 * first line. The rest is read without it. */
		report(file, 1, 1, LEVEL_ERROR,
		       "zone file begins with a UTF-8 byte-order mark; save it without one");
		begin += 3;
	}
	std::optional<crlf_chunks> crlf; /* the rest of the text, once a CRLF is seen */
	/* Where the scanner's last stop was (the newline that ends a line, or
	 * the start of the text), and the line it ends. */
	const char *last = begin;
	uint64_t last_line = 1;
	uint32_t open_line = 0; /* first line of a record read without its ')' */
	span open_text{begin, begin};
	/* The next CRLF chunk to the scanner. */
	auto next_chunk = [&]() {
		flush_pending();
		if (!crlf->next(&begin, &end, &last_line)) {
			nomem_ = true;
			return false;
		}
		last = begin;
		return reset_scanner() && set_input(begin, end, last_line);
	};
	if (begin == end || !set_input(begin, end, 1)) return;
	while (!nomem_) {
		zs_parse_record(s_);
		const char *cur = s_->input.current;
		uint64_t line = s_->line_counter;
		if (s_->state == ZS_STATE_DATA) {
			uint32_t first = record_start(last, last_line, end, line);
			/* Records read inside a '(' that is never closed: the
			 * first of them is where it opened. */
			if (!s_->multiline) {
				open_line = 0;
			} else if (open_line == 0) {
				open_line = first;
				open_text = line_of(last, last_line, first, end);
			}
			if (cur < last || cur > end ||
			    !refused_record(file, last, last_line, first, cur))
				add_record(file, first);
			if (s_->zone_origin_length != shadow_length_ ||
			    memcmp(s_->zone_origin, shadow_, shadow_length_) != 0)
				keep_origin();
			if (cur >= last && cur <= end) {
				last = cur;
				last_line = line;
			}
			continue;
		}
		if (s_->state == ZS_STATE_EOF && crlf && !crlf->done()) {
			if (!next_chunk()) break;
			continue;
		}
		if (s_->state != ZS_STATE_ERROR && s_->state != ZS_STATE_INCLUDE) break;
		if (line < last_line) line = last_line;
		span line_text = line_of(last, last_line, line, end);
		const char *rest = line_text.end;
		uint64_t rest_line = line;

		if (s_->state == ZS_STATE_INCLUDE) {
			include(file, line, line_text, depth);
		} else if (s_->error.code == ZS_DOS_NEWLINE && !crlf) {
			/* The rest again, in chunks without the CR of each CRLF. */
			crlf.emplace(mctx_, last, end, last_line);
			if (!next_chunk()) break;
			continue;
		} else if (s_->error.code == ZS_UNCLOSED_MULTILINE) {
			uint32_t first =
			    open_line != 0 ? open_line : record_start(last, last_line, end, line);
			report_scan_error(ZS_UNCLOSED_MULTILINE, file, first,
			                  open_line != 0 ? open_text
			                                 : line_of(last, last_line, first, end));
			break;
		} else {
			bool fatal = s_->error.fatal, inside = s_->multiline;
			used_scanner_ = false;
			if (inside && !fatal) {
				/* A record across lines, read again whole if it has
				 * what literal_retry escapes. */
				uint64_t close_line = line;
				const char *close = after_closing(line_text, end, &close_line);
				uint32_t first = record_start(last, last_line, end, line);
				span from = line_of(last, last_line, first, end);
				if (from.begin <= line_text.begin &&
				    literal_retry(file, first, span{from.begin, close})) {
					rest = close;
					rest_line = close_line;
					goto next;
				}
			}
			bool handled =
			    on_error(file, line_text, line, span{last, line_text.begin}, depth);
			if (!fatal && !inside && !used_scanner_) {
				/* The scanner goes on after the line by itself. */
				last = line_text.end;
				last_line = line;
				continue;
			}
			if (!handled && inside) rest = after_closing(line_text, end, &rest_line);
		}
	next:
		if (rest <= last && rest < end) {
			/* No step forward: take the next line, so every stop moves on. */
			rest = line_of(last, last_line, last_line + 1, end).end;
			rest_line = last_line + 1;
			if (rest <= last) break;
		}
		last = rest;
		last_line = rest_line;
		if (rest >= end) {
			/* The end of a CRLF chunk is not the end of the text. */
			if (crlf && !crlf->done() && next_chunk()) continue;
			break;
		}
		if (!reset_scanner() || !set_input(rest, end, rest_line)) break;
	}
}

/* A stop for an error. True when the line was taken care of here (a
 * directive we read ourselves, a line the scanner should have skipped, a
 * generic record read again); else its message is given. */
bool zone_check::on_error(uint16_t file, span line_text, uint64_t line, span before,
                          unsigned depth) {
	int code = s_->error.code;
	span t = trimmed(line_text);
	const char *at = t.begin;
	span first = next_word(t, &at);
	if (code == ZS_BAD_DIRECTIVE && word_is(first, "$GENERATE")) {
		generate(file, line, line_text);
		return true;
	}
	if (word_is(first, "$ORIGIN")) {
		/* The scanner has written over its origin: back to the one in
		 * force, then the relative name below it. */
		if (!restore_origin(before)) return true;
		if (code == ZS_BAD_ORIGIN) return relative_origin(file, line, line_text);
		report_scan_error(ZS_BAD_ORIGIN, file, line, line_text);
		return true;
	}
	if (word_is(first, "$INCLUDE")) {
		/* The scanner refuses a relative origin, or no file name:
		 * read the line ourselves. */
		if (!restore_origin(before)) return true;
		used_scanner_ = true;
		include(file, line, line_text, depth);
		return true;
	}
	if (blank_or_comment(line_text)) return true;
	span escape{nullptr, nullptr};
	if (find_fault(line_text.begin, line_text.end, false, &escape) == BAD_ESCAPE) {
		report_bad_escape(file, line, line_text, escape);
		return false;
	}
	if (!s_->multiline && literal_retry(file, line, line_text)) return true;
	if (!s_->multiline && generic_retry(file, line, line_text)) return true;
	int kind = error_kind(line_text);
	if (!s_->multiline && (code == ZS_UNSUPPORTED_TYPE || code == ZS_BAD_NUMBER) &&
	    type_retry(file, line, line_text))
		return true;
	report_scan_error(kind, file, line, line_text);
	return false;
}

/* A record of a type the server knows and the scanner does not (WKS, X25,
 * NSAP, GPOS, TA, ...): taken with its data unchecked, as a record of the
 * type by number. False when the scanner knows the type, or the line is
 * wrong before its type. */
bool zone_check::type_retry(uint16_t file, uint64_t line, span line_text) {
	span type = type_word(line_text);
	dns_rdatatype value = 0;
	oru_textregion region{type.begin, static_cast<unsigned>(type.end - type.begin)};
	if (type.begin == type.end || dns_rdatatype_fromtext(&value, &region) != RESULT_SUCCESS)
		return false;
	size_t prefix = static_cast<size_t>(type.begin - line_text.begin),
	       word = static_cast<size_t>(type.end - type.begin);
	static constexpr char DATA[] = " \\# 1 00\n";
	char *buf = scratch(prefix + word + 16 + sizeof(DATA));
	if (buf == nullptr) return true;
	memcpy(buf, line_text.begin, prefix);
	/* The scanner reads the mnemonic with generic data: it knows it. */
	memcpy(buf + prefix, type.begin, word);
	memcpy(buf + prefix + word, DATA, sizeof(DATA) - 1);
	used_scanner_ = true;
	if (!reset_scanner() || !set_input(buf, buf + prefix + word + sizeof(DATA) - 1, line))
		return true;
	if (zs_parse_record(s_) == 0 && s_->state == ZS_STATE_DATA) return false;
	size_t n = prefix + static_cast<size_t>(snprintf(buf + prefix, 16, "TYPE%u", value));
	memcpy(buf + n, DATA, sizeof(DATA) - 1);
	if (!reset_scanner() || !set_input(buf, buf + n + sizeof(DATA) - 1, line)) return true;
	if (zs_parse_record(s_) != 0 || s_->state != ZS_STATE_DATA) return false;
	s_->r_data_length = 0;
	add_record(file, line32(line));
	return true;
}

/* The kind of the scanner's error on the line it read, for its message:
 * its code, or what the line shows the scanner meant. */
int zone_check::error_kind(span line_text) const {
	int code = s_->error.code;
	span type = type_word(line_text);
	/* A negative TTL, where the type is looked for. */
	if (type.end - type.begin >= 2 && type.begin[0] == '-' && type.begin[1] >= '0' &&
	    type.begin[1] <= '9')
		return ZS_BAD_TTL;
	if (code == ZS_BAD_NUMBER || code == ZS_UNSUPPORTED_TYPE) {
		/* The scanner takes a word it does not know for a number. */
		dns_rdatatype value = 0;
		oru_textregion region{type.begin, static_cast<unsigned>(type.end - type.begin)};
		if (type.begin != type.end && (*type.begin < '0' || *type.begin > '9') &&
		    dns_rdatatype_fromtext(&value, &region) != RESULT_SUCCESS)
			code = ZS_UNSUPPORTED_TYPE;
	}
	/* A record on one line with fewer fields than its type needs (or no
	 * type at all) ends where more of it was due. */
	span t = trimmed(line_text);
	bool whole = !s_->multiline && t.begin < t.end && *t.begin != '$' &&
	             memchr(t.begin, '(', static_cast<size_t>(t.end - t.begin)) == nullptr;
	if (whole && type.begin == type.end &&
	    (code == ZS_BAD_OWNER || code == ZS_UNSUPPORTED_TYPE))
		return INCOMPLETE_RECORD;
	if (whole && type.begin != type.end) {
		unsigned fields = 0;
		const char *at = type.end;
		while (next_word(span{type.end, line_text.end}, &at).begin != line_text.end)
			fields++;
		for (const field_count_row &row : field_counts)
			if (word_is(type, row.type) && fields < row.fields)
				return INCOMPLETE_RECORD;
	}
	if (unclosed_quote(line_text)) return UNCLOSED_QUOTE;
	if (code == ZS_BAD_ADDRESS_CHAR && word_is(type, "A")) return ZS_BAD_IPV4;
	if (code == ZS_BAD_ADDRESS_CHAR && word_is(type, "AAAA")) return ZS_BAD_IPV6;
	return code;
}

/* The wire form of a name as a record's owner would be read: relative
 * names against the origin in force. */
bool zone_check::resolve_name(span name, uint8_t *wire, uint32_t *length) {
	size_t n = static_cast<size_t>(name.end - name.begin);
	for (const char *p = name.begin; p < name.end; p++)
		if (*p == '(' || *p == ')' || *p == '"' || *p == ';') return false;
	static constexpr char RECORD[] = " TYPE65534 \\# 1 00\n";
	char *buf = scratch(n + sizeof(RECORD));
	if (buf == nullptr) return false;
	memcpy(buf, name.begin, n);
	memcpy(buf + n, RECORD, sizeof(RECORD) - 1);
	used_scanner_ = true;
	if (!reset_scanner()) return false;
	uint8_t owner[sizeof(s_->r_owner)];
	uint32_t owner_length = s_->r_owner_length;
	memcpy(owner, s_->r_owner, sizeof(owner));
	bool ok = set_input(buf, buf + n + sizeof(RECORD) - 1, 1) && zs_parse_record(s_) == 0 &&
	          s_->state == ZS_STATE_DATA && s_->r_owner_length <= ZS_MAX_DNAME_LENGTH;
	if (ok) {
		memcpy(wire, s_->r_owner, s_->r_owner_length);
		*length = s_->r_owner_length;
	}
	memcpy(s_->r_owner, owner, sizeof(owner));
	s_->r_owner_length = owner_length;
	return ok;
}

/* "$ORIGIN name" with a relative name: the name below the origin in
 * force. */
bool zone_check::relative_origin(uint16_t file, uint64_t line, span line_text) {
	span t = trimmed(line_text);
	const char *at = t.begin;
	next_word(t, &at);
	span name = next_word(t, &at);
	span extra = next_word(t, &at);
	uint8_t wire[ZS_MAX_DNAME_LENGTH + 1];
	uint32_t length = 0;
	if (name.begin == name.end || extra.begin != extra.end ||
	    !resolve_name(name, wire, &length)) {
		if (nomem_) return true;
		report_scan_error(ZS_BAD_ORIGIN, file, line, line_text);
		return true;
	}
	memcpy(s_->zone_origin, wire, length);
	s_->zone_origin_length = length;
	keep_origin();
	return true;
}

/* A record with bytes the scanner refuses in names and text and the server
 * takes as they are: bytes above 127 (UTF-8 in a TXT record), control
 * characters, and an '@' inside a name (not a name of its own, which is
 * the origin), as in an SOA mailbox written "hostmaster@example.com.". The
 * line is read again with each as "\DDD"; an '@' so read is a warning, as
 * it is seldom meant. False when the line has none. */
bool zone_check::literal_retry(uint16_t file, uint64_t line, span line_text) {
	auto raw = [](char c) {
		auto b = static_cast<unsigned char>(c);
		return b >= 0x80 || (b < ' ' && c != '\t' && c != '\r' && c != '\n');
	};
	auto edge = [](char c) {
		return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '(' || c == ')' ||
		       c == ';';
	};
	size_t count = 0;
	for (const char *p = line_text.begin; p < line_text.end; p++)
		count += raw(*p) || *p == '@';
	if (count == 0) return false;
	size_t n = static_cast<size_t>(line_text.end - line_text.begin);
	char *buf = scratch(n + 3 * count + 2);
	if (buf == nullptr) return true;
	size_t used = 0, ats = 0;
	bool escaped = false, quoted = false;
	for (const char *p = line_text.begin; p < line_text.end; p++) {
		bool inside_name = *p == '@' && !escaped && !quoted &&
		                   ((p > line_text.begin && !edge(p[-1])) ||
		                    (p + 1 < line_text.end && !edge(p[1])));
		if (raw(*p) || inside_name) {
			/* After a '\' the digits alone. */
			used +=
			    static_cast<size_t>(snprintf(buf + used, 5, escaped ? "%03u" : "\\%03u",
			                                 static_cast<unsigned char>(*p)));
			ats += inside_name;
			escaped = false;
			continue;
		}
		if (!escaped && !quoted && *p == ';') {
			/* The comment as it is. */
			while (p < line_text.end && *p != '\n')
				buf[used++] = *p++;
			if (p == line_text.end) break;
		}
		if (*p == '\n') quoted = false;
		if (!escaped && *p == '"') quoted = !quoted;
		escaped = !escaped && *p == '\\';
		buf[used++] = *p;
	}
	if (used == n) return false;
	buf[used++] = '\n';
	used_scanner_ = true;
	if (!reset_scanner() || !set_input(buf, buf + used, line) || zs_parse_record(s_) != 0 ||
	    s_->state != ZS_STATE_DATA) {
		if (nomem_) return true;
		/* At the line of the record it stopped at; a '(' never
		 * closed where the record starts. */
		uint64_t last_line = line;
		for (const char *p = line_text.begin; p < line_text.end; p++)
			last_line += *p == '\n';
		uint64_t at = s_->line_counter > line ? s_->line_counter : line;
		if (at > last_line) at = last_line;
		if (s_->state == ZS_STATE_ERROR && s_->error.code == ZS_UNCLOSED_MULTILINE)
			at = line;
		span copy = line_of(buf, line, at, buf + used - 1);
		span shown = line_of(line_text.begin, line, at, line_text.end), escape{};
		if (find_fault(shown.begin, shown.end, false, &escape) == BAD_ESCAPE)
			report_bad_escape(file, at, shown, escape);
		else
			report_scan_error(error_kind(copy), file, at, shown);
		return true;
	}
	if (refused_record(file, buf, line, line32(line), buf + used, line_text)) return true;
	if (ats > 0) {
		char shown[orucfg::SHOWN_SIZE];
		span t = trimmed(line_of(line_text.begin, line, line, line_text.end));
		orucfg::show_text(t.begin, static_cast<size_t>(t.end - t.begin), shown,
		                  sizeof(shown));
		report(file, line32(line), static_cast<unsigned>(t.begin - line_text.begin) + 1,
		       LEVEL_WARNING, "'@' inside a name is taken as a plain character in '%s'",
		       shown);
	}
	add_record(file, line32(line));
	return true;
}

/* A record in RFC 3597's generic syntax that the scanner refuses: a class
 * as CLASSnnn before the type, or generic data of length 0. The line is
 * read again with the class left out when it is the zone's (a record of
 * another class is refused here), and with "\# 0" as one byte of data
 * that is then dropped. False when the line has neither. */
bool zone_check::generic_retry(uint16_t file, uint64_t line, span line_text) {
	size_t n = static_cast<size_t>(line_text.end - line_text.begin);
	char *buf = scratch(n + 8);
	if (buf == nullptr) return true;
	memcpy(buf, line_text.begin, n);
	span copy{buf, buf + n};
	const char *at = copy.begin;
	bool changed = false, empty_data = false;
	span prev{nullptr, nullptr};
	/* The words before the type: the owner (unless the line starts with
	 * a blank), a TTL and a class in either order. */
	int first = n > 0 && *buf != ' ' && *buf != '\t' ? 1 : 0;
	for (int i = 0;; i++) {
		span w = next_word(copy, &at);
		if (w.begin == w.end || *w.begin == '"') break;
		size_t len = static_cast<size_t>(w.end - w.begin);
		/* Not IN, which the scanner reads itself. */
		uint16_t value =
		    i >= first && i < first + 2 && !word_is(w, "IN") ? class_word(w) : 0;
		if (value != 0) {
			if (value != rclass_) {
				char mine[16], theirs[16];
				report(file, line32(line), 0, LEVEL_ERROR,
				       "class '%s' of the record is not the zone's class '%s'",
				       class_text(value, theirs, sizeof(theirs)),
				       class_text(rclass_, mine, sizeof(mine)));
				return true;
			}
			memset(const_cast<char *>(w.begin), ' ', len);
			changed = true;
		}
		if (len == 1 && *w.begin == '0' && prev.end - prev.begin == 2 &&
		    prev.begin[0] == '\\' && prev.begin[1] == '#') {
			const char *after = at;
			if (next_word(copy, &after).begin == copy.end) {
				/* "\# 0" becomes "\# 1 00", and the byte is dropped. */
				size_t tail = static_cast<size_t>(copy.end - w.end);
				memmove(const_cast<char *>(w.end) + 3, w.end, tail);
				memcpy(const_cast<char *>(w.begin), "1 00", 4);
				copy.end += 3;
				empty_data = changed = true;
				break;
			}
		}
		prev = w;
	}
	if (!changed) return false;
	char *tail = const_cast<char *>(copy.end);
	*tail++ = '\n';
	used_scanner_ = true;
	if (!reset_scanner() || !set_input(buf, tail, line) || zs_parse_record(s_) != 0) {
		if (!nomem_)
			report_scan_error(error_kind(span{buf, copy.end}), file, line, line_text);
		return true;
	}
	if (s_->state == ZS_STATE_DATA) {
		if (empty_data) s_->r_data_length = 0;
		if (!refused_record(file, buf, line, line32(line), tail, line_text))
			add_record(file, line32(line));
	} else if (s_->state == ZS_STATE_ERROR) {
		report_scan_error(error_kind(span{buf, copy.end}), file, line, line_text);
	}
	return true;
}

void zone_check::include(uint16_t file, uint64_t line, span line_text, unsigned depth) {
	span t = trimmed(line_text);
	const char *at = t.begin;
	next_word(t, &at);
	span name = next_word(t, &at);
	span origin = next_word(t, &at);
	span extra = next_word(t, &at);
	if (name.begin == name.end || extra.begin != extra.end) {
		report_scan_error(ZS_BAD_INCLUDE_FILENAME, file, line, line_text);
		return;
	}
	if (*name.begin == '"' && name.end - name.begin >= 2) {
		name.begin++;
		name.end--;
	}
	/* The name as written, its backslash escapes taken. */
	size_t n = static_cast<size_t>(name.end - name.begin);
	char *written = static_cast<char *>(oru_mem_get(mctx_, n + 1));
	if (written == nullptr) {
		nomem_ = true;
		return;
	}
	size_t k = 0;
	for (const char *p = name.begin; p < name.end; p++) {
		if (*p == '\\' && p + 1 < name.end) p++;
		written[k++] = *p;
	}
	written[k] = '\0';
	char *path = oru_mem_strdup(mctx_, written);
	oru_mem_put(mctx_, written, n + 1);
	if (path == nullptr) {
		nomem_ = true;
		return;
	}
	unsigned column = static_cast<unsigned>(name.begin - line_text.begin) + 1;
	uint32_t at_line = line32(line);
	auto fail = [&]() {
		incomplete_ = true;
		oru_mem_free(mctx_, path);
	};

	if (depth + 1 > INCLUDE_DEPTH_MAX) {
		report(file, at_line, column, LEVEL_ERROR,
		       "'$INCLUDE' files nested too deeply (more than %u levels) at '%s'",
		       INCLUDE_DEPTH_MAX, path);
		return fail();
	}
	for (unsigned i = 0; i <= depth; i++)
		if (open_[i].name != nullptr && strcmp(open_[i].name, path) == 0) {
			report(file, at_line, column, LEVEL_ERROR,
			       "'$INCLUDE' cycle: '%s' is already being read", path);
			return fail();
		}
	if (file_count_ > INCLUDE_FILES_MAX) {
		report(file, at_line, column, LEVEL_ERROR, "more than %u '$INCLUDE' files at '%s'",
		       INCLUDE_FILES_MAX, path);
		return fail();
	}
	const char *text = nullptr;
	size_t length = 0;
	int err = reader_ != nullptr ? reader_(closure_, path, &text, &length) : ENOENT;
	if (err == 0 && text == nullptr && length > 0) err = EIO;
	if (err != 0) {
		char buf[256];
		const char *reason = strerror_r(err, buf, sizeof(buf));
		report(file, at_line, column, LEVEL_ERROR, "cannot read '$INCLUDE' file '%s': %s",
		       path, reason);
		return fail();
	}
	for (unsigned i = 0; i <= depth; i++)
		if (text != nullptr && open_[i].text == text) {
			report(file, at_line, column, LEVEL_ERROR,
			       "'$INCLUDE' cycle: '%s' is already being read", path);
			return fail();
		}
	if (length > TEXT_TOTAL_MAX - text_total_) {
		report(file, at_line, column, LEVEL_ERROR, "file '%s' is too large", path);
		return fail();
	}
	text_total_ += length;

	/* The origin and the previous owner come back once the file is read. */
	uint8_t origin_wire[sizeof(s_->zone_origin)];
	uint32_t origin_length = s_->zone_origin_length;
	memcpy(origin_wire, s_->zone_origin, sizeof(origin_wire));
	uint8_t owner[sizeof(s_->r_owner)];
	uint32_t owner_length = s_->r_owner_length;
	memcpy(owner, s_->r_owner, sizeof(owner));
	if (origin.begin != origin.end) {
		uint8_t wire[ZS_MAX_DNAME_LENGTH + 1];
		uint32_t wire_length = 0;
		if (!resolve_name(origin, wire, &wire_length)) {
			if (!nomem_)
				report_scan_error(ZS_BAD_INCLUDE_ORIGIN, file, line, line_text);
			return fail();
		}
		memcpy(s_->zone_origin, wire, wire_length);
		s_->zone_origin_length = wire_length;
	}
	keep_origin();
	uint16_t child = static_cast<uint16_t>(file_count_);
	files_[file_count_++] = path; /* released with the check */
	open_[depth + 1] = open_file{path, text};
	scan_text(text, length, child, depth + 1);
	open_[depth + 1] = open_file{nullptr, nullptr};
	memcpy(s_->zone_origin, origin_wire, sizeof(origin_wire));
	s_->zone_origin_length = origin_length;
	memcpy(s_->r_owner, owner, sizeof(owner));
	s_->r_owner_length = owner_length;
	keep_origin();
}

bool zone_check::start_scanner(const char *origin) {
	s_ = static_cast<zs_scanner_t *>(oru_mem_get(mctx_, sizeof(*s_)));
	if (s_ == nullptr) {
		nomem_ = true;
		return false;
	}
	memset(static_cast<void *>(s_), 0, sizeof(*s_));
	/* The scanner wants the origin absolute. */
	size_t n = strlen(origin);
	bool absolute = n > 0 && origin[n - 1] == '.' && (n < 2 || origin[n - 2] != '\\');
	char buf[NAME_TEXT_SIZE + 2];
	if (n == 0 || n > NAME_TEXT_SIZE) {
		report(0, 0, 0, LEVEL_ERROR, "bad zone origin '%s'", origin);
		return false;
	}
	snprintf(buf, sizeof(buf), "%s%s", origin, absolute ? "" : ".");
	if (zs_init(s_, buf, rclass_, NO_TTL) != 0) {
		if (s_->error.code == ZS_ENOMEM)
			nomem_ = true;
		else
			report(0, 0, 0, LEVEL_ERROR, "bad zone origin '%s'", origin);
		return false;
	}
	scanner_ready_ = true;
	keep_origin();
	if (s_->zone_origin_length == 0 || s_->zone_origin_length > ZS_MAX_DNAME_LENGTH) {
		report(0, 0, 0, LEVEL_ERROR, "bad zone origin '%s'", origin);
		return false;
	}
	origin_length_ = s_->zone_origin_length;
	for (uint32_t i = 0; i < origin_length_; i++)
		origin_[i] = oru_ascii_lower(s_->zone_origin[i]);
	wire_text(origin_, origin_length_, origin_text_);
	return true;
}

oru_result zone_check::run(const char *text, size_t length, const char *filename,
                           const char *origin, const char *rdclass) {
	files_[0] = filename;
	file_count_ = 1;
	open_[0] = open_file{filename, text};
	if (rdclass != nullptr) {
		dns_rdataclass value = 0;
		oru_textregion region{rdclass, static_cast<unsigned>(strlen(rdclass))};
		if (dns_rdataclass_fromtext(&value, &region) != RESULT_SUCCESS) {
			report(0, 0, 0, LEVEL_ERROR, "unknown class '%s'", rdclass);
			return RESULT_FAILURE;
		}
		rclass_ = value;
	}
	if (origin == nullptr || !start_scanner(origin))
		return nomem_ ? RESULT_NOMEMORY : RESULT_FAILURE;
	if (length > TEXT_TOTAL_MAX) {
		report(0, 0, 0, LEVEL_ERROR, "file '%s' is too large",
		       filename != nullptr ? filename : "");
		return RESULT_FAILURE;
	}
	text_total_ = length;
	/* Room for a name a line: the table does not grow while a large zone
	 * is read (only for its $INCLUDE and $GENERATE records). */
	size_t lines = 1;
	if (text != nullptr) {
		const char *end = text + length;
		for (const char *p = text; (p = static_cast<const char *>(memchr(
		                                p, '\n', static_cast<size_t>(end - p)))) != nullptr;
		     p++)
			lines++;
	}
	if (!names_.reserve(lines < UINT32_MAX ? static_cast<uint32_t>(lines) : UINT32_MAX))
		return RESULT_NOMEMORY;
	apex_ = names_.intern(key_, 0);
	if (apex_ == 0) return RESULT_NOMEMORY;
	scan_text(text != nullptr ? text : "", text != nullptr ? length : 0, 0, 0);
	if (nomem_) return RESULT_NOMEMORY;
	check_zone();
	if (nomem_) return RESULT_NOMEMORY;
	return errors_ > 0 ? RESULT_FAILURE : RESULT_SUCCESS;
}

} // namespace zonefile

extern "C" oru_result tolm9_check_zonefile(const char *text, size_t length, const char *filename,
                                           const char *origin, const char *rdclass,
                                           tolm9_zone_readfn reader, void *closure, oru_log *logctx,
                                           oru_mem *mctx) {
	if (mctx == nullptr) return RESULT_FAILURE;
	zonefile::zone_check check(reader, closure, logctx, mctx);
	return check.run(text, length, filename, origin, rdclass);
}
