/*
 * One run of tolm9_check_zonefile: the scanner, the texts being read (the
 * zone file and the $INCLUDE files open above it), the name table and the
 * messages. zonefile.cc drives the scanner and reads the directives it
 * leaves to us; zonefile_records.cc takes each record into the tables and
 * runs the checks of the whole zone; zonefile_generate.cc expands
 * $GENERATE lines.
 */
#ifndef TOLM9_ZONEFILE_CHECK_H
#define TOLM9_ZONEFILE_CHECK_H 1

#include <stddef.h>
#include <stdint.h>

/* The scanner's header declares C functions without saying so. */
extern "C" {
#include <libzscanner/scanner.h>
}
#include <oru/export.h>
#include <oru/log.h>
#include <oru/mem.h>
#include <oru/mem_array.h>
#include <oru/result.h>
#include <tolm9/zone.h>

#include "zonefile_table.h"

namespace zonefile {

/* $INCLUDE files open one inside another, at most. */
inline constexpr unsigned INCLUDE_DEPTH_MAX = 16;
/* $INCLUDE files read in one check, at most (each is a file index). */
inline constexpr unsigned INCLUDE_FILES_MAX = 1024;
/* Records one $GENERATE line makes, and all of them in one check. */
inline constexpr uint32_t GENERATE_RECORDS_MAX = 65536;
inline constexpr uint32_t GENERATE_TOTAL_MAX = 1u << 20;
/* Bytes by which its '$' may make a generated record longer than the
 * $GENERATE line: more than any record's data in text form. */
inline constexpr size_t GENERATE_GROWTH_MAX = 1u << 18;
/* Bytes of text one check reads, the zone file and its includes together:
 * lines and places fit 32 bits. */
inline constexpr size_t TEXT_TOTAL_MAX = UINT32_MAX;
/* The TTL the scanner gives records without one of their own before any
 * $TTL line: not a TTL anyone writes, so such a record is told apart and
 * takes the TTL the server gives it (see add_record). */
inline constexpr uint32_t NO_TTL = UINT32_MAX;
/* The TTL of such a record when there is no TTL before it to take. */
inline constexpr uint32_t DEFAULT_TTL = 3600;
/* The bytes of a CRLF text given to the scanner at a time, without its CRs
 * (the chunk ends at the first newline after them between records). */
inline constexpr size_t CRLF_CHUNK = 1u << 20;
/* Room for a domain name in text form, every byte escaped. */
inline constexpr size_t NAME_TEXT_SIZE = 4 * 255 + 8;

/* A piece of text: [begin, end). */
struct span {
	const char *begin;
	const char *end;
};

/* A record on its way into the name table: the table's slot for it is
 * asked of the cache when it comes, the entry in that slot PENDING_LAG
 * records later, and the record is taken in PENDING_LAG records after
 * that, when both are there: the scanner's work on the records between
 * hides the memory's latency. */
struct pending_record {
	uint32_t hash;
	uint32_t key_length;
	uint32_t ttl;
	uint32_t line;
	uint32_t target_length; /* 0: no target */
	uint16_t type;
	uint16_t file;
	uint8_t target_kind;
	uint8_t key[ZS_MAX_DNAME_LENGTH + 1];    /* below the origin, lower case */
	uint8_t target[ZS_MAX_DNAME_LENGTH + 1]; /* absolute, as the data has it */
};
inline constexpr unsigned PENDING_LAG = 3;
inline constexpr unsigned PENDING_RECORDS = 2 * PENDING_LAG + 1;

/* The first address record at a delegation point. */
struct cut_address {
	uint32_t name;
	uint32_t line;
	uint16_t file;
	uint16_t type;
};

/* The $INCLUDE files open above the text being read. */
struct open_file {
	const char *name;
	const char *text;
};

class zone_check {
      public:
	zone_check(tolm9_zone_readfn reader, void *closure, oru_log *logctx, oru_mem *mctx);
	zone_check(const zone_check &) = delete;
	zone_check &operator=(const zone_check &) = delete;
	~zone_check();

	oru_result run(const char *text, size_t length, const char *filename, const char *origin,
	               const char *rdclass);

	/* Messages: 'file' is an index of files_. Errors make the result a
	 * failure. */
	void report(uint16_t file, uint32_t line, unsigned column, int level, const char *fmt, ...)
	    ORU_PRINTF(6, 7);

