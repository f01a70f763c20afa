/*
 * Domain names: text to wire form, wire form to text, comparisons.
 *
 * Wire form: length-prefixed labels, an absolute name ending in the root
 * label (a zero length). A relative name is completed with the origin.
 */
#include <cstring>

#include <dns/name.h>
#include <oru/ascii.h>

namespace {

constexpr unsigned int ATTR_ABSOLUTE = 0x1u;

constexpr unsigned char root_wire[1] = {0};
const dns_name root_name = {
    const_cast<unsigned char *>(root_wire), 1, 1, ATTR_ABSOLUTE, nullptr, nullptr};

bool is_digit(unsigned char c) {
	return c >= '0' && c <= '9';
}

/* Octet tables, 256 entries each: the octet as it is, and folded to lower
 * case; the parser copies through one of them so it has no case branch. */
struct octet_table {
	unsigned char to[256];
};

constexpr octet_table make_octets(bool downcase) {
	octet_table t{};
	for (unsigned int c = 0; c < 256; c++)
		t.to[c] = downcase ? oru_ascii_lower(static_cast<unsigned char>(c))
		                   : static_cast<unsigned char>(c);
	return t;
}

constexpr octet_table same_octets = make_octets(false);
constexpr octet_table lower_octets = make_octets(true);

/* How an octet is printed: as it is, after a backslash, or as \DDD. */
enum print_class : unsigned char { PRINT_PLAIN, PRINT_ESCAPED, PRINT_DECIMAL };

constexpr print_class print_class_of(unsigned int c) {
	switch (c) {
	case '.':
	case '\\':
	case '"':
	case '(':
	case ')':
	case ';':
	case '$':
	case '@':
		return PRINT_ESCAPED;
	default:
		return c < 0x21 || c > 0x7e ? PRINT_DECIMAL : PRINT_PLAIN;
	}
}

struct print_table {
	print_class of[256];
};

constexpr print_table make_print_table() {
	print_table t{};
	for (unsigned int c = 0; c < 256; c++)
		t.of[c] = print_class_of(c);
	return t;
}

constexpr print_table print_classes = make_print_table();

/* Wire form being built: labels are appended, limits checked as we go. The
 * label being read is written in place, so the data has room for one label
 * beyond the longest name; the limits are checked when the label ends. */
struct wire_builder {
	unsigned char data[DNS_NAME_MAXWIRE + DNS_NAME_MAXLABEL + 1];
	unsigned int length = 0;
	unsigned int labels = 0;
	unsigned char offsets[128];
};

/* Parses the text into relative labels; sets *absolute when it ends in a dot.
 * Errors are found in text order: an empty label at its dot, a bad escape or
 * a label too long at its octet, a name too long at the end of the label
 * that makes it so. */
oru_result parse_labels(const unsigned char *p, const unsigned char *end, bool downcase,
                        wire_builder *w, bool *absolute) {
	*absolute = false;
	if (end - p == 1 && *p == '.') {
		*absolute = true;
		return RESULT_SUCCESS;
	}
	const unsigned char *octets = (downcase ? lower_octets : same_octets).to;
	unsigned char *data = w->data;
	unsigned int length = 0; /* of the labels ended so far */
	unsigned int labels = 0;
	while (p < end) {
		/* One label: its octets go after the place of its length. */
		unsigned char *label = data + length + 1;
		unsigned int n = 0;
		bool dot = false;
		while (p < end) {
			unsigned char c = *p++;
			if (c == '.') {
				dot = true;
				break;
			}
			if (c == '\\') [[unlikely]] {
				if (p == end) return RESULT_BADESCAPE;
				c = *p++;
				if (is_digit(c)) {
					if (end - p < 2 || !is_digit(p[0]) || !is_digit(p[1]))
						return RESULT_BADESCAPE;
					unsigned int v =
					    (c - '0') * 100u + (p[0] - '0') * 10u + (p[1] - '0');
					if (v > 255) return RESULT_BADESCAPE;
					c = static_cast<unsigned char>(v);
					p += 2;
				}
			}
			if (n == DNS_NAME_MAXLABEL) return RESULT_LABELTOOLONG;
			label[n++] = octets[c];
		}
		if (n == 0) {
			/* Only a dot ends an empty label here (p < end on entry). */
			return RESULT_EMPTYLABEL;
		}
		/* A relative name still needs room for at least the root label. */
		if (length + 1 + n > DNS_NAME_MAXWIRE - 1) return RESULT_NAMETOOLONG;
		w->offsets[labels++] = static_cast<unsigned char>(length);
		data[length] = static_cast<unsigned char>(n);
		length += 1 + n;
		if (dot && p == end) *absolute = true;
	}
	w->length = length;
	w->labels = labels;
	return RESULT_SUCCESS;
}

/* Appends the labels of a name (its root label included). */
oru_result append_name(wire_builder *w, const dns_name *origin, bool downcase) {
	if (w->length + origin->length > DNS_NAME_MAXWIRE) return RESULT_NAMETOOLONG;
	unsigned int i = 0;
	while (i < origin->length) {
		unsigned int len = origin->ndata[i];
		w->offsets[w->labels++] = static_cast<unsigned char>(w->length);
		w->data[w->length++] = static_cast<unsigned char>(len);
		for (unsigned int k = 1; k <= len; k++)
			w->data[w->length++] =
			    downcase ? oru_ascii_lower(origin->ndata[i + k]) : origin->ndata[i + k];
		i += len + 1;
		if (len == 0) break;
	}
	return RESULT_SUCCESS;
}

/* Appends text to a bounded output, always leaving it NUL-terminated. */
struct text_out {
	char *buf;
	unsigned int size;
	unsigned int used = 0;
	void put(const char *s, unsigned int n) {
		for (unsigned int i = 0; i < n && used + 1 < size; i++)
			buf[used++] = s[i];
		buf[used] = 0;
	}
};

bool labels_equal(const unsigned char *a, const unsigned char *b, unsigned int n) {
	for (unsigned int i = 0; i < n; i++) {
		if (oru_ascii_lower(a[i]) != oru_ascii_lower(b[i])) return false;
	}
	return true;
}

} // namespace

