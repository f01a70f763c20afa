/*
 * What the JSON form, the difference of two trees and the printer share:
 * the alternative of a union a value was read as, a value printed on one
 * line, the canonical names of zones and classes, which clauses are keyed
 * statements, output handed on in blocks, and a growable text in memory
 * from the caller's context.
 */
#ifndef ORUCFG_SCRIPT_INTERNAL_H
#define ORUCFG_SCRIPT_INTERNAL_H 1

#include <cstddef>
#include <cstring>

#include <oru/mem.h>
#include <orucfg/cfg.h>

#include "grammar.h"
#include "tree.h"

namespace orucfg {

/* The alternative of a union that 'v' was read as, or null (printer.cc). */
const cfg_type *union_alt(const cfg_type *type, const cfg_obj *v);
/* The type 'v' of 'type' was read as: unions resolved to their alternative,
 * optionals that hold a value to their element (printer.cc). */
const cfg_type *value_type(const cfg_type *type, const cfg_obj *v);
/* Writes 'v' of 'type' in the configuration's syntax, blocks and lists on
 * the same line (printer.cc). */
void print_value_line(const cfg_type *type, const cfg_obj *v, unsigned int flags, cfg_printfn fn,
                      void *closure);

/* Writes the JSON form of a clause's value in 'block' (json_print.cc); with
 * 'element', 'value' is one repetition of a clause that may repeat. Zones
 * keyed in it take 'vclass' as their view's class. */
void json_clause_value(const cfg_block *block, const cfg_clause &row, const cfg_obj *value,
                       bool element, const char *vclass, unsigned int flags, cfg_printfn fn,
                       void *closure);

/* The JSON form of a value of 'type' (json_print.cc). */
void json_value(const cfg_type *type, const cfg_obj *v, const char *vclass, unsigned int flags,
                cfg_printfn fn, void *closure);
/* A text as a JSON string (json_print.cc). */
void json_text(const char *text, cfg_printfn fn, void *closure);
/* Everything on one line. */
inline constexpr unsigned int JSON_COMPACT = CFG_PRINTER_ONELINE;

/* Room for a zone's key: a printed name, '/' and a class. */
inline constexpr size_t ZONE_KEY_SIZE = 1024 + 32;

/* A statement's name as the name printer gives it: no final dot, the root
 * as "."; the text as written when it is not a domain name. 'downcase'
 * gives it in lower case, as names compare (names.cc). */
void format_zone_name(const cfg_obj *name, bool downcase, char *buf, size_t size);
/* The class mnemonic of a class field in capitals (IN, CH, HS, NONE, ANY,
 * CLASSnnn); false with "" when none is written (names.cc). */
bool format_class(const cfg_obj *cls, char *buf, size_t size);
/* The key a zone statement has in its view: its name, and "/CLASS" when its
 * class (as written, else the view's: 'view_class') is not IN (names.cc). */
void zone_key(const cfg_obj *zone, const char *view_class, bool downcase, char *buf, size_t size);

/* The files a whole tree was read from, in the order they were first read
 * (parse_api.cc); 0 for an object that is not a whole tree. */
unsigned int tree_files(const cfg_obj *tree, const char *const **files);

/* The tuple types of the zone and view statements (a name, a class and a
 * block of clauses). */
bool is_zone_or_view(const cfg_type *type);
bool is_zone_type(const cfg_type *type);
/* A clause whose repetitions are statements known by their names (zone,
 * view, key, acl, masters, server, ...): a named block or a tuple whose first
 * field is its name, standing at the top level or in a view. */
bool keyed_row(const cfg_block *block, const cfg_clause &row);
/* A clause of a view that also stands at the top level: a statement. */
bool statement_row(const cfg_block *block, const cfg_clause &row);
/* The name of a keyed statement's element: its map name or first field. */
const cfg_obj *statement_name(const cfg_obj *elem);

/* Output gathered into a block and handed to a print callback a block at a
 * time, so that the callback is not called for every piece; what is left is
 * handed on by flush() or when the object goes. */
class block_output {
      public:
	block_output(cfg_printfn fn, void *closure) : fn_(fn), closure_(closure) {}
	~block_output() { flush(); }
	block_output(const block_output &) = delete;
	block_output &operator=(const block_output &) = delete;

	void put(const char *s, size_t n) {
		while (n > 0) {
			size_t room = sizeof(buf_) - used_;
			size_t k = n < room ? n : room;
			std::memcpy(buf_ + used_, s, k);
			used_ += k;
			s += k;
			n -= k;
			if (used_ == sizeof(buf_)) flush();
		}
	}
	void put(const char *s) { put(s, std::strlen(s)); }
	void flush() {
		if (used_ > 0) fn_(closure_, buf_, used_);
		used_ = 0;
	}

      private:
	cfg_printfn fn_;
	void *closure_;
	char buf_[4096];
	size_t used_ = 0;
};

/* Text growing in memory from a memory context. Out of memory is sticky:
 * appends stop, failed() says so. */
class text_buffer {
      public:
	explicit text_buffer(oru_mem *mctx) : mctx_(mctx) {}
	~text_buffer() {
		if (data_ != nullptr) oru_mem_put(mctx_, data_, cap_);
	}
	text_buffer(const text_buffer &) = delete;
	text_buffer &operator=(const text_buffer &) = delete;

	void append(const char *s, size_t n) {
		if (failed_) return;
		if (size_ + n + 1 > cap_ && !grow(size_ + n + 1)) return;
		if (n > 0) std::memcpy(data_ + size_, s, n);
		size_ += n;
		data_[size_] = '\0';
	}
	void append(const char *s) { append(s, std::strlen(s)); }
	void clear() {
		size_ = 0;
		if (data_ != nullptr) data_[0] = '\0';
	}
	void truncate(size_t n) {
		if (n < size_) {
			size_ = n;
			data_[n] = '\0';
		}
	}
	const char *c_str() const { return data_ != nullptr ? data_ : ""; }
	size_t size() const { return size_; }
	bool failed() const { return failed_; }
	/* What was to be written here could not be made: out of memory too. */
	void fail() { failed_ = true; }
	static void sink(void *closure, const char *text, size_t length) {
		static_cast<text_buffer *>(closure)->append(text, length);
	}

      private:
	bool grow(size_t need) {
		size_t ncap = cap_ == 0 ? 256 : cap_;
		while (ncap < need)
			ncap *= 2;
		auto *n = static_cast<char *>(oru_mem_get(mctx_, ncap));
		if (n == nullptr) {
			failed_ = true;
			return false;
		}
		if (size_ > 0) std::memcpy(n, data_, size_);
		if (data_ != nullptr) oru_mem_put(mctx_, data_, cap_);
		data_ = n;
		cap_ = ncap;
		return true;
	}
	oru_mem *mctx_;
	char *data_ = nullptr;
	size_t size_ = 0;
	size_t cap_ = 0;
	bool failed_ = false;
};

} // namespace orucfg

#endif
