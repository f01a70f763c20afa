/*
 * The parser: one generic walk over the grammar tables. It reads files (and
 * their includes) through the lexer, builds objects in the tree arena, and
 * reports every problem through the caller's log context, recovering at the
 * next statement so that one run reports several errors.
 */
#ifndef ORUCFG_PARSER_H
#define ORUCFG_PARSER_H 1

#include <sys/types.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <oru/log.h>
#include <oru/mem.h>
#include <orucfg/cfg.h>

#include "arena.h"
#include "grammar.h"
#include "lexer.h"
#include "shown_text.h"
#include "tree.h"

namespace orucfg {

/* Limits that keep any input from exhausting the stack or the patience. */
inline constexpr unsigned NEST_MAX = 64;    /* braces, address-match lists included */
inline constexpr unsigned INCLUDE_MAX = 16; /* include files open at once */
inline constexpr unsigned ERRORS_MAX = 100; /* then the parser gives up */
inline constexpr size_t FILE_SIZE_MAX = size_t{1} << 31;
/* Bytes before the root map: where the tree keeps its arena. */
inline constexpr size_t ROOT_PREFIX = 8;
/* Objects reach their file slot, the root from behind its prefix too. */
static_assert(arena::FILE_REACH % FILE_UNIT == 0 &&
              arena::FILE_REACH + ROOT_PREFIX <= FILE_DISTANCE_MAX);
static_assert(BLOCK_ROWS_MAX <= obj_map::COUNT_MASK);

/* What read_file returns for a file that is not a regular one where only a
 * regular file is read (every include), and for a device as the top file:
 * such a file may never end (/dev/zero), wait for a person (a terminal) or
 * for a writer (a named pipe), or be the reader's own input (/dev/stdin), so
 * it is refused before any read. A pipe is read as the top file:
 * `<(command)` is a real use. */
inline constexpr int READ_NOT_REGULAR = CFG_READ_NOTREGULAR;
/* The two halves of the message for a file that could not be read (other
 * than READ_NOT_REGULAR, which has its own). */
inline const char *read_error_verb(int err) {
	return err == EISDIR ? "cannot read" : "cannot open";
}
inline const char *read_error_reason(int err) {
	return std::strerror(err);
}

struct pos {
	uint32_t line;
	uint32_t col;
};
inline pos pos_of(const token &t) {
	return pos{t.line, t.col};
}

/* Copies a short run of bytes without calling memcpy; every load stays
 * inside [src, src + n). */
inline void copy_bytes(char *dst, const char *src, size_t n) {
	if (n >= 8 && n <= 16) {
		uint64_t a, b;
		std::memcpy(&a, src, 8);
		std::memcpy(&b, src + n - 8, 8);
		std::memcpy(dst, &a, 8);
		std::memcpy(dst + n - 8, &b, 8);
	} else if (n >= 4 && n < 8) {
		uint32_t a, b;
		std::memcpy(&a, src, 4);
		std::memcpy(&b, src + n - 4, 4);
		std::memcpy(dst, &a, 4);
		std::memcpy(dst + n - 4, &b, 4);
	} else if (n < 4) {
		for (size_t i = 0; i < n; i++)
			dst[i] = src[i];
	} else {
		std::memcpy(dst, src, n);
	}
}

/* A clause waiting for its map to be complete. */
struct pending_clause {
	const cfg_obj *value;
	uint32_t row;
	uint32_t pad;
};
/* A clause that may appear once, with where it first appeared. */
struct single_clause {
	const char *file;
	uint32_t row;
	uint32_t line;
};
struct open_file {
	dev_t dev;
	ino_t ino;
};
/* A top-level clause that may appear once, parsed in a piece of the text:
 * whether an earlier piece defined it too is decided when the pieces are
 * joined, after the piece's first 'messages' messages. */
struct top_single {
	size_t messages;
	size_t pending; /* its entry among the piece's pending clauses */
	const char *file;
	uint32_t row;
	uint32_t line;
	uint32_t col;
};
/* What the parsers of the pieces of one text share (parse_pieces.cc). */
struct piece_shared;
/* The one copy of a file's name that the objects of every piece point at;
 * null when out of memory. */
const char *shared_name(piece_shared *shared, const char *name);
/* parser::read_source for an include of a piece (regular files only): the
 * reader is called by one piece at a time, and its text copied meanwhile. */
int shared_read(piece_shared *shared, cfg_readfn reader, void *closure, oru_mem *mctx,
                const char *asked, const char *root, const char *path, char **textp,
                size_t *lengthp, size_t *capp, open_file *id);
/* The messages of a piece, kept until the pieces are joined. */
struct captured_messages;

class parser final : public lex_reporter {
      public:
	parser(const cfg_parseopts *opts, oru_log *lctx, oru_mem *mctx, arena *a);
	~parser();
	parser(const parser &) = delete;
	parser &operator=(const parser &) = delete;