extern "C" const dns_name *const dns_rootname = &root_name;

extern "C" void dns_name_init(dns_name *name, unsigned char *offsets) {
	name->ndata = nullptr;
	name->length = 0;
	name->labels = 0;
	name->attributes = 0;
	name->offsets = offsets;
	name->buffer = nullptr;
}

extern "C" void dns_name_setbuffer(dns_name *name, oru_buffer *buffer) {
	name->buffer = buffer;
}

extern "C" oru_result dns_name_fromtext(dns_name *name, oru_buffer *source, const dns_name *origin,
                                        unsigned int options, oru_buffer *target) {
	/* Without a target the name's own buffer holds the result, from its start. */
	oru_buffer *out = target != nullptr ? target : name->buffer;
	if (out == nullptr) return RESULT_NOSPACE;
	const unsigned char *p = source->base + source->current;
	const unsigned char *end = source->base + source->used;
	if (p >= end) return RESULT_UNEXPECTEDEND;
	bool downcase = (options & DNS_NAME_DOWNCASE) != 0;

	wire_builder w;
	bool absolute = false;
	oru_result r = RESULT_SUCCESS;
	if (end - p == 1 && *p == '@') {
		if (origin == nullptr) return RESULT_SYNTAX;
		r = append_name(&w, origin, downcase);
		absolute = (origin->attributes & ATTR_ABSOLUTE) != 0;
	} else {
		r = parse_labels(p, end, downcase, &w, &absolute);
		if (r == RESULT_SUCCESS && absolute) {
			w.offsets[w.labels++] = static_cast<unsigned char>(w.length);
			w.data[w.length++] = 0;
		} else if (r == RESULT_SUCCESS && origin != nullptr) {
			r = append_name(&w, origin, downcase);
			absolute = (origin->attributes & ATTR_ABSOLUTE) != 0;
		}
	}
	if (r != RESULT_SUCCESS) return r;

	if (target == nullptr) out->used = 0;
	if (oru__buffer_availablelength(out) < w.length) return RESULT_NOSPACE;
	unsigned char *ndata = out->base + out->used;
	oru__buffer_copyin(out, w.data, w.length);
	source->current = source->used;

	name->ndata = ndata;
	name->length = w.length;
	name->labels = w.labels;
	name->attributes = absolute ? ATTR_ABSOLUTE : 0;
	if (name->offsets != nullptr) std::memcpy(name->offsets, w.offsets, w.labels);
	return RESULT_SUCCESS;
}