      private:
	/* zonefile.cc: the scanner and the directives. */
	bool start_scanner(const char *origin);
	bool set_input(const char *begin, const char *end, uint64_t line);
	void scan_text(const char *text, size_t length, uint16_t file, unsigned depth);
	bool on_error(uint16_t file, span line_text, uint64_t line, span before, unsigned depth);
	bool reset_scanner();
	void keep_origin();
	bool restore_origin(span before);
	void report_scan_error(int code, uint16_t file, uint64_t line, span line_text);
	int error_kind(span line_text) const;
	bool refused_record(uint16_t file, const char *from, uint64_t from_line, uint32_t first,
	                    const char *to, span original = span{nullptr, nullptr});
	void report_bad_escape(uint16_t file, uint64_t line, span line_text, span escape);
	void include(uint16_t file, uint64_t line, span line_text, unsigned depth);
	bool resolve_name(span name, uint8_t *wire, uint32_t *length);
	bool relative_origin(uint16_t file, uint64_t line, span line_text);
	bool literal_retry(uint16_t file, uint64_t line, span line_text);
	bool type_retry(uint16_t file, uint64_t line, span line_text);
	bool generic_retry(uint16_t file, uint64_t line, span line_text);
	char *scratch(size_t size);

	/* zonefile_generate.cc */
	void generate(uint16_t file, uint64_t line, span line_text);
	bool scan_generated(uint16_t file, uint64_t line, const char *text, size_t length);

	/* zonefile_records.cc */
	void add_record(uint16_t file, uint32_t line);
	void take_pending();
	void flush_pending();
	void note_cut_address(uint32_t n, uint32_t before, const pending_record &p);
	bool relative_part(const uint8_t *wire, uint32_t length, uint32_t *relative) const;
	uint32_t intern_lower(const uint8_t *wire, uint32_t length);
	void repeated_origin(uint16_t file, uint32_t line, uint32_t relative);
	void add_type(uint32_t n, uint16_t type, uint32_t ttl, uint16_t file, uint32_t line);
	void add_target(const uint8_t *wire, uint32_t length, target_kind kind, uint16_t file,
	                uint32_t line);
	void check_zone();
	void check_subtrees();
	void check_targets();
	bool answered_elsewhere(uint32_t n) const;
	void report_target(uint32_t n, uint8_t kind, uint16_t file, uint32_t line);
	const char *name_text(uint32_t n, char *buf);
	const char *wire_text(const uint8_t *wire, uint32_t length, char *buf) const;
	const char *class_text(uint16_t rclass, char *buf, size_t size) const;

	tolm9_zone_readfn reader_;
	void *closure_;
	oru_log *logctx_;
	oru_mem *mctx_;
	zs_scanner_t *s_ = nullptr;
	bool scanner_ready_ = false;
	bool nomem_ = false;
	bool used_scanner_ = false; /* set when a stop's handling scanned other text */
	/* The origin in force at the scanner's last record. */
	uint8_t shadow_[ZS_MAX_DNAME_LENGTH + ZS_MAX_LABEL_LENGTH] = {};
	uint32_t shadow_length_ = 0;
	/* Something was not read (a syntax error, an unreadable $INCLUDE):
	 * the checks that a record is missing would be guesses, and stay off. */
	bool incomplete_ = false;
	unsigned errors_ = 0;

	const char *files_[INCLUDE_FILES_MAX + 1] = {};
	unsigned file_count_ = 0;
	open_file open_[INCLUDE_DEPTH_MAX + 1] = {};
	size_t text_total_ = 0;
	uint32_t generated_ = 0;

	char *scratch_ = nullptr;
	size_t scratch_size_ = 0;

	/* The zone. */
	uint16_t rclass_ = 1;
	uint8_t origin_[ZS_MAX_DNAME_LENGTH + 1] = {}; /* wire, lower case */
	uint32_t origin_length_ = 0;
	char origin_text_[NAME_TEXT_SIZE] = {};
	name_table names_;
	uint32_t apex_ = 0;
	uint64_t records_ = 0;
	/* The TTL of the record before, for records without one before any
	 * $TTL line. */
	uint32_t last_ttl_ = 0;
	bool have_last_ttl_ = false;
	bool has_cuts_ = false, has_dname_ = false;
	/* The names NS records inside the zone name: the addresses below a
	 * delegation that are glue. */
	oru_mem_array<uint32_t> ns_named_;
	oru_mem_array<cut_address> cut_addresses_;
	/* The last owner reported as ending with the origin twice. */
	uint8_t repeat_[ZS_MAX_DNAME_LENGTH + 1] = {};
	uint32_t repeat_length_ = 0;
	uint16_t soa_file_ = 0;
	uint32_t soa_line_ = 0;
	uint8_t key_[ZS_MAX_DNAME_LENGTH + 1] = {};
	pending_record pending_[PENDING_RECORDS] = {};
	unsigned pending_first_ = 0, pending_count_ = 0;
	bool taking_ = false; /* a pending record is being taken in */
};

/* The line of 'at' in [begin, end): from the byte after the newline before
 * it to the newline at or after it. */
span line_around(const char *begin, const char *end, const char *at);
/* [begin, end) without blanks at either end. */
span trimmed(span s);
/* The next blank-separated word of s from *at (a quoted string whole, a
 * comment ends the line); empty at the end. */
span next_word(span s, const char **at);
/* Whether the word is 'word', without regard to case. */
bool word_is(span s, const char *word);

} // namespace zonefile

#endif