	/* Parses the top level in pieces on the caller's tasks, as parse_top
	 * would: false, with nothing reported, when the text is to be parsed
	 * whole instead by a parser of its own (this one is then spent).
	 * 'discardable': the pages of the text may be handed back while it is
	 * read and read again from its file. */
	bool parse_top_pieces(const char *text, size_t length, const char *filename,
	                      const open_file *self, bool newline_end, bool discardable,
	                      const cfg_tasks *tasks, const cfg_obj **root);
	/* Parses a whole text as the top level; null after any error. */
	/* text[length] is NUL, or (newline_end) text ends in a line feed. */
	const cfg_obj *parse_top(const char *text, size_t length, const char *filename,
	                         const open_file *self, bool newline_end);
	bool failed() const { return errors_ > 0 || fatal_; }
	/* With CFG_PARSE_PARTIAL: every error was one recovered from inside a
	 * statement, so the tree of what parsed may be checked. */
	bool usable_despite_errors() const { return partial_ && !fatal_ && errors_ == recovered_; }
	bool out_of_memory() const { return nomem_; }
	/* Keeps the interned names of the files read, in the order first read,
	 * in the arena; false when out of memory. */
	bool keep_file_names();

	using lex_reporter::lex_error;
	void lex_error(uint32_t line, uint32_t col, const char *code, const char *message) override;
	void lex_recovered(uint32_t line, uint32_t col, const char *code,
	                   const char *message) override;

	/* Reads a whole file into memory, followed by a NUL: a large regular
	 * file is mapped (with a page of zeros after it), anything else is read
	 * into memory from the memory context. Returns 0, an errno value, or
	 * READ_NOT_REGULAR. With 'regular', anything but a regular file is
	 * refused; else a directory is EISDIR, a device READ_NOT_REGULAR, and a
	 * pipe is read to its end. release_text gives the memory back. With a
	 * root, an absolute 'path' is opened under it as a process whose root it
	 * is would open it (cfg_file_open): symbolic links and '..' do not
	 * leave it. */
	static int read_file(oru_mem *mctx, const char *root, const char *path, bool regular,
	                     char **textp, size_t *lengthp, size_t *capp, open_file *id);
	static void release_text(oru_mem *mctx, char *text, size_t cap);
	/* Whether a text read by read_file is the file's mapping. */
	static bool text_is_mapped(size_t cap);
	/* 'path' taken under 'root' when both are given and 'path' is absolute:
	 * the root joined to the path, with every '..' that would climb above
	 * the root dropped: the name a reader is asked for. Null (*sizep 0)
	 * when the path is used as it is; else memory of *sizep bytes from
	 * mctx, or null with *sizep set when that is out of memory. */
	static char *path_under_root(oru_mem *mctx, const char *root, const char *path,
	                             size_t *sizep);
	/* The same, asking the caller's reader first (when there is one) for
	 * 'asked', the name path_under_root gives. */
	static int read_source(const cfg_readfn reader, void *closure, oru_mem *mctx,
	                       const char *asked, const char *root, const char *path, bool regular,
	                       char **textp, size_t *lengthp, size_t *capp, open_file *id);
	/* Where the texts of the included files come from; none: the disk. */
	void set_reader(cfg_readfn reader, void *closure) {
		reader_ = reader;
		reader_closure_ = closure;
	}