namespace {

/* Writes the text of the labels from 'out' on, without bounds: the caller
 * has room for four bytes an octet and the NUL. */
char *format_labels(const unsigned char *ndata, unsigned int length, char *out) {
	unsigned int i = 0;
	bool first = true;
	while (i < length) {
		unsigned int len = ndata[i];
		if (len == 0) break;
		if (!first) *out++ = '.';
		first = false;
		/* A label longer than the data left (a malformed name) is cut. */
		unsigned int k_end = len < length - i ? len : length - i - 1;
		const unsigned char *label = ndata + i + 1;
		for (unsigned int k = 0; k < k_end; k++) {
			unsigned char c = label[k];
			switch (print_classes.of[c]) {
			case PRINT_PLAIN:
				*out++ = static_cast<char>(c);
				break;
			case PRINT_ESCAPED:
				*out++ = '\\';
				*out++ = static_cast<char>(c);
				break;
			case PRINT_DECIMAL:
				*out++ = '\\';
				*out++ = static_cast<char>('0' + c / 100);
				*out++ = static_cast<char>('0' + (c / 10) % 10);
				*out++ = static_cast<char>('0' + c % 10);
				break;
			}
		}
		i += len + 1;
	}
	*out = 0;
	return out;
}

} // namespace

extern "C" bool dns_name_isplaintext(const char *text, unsigned int length,
                                     unsigned int *keylength) {
	if (length == 1 && text[0] == '.') {
		*keylength = 1;
		return true;
	}
	const auto *p = reinterpret_cast<const unsigned char *>(text);
	unsigned int n = length;
	if (n > 0 && p[n - 1] == '.') n--;
	/* Without the final dot: its wire form is n + 2 octets. */
	if (n == 0 || n > DNS_NAME_MAXWIRE - 2) return false;
	/* Escapes, and octets that would print escaped, take the parse; a
	 * label is the run between two dots (or an end). */
	unsigned int label_start = 0;
	for (unsigned int i = 0; i < n; i++) {
		if (print_classes.of[p[i]] == PRINT_PLAIN) [[likely]]
			continue;
		if (p[i] != '.' || i == label_start || i - label_start > DNS_NAME_MAXLABEL)
			return false;
		label_start = i + 1;
	}
	if (n == label_start || n - label_start > DNS_NAME_MAXLABEL) return false;
	*keylength = n;
	return true;
}

extern "C" void dns_name_format(const dns_name *name, char *buf, unsigned int size) {
	if (buf == nullptr || size == 0) return;
	text_out out{buf, size};
	buf[0] = 0;
	if (name->length == 0 || name->ndata == nullptr) {
		out.put("@", 1);
		return;
	}
	if (name->ndata[0] == 0) {
		out.put(".", 1);
		return;
	}
	/* Every octet takes at most four bytes and each label ends in at most
	 * one dot, so a buffer of this size cannot be too small. */
	if (size > 4u * name->length) {
		format_labels(name->ndata, name->length, buf);
		return;
	}
	/* A small buffer: the text is built whole, then cut to fit. */
	char text[4 * DNS_NAME_MAXWIRE + 1];
	unsigned int length = name->length < DNS_NAME_MAXWIRE ? name->length : DNS_NAME_MAXWIRE;
	char *text_end = format_labels(name->ndata, length, text);
	out.put(text, static_cast<unsigned int>(text_end - text));
}

extern "C" bool dns_name_equal(const dns_name *a, const dns_name *b) {
	return a->length == b->length &&
	       (a->attributes & ATTR_ABSOLUTE) == (b->attributes & ATTR_ABSOLUTE) &&
	       labels_equal(a->ndata, b->ndata, a->length);
}

extern "C" bool dns_name_issubdomain(const dns_name *a, const dns_name *b) {
	if ((a->attributes & ATTR_ABSOLUTE) != (b->attributes & ATTR_ABSOLUTE)) return false;
	if (b->length > a->length) return false;
	/* b must be a suffix of a that starts at a label boundary. */
	unsigned int i = 0;
	while (i < a->length) {
		unsigned int rest = a->length - i;
		if (rest == b->length) return labels_equal(a->ndata + i, b->ndata, rest);
		if (rest < b->length || a->ndata[i] == 0) return false;
		i += a->ndata[i] + 1u;
	}
	return b->length == 0;
}

extern "C" bool dns_name_iswildcard(const dns_name *name) {
	return name->length >= 2 && name->ndata[0] == 1 && name->ndata[1] == '*';
}

extern "C" bool dns_name_isabsolute(const dns_name *name) {
	return (name->attributes & ATTR_ABSOLUTE) != 0;
}