      private:
	/* Messages. */
	void report(int level, const char *file, pos at, const char *fmt, ...)
	    __attribute__((format(printf, 5, 6)));
	/* A message already formatted, with the code of its format. */
	void report_text(int level, const char *file, pos at, const char *code, const char *text);
	/* Counts an error; gives up after too many. */
	void count(int level, const char *file, pos at);
	void verror_at(pos at, const char *fmt, va_list ap) __attribute__((format(printf, 3, 0)));
	void error_at(pos at, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
	void expected(const char *what, const token &t);
	void expected_at(const char *what, const token &t, pos at);
	void no_memory();
	void byte_order_mark();

	/* Blocks. */
	bool parse_body(const cfg_block *block, size_t mark, size_t singles_mark, bool closing,
	                uint32_t level, pos opened);
	void parse_clause(const cfg_block *block, size_t singles_mark, uint32_t level);
	enum class skipped { HIDDEN, LATER, MISPLACED, UNKNOWN };
	skipped unknown_clause(const cfg_block *block, const token &t);
	bool skip_is_harmless(const cfg_block *block, const token &t, skipped kind) const;
	bool semicolon_left_out(const cfg_block *block, uint32_t level);
	void recovered_since(unsigned errors_before, unsigned recovered_before) {
		recovered_ = recovered_before + (errors_ - errors_before);
	}
	void parse_include(const cfg_block *block, size_t mark, size_t singles_mark,
	                   uint32_t level);
	void add_clause(const cfg_block *block, size_t singles_mark, uint32_t row,
	                const cfg_obj *value, pos keyword);
	const cfg_obj *build_map(const cfg_block *block, size_t mark, const cfg_obj *name, pos at,
	                         size_t prefix);
	const cfg_obj *finish_map(const cfg_block *block, const cfg_obj *const *members,
	                          const uint16_t *slot_row, size_t nslots, pos at, size_t prefix,
	                          size_t mark);
	void skip_statement(uint32_t level);
	/* Gives a map the flags of what it lacks (missing_), and clears them. */
	const cfg_obj *mark_missing(const cfg_obj *m);
	void include_not_read(pos at, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
	bool expect_semicolon();

	/* Values (parse_values.cc, parse_aml.cc). */
	const cfg_obj *value(const cfg_type *type);
	const cfg_obj *scalar_string(const cfg_type *type);
	const cfg_obj *number(const cfg_type *type);
	const cfg_obj *boolean(const cfg_type *type);
	const cfg_obj *size(const cfg_type *type);
	const cfg_obj *keyword_choice(const cfg_type *type);
	const cfg_obj *sockaddr(const cfg_type *type);
	const cfg_obj *netprefix(const cfg_type *type);
	const cfg_obj *list(const cfg_type *type);
	const cfg_obj *braced_list(const char *what, const cfg_type *elem);
	const cfg_obj *tuple(const cfg_type *type);
	const cfg_obj *map(const cfg_type *type);
	const cfg_obj *named_map(const cfg_type *type);
	const cfg_obj *choice(const cfg_type *type);
	const cfg_obj *update_rule(const cfg_type *type);
	const cfg_obj *server_key(const cfg_type *type);
	const cfg_obj *aml();
	const cfg_obj *aml_element();
	const cfg_obj *aml_atom();
	const cfg_obj *aml_word(const char *text, size_t len, pos at, bool hidden);
	const cfg_obj *prefix_word(const char *text, size_t len, pos at, const char *what,
	                           bool hidden);
	bool enter_brace(const token &t);
	bool accepts(const cfg_type *type, const token &t) const;
	void bad_word(const cfg_type *type, const token &t);
	void later_setting(const token &t);
	bool skip_setting(std::span<const cfg_field> fields, bool braces);

	/* Objects. */
	cfg_obj *new_obj(size_t size, obj_kind kind, pos at) {
		return new_obj_packed(size, kind, at, packed_kind(kind));
	}
	/* 'packed': the object needs only 4-byte alignment. */
	cfg_obj *new_obj_packed(size_t size, obj_kind kind, pos at, bool packed) {
		uint32_t back = 0;
		auto *o = static_cast<cfg_obj *>(arena_->alloc_obj(size, file_, &back, packed));
		if (o == nullptr) [[unlikely]] {
			no_memory();
			return nullptr;
		}
		o->line = at.line;
		o->info = header_info(kind, back, at.col);
		return o;
	}
	const cfg_obj *new_string(const token &t, bool lower);
	const cfg_obj *new_text(const char *text, size_t len, pos at, obj_kind kind);
	const cfg_obj *new_scalar(obj_kind kind, uint32_t value, uint8_t flags, pos at);
	const cfg_obj *new_void(pos at);
	const cfg_obj *new_list(size_t mark, pos at);
	obj_list *alloc_list(size_t count, pos at, bool wide);
	/* The clauses a map is built from, in order: the pending ones from
	 * 'mark' on, or, at the top level of a text parsed in pieces, those of
	 * each piece in turn but the ones its join dropped (each ascending). */
	struct stack_entries {
		scratch_stack<pending_clause> *stack;
		size_t mark;
		size_t size() const { return stack->size() - mark; }
		template <typename F> void each(F f) const {
			stack->each(mark,
			            [&](size_t at, const pending_clause &pc) { f(at - mark, pc); });
		}
	};
	struct piece_entries {
		parser *const *pieces;
		scratch_stack<size_t> *const *dropped;
		size_t count;
		size_t total;
		size_t size() const { return total; }
		template <typename F> void each(F f) const {
			size_t k = 0;
			for (size_t i = 0; i < count; i++) {
				size_t d = 0;
				scratch_stack<size_t> &drop = *dropped[i];
				pieces[i]->pending_.each(
				    0, [&](size_t j, const pending_clause &pc) {
					    if (d < drop.size() && drop[d] == j) {
						    d++;
						    return;
					    }
					    f(k++, pc);
				    });
			}
		}
	};
	template <typename E>
	const cfg_obj *build_map_of(const cfg_block *block, const E &pending, const cfg_obj *name,
	                            pos at, size_t prefix, size_t mark);
	template <typename E>
	bool rebuild_wide(obj_list *narrow, const cfg_obj **value, const E &entries, uint32_t row);
	const cfg_obj *new_tuple(const cfg_type *type, const cfg_obj *const *fields, pos at);
	/* 'interned': the name is one the pieces share, kept as it is. */
	const char *intern_file(const char *name, bool interned = false);

	/* Pieces (parse_pieces.cc). */
	friend const char *shared_name(piece_shared *shared, const char *name);
	friend struct piece_task;
	void parse_piece(piece_shared *shared, const size_t *captured, const char *text,
	                 size_t length, const char *filename, uint32_t line, bool first,
	                 bool newline_end, bool discardable, const open_file *self);
	/* Logs the piece's messages and takes its files; the top-level clauses
	 * an earlier piece defined go to 'dropped'. */
	void join_piece(parser &piece, const captured_messages *messages,
	                scratch_stack<size_t> &dropped);
	/* 'name' defined again at 'keyword' (in the file being read), after
	 * 'first'. */
	void redefined(const cfg_clause &c, const single_clause &first, pos keyword);

	const cfg_parseopts *opts_;
	oru_log *lctx_;
	oru_mem *mctx_;
	arena *arena_;
	lexer *lex_ = nullptr;
	const char *file_ = nullptr;   /* interned name of the file being read */
	const char *clause_ = nullptr; /* the clause whose value is being read */
	pos clause_at_{0, 0};
	unsigned errors_ = 0;
	unsigned recovered_ = 0; /* errors after which nothing the tree needs was lost */
	bool partial_ = false;   /* CFG_PARSE_PARTIAL */
	uint16_t missing_ = 0;   /* obj_map::MAP_UNREAD, MAP_LOST: what the map being read lacks */
	bool fatal_ = false;
	bool nomem_ = false;
	unsigned nest_ = 0;
	uint32_t scratch_back_ = 0;
	bool secret_ = false; /* reading a key's secret: show none of its text */
	/* The rows of recent short clause words: block_find's answer depends
	 * only on the block and the word's bytes with 0x20 set, so a word of at
	 * most eight bytes is known by them. Clause words repeat from statement
	 * to statement, and this spares most of them the index. */
	struct keyword_memo {
		uint64_t word; /* the bytes | 0x20, zero beyond the length */
		uint16_t block;
		uint8_t length; /* 0: empty */
		int16_t row;
	};
	static constexpr unsigned KEYWORD_MEMO = 64;
	keyword_memo keyword_memo_[KEYWORD_MEMO] = {};
	int clause_row(const cfg_block *block, const token &t) {
		if (t.len == 0 || t.len > 8) return block_find(block, t.text, t.len);
		uint64_t word = 0;
		if (std::endian::native == std::endian::little && lex_->readable(t.text, 8)) {
			/* One load of eight bytes, those past the word masked off: a
			 * copy of just the word's bytes would be stored piecewise and
			 * read back whole, which stalls. */
			std::memcpy(&word, t.text, 8);
			word &= ~uint64_t{0} >> (8 * (8 - t.len));
		} else {
			std::memcpy(&word, t.text, t.len);
		}
		word |= 0x2020202020202020ull >> (8 * (8 - t.len));
		uint64_t h = (word ^ (uint64_t{block->id} << 56)) * 0x9E3779B97F4A7C15ull;
		keyword_memo &m = keyword_memo_[h >> (64 - 6)];
		static_assert(KEYWORD_MEMO == 64);
		if (m.word == word && m.length == t.len && m.block == block->id) return m.row;
		int row = block_find(block, t.text, t.len);
		m = keyword_memo{word, block->id, static_cast<uint8_t>(t.len),
		                 static_cast<int16_t>(row)};
		return row;
	}
	scratch_stack<pending_clause> pending_;
	scratch_stack<single_clause> singles_;
	/* The names of the files read, each once, in the order first read, and
	 * their index: open addressing, each slot 0 or a position in files_
	 * plus one. */
	scratch_stack<const char *> files_;
	uint32_t *file_index_ = nullptr;
	size_t file_slots_ = 0;
	size_t file_slot(const char *name, uint32_t hash) const;
	bool file_index_room();
	open_file chain_[INCLUDE_MAX + 1];
	unsigned chain_len_ = 0;
	cfg_readfn reader_ = nullptr;
	void *reader_closure_ = nullptr;
	/* A parser of one piece of a text: the names of files are shared, the
	 * reader is called by one piece at a time, and the top-level clauses
	 * that may appear once are kept for the join. */
	piece_shared *shared_ = nullptr;
	lexer *piece_lex_ = nullptr;
	bool piece_clean_ = false;         /* the piece ended where the next one starts */
	const size_t *captured_ = nullptr; /* messages of the piece so far */
	scratch_stack<top_single> top_singles_;
};

} // namespace orucfg

#endif
