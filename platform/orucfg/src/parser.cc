/*
 * The parser's driver: messages, block bodies (clauses, includes, recovery
 * after errors), maps built from the clauses collected, and the objects of
 * the tree.
 */
#include "parser.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <oru/ascii.h>
#include <oru/hash.h>

#include "later_versions.h"
#include "suggest.h"

#include <oru/logcode.h>

namespace orucfg {

namespace {

/* build_map groups the entries of a map by row with a table indexed by row
 * when there are more than this many; fewer are matched pairwise. */
constexpr size_t GROUP_SCAN_MAX = 16;

} // namespace

parser::parser(const cfg_parseopts *opts, oru_log *lctx, oru_mem *mctx, arena *a)
    : opts_(opts), lctx_(lctx), mctx_(mctx), arena_(a),
      partial_(opts != nullptr && (opts->flags & CFG_PARSE_PARTIAL) != 0), pending_(mctx),
      singles_(mctx), files_(mctx), top_singles_(mctx) {}

parser::~parser() {
	if (file_index_ != nullptr) oru_mem_put(mctx_, file_index_, file_slots_ * sizeof(uint32_t));
}

/* ---- messages ------------------------------------------------------- */

void parser::report(int level, const char *file, pos at, const char *fmt, ...) {
	if (fatal_) return;
	if (lctx_ != nullptr) {
		va_list ap;
		va_start(ap, fmt);
		oru_log_vwritecode(lctx_, oru_log_codeof(level, fmt), file, at.line, at.col, level,
		                   fmt, ap);
		va_end(ap);
	}
	count(level, file, at);
}

void parser::report_text(int level, const char *file, pos at, const char *code, const char *text) {
	if (fatal_) return;
	if (lctx_ != nullptr)
		oru_log_writecode(lctx_, code, file, at.line, at.col, level, "%s", text);
	count(level, file, at);
}

void parser::count(int level, const char *file, pos at) {
	if (level <= LEVEL_ERROR && ++errors_ >= ERRORS_MAX) {
		if (lctx_ != nullptr)
			oru_log_write(lctx_, file, at.line, at.col, LEVEL_ERROR,
			              "too many errors; giving up");
		fatal_ = true;
	}
}

void parser::verror_at(pos at, const char *fmt, va_list ap) {
	char msg[512];
	std::vsnprintf(msg, sizeof(msg), fmt, ap);
	report_text(LEVEL_ERROR, file_, at, oru_log_codeof(LEVEL_ERROR, fmt), msg);
}

void parser::error_at(pos at, const char *fmt, ...) {
	if (fatal_) return;
	va_list ap;
	va_start(ap, fmt);
	verror_at(at, fmt, ap);
	va_end(ap);
}

void parser::lex_error(uint32_t line, uint32_t col, const char *code, const char *message) {
	report_text(LEVEL_ERROR, file_, pos{line, col}, code, message);
}

void parser::lex_recovered(uint32_t line, uint32_t col, const char *code, const char *message) {
	unsigned before = errors_, recovered = recovered_;
	report_text(LEVEL_ERROR, file_, pos{line, col}, code, message);
	recovered_since(before, recovered);
}

void parser::expected(const char *what, const token &t) {
	expected_at(what, t, pos_of(t));
}

void parser::expected_at(const char *what, const token &t, pos at) {
	if (t.kind == T_EOF) {
		if (!lex_->aborted()) error_at(at, "expected %s near end of file", what);
		lex_->silence_eof();
		return;
	}
	if (secret_) {
		error_at(at, "expected %s after the secret (its text is not shown)", what);
		return;
	}
	char shown[SHOWN_SIZE];
	show_token(t, shown, sizeof(shown), true);
	error_at(at, "expected %s near '%s'", what, shown);
}

/* Some editors begin a file with a byte-order mark; the server refuses such
 * a file, so it is an error, said once, and the rest of the file is read. */
void parser::byte_order_mark() {
	if (!lex_->skip_byte_order_mark()) return;
	unsigned before = errors_, recovered = recovered_;
	error_at(pos{1, 1}, "file begins with a UTF-8 byte-order mark; save it without one");
	recovered_since(before, recovered);
}

void parser::no_memory() {
	nomem_ = true;
	fatal_ = true;
}

/* ---- objects -------------------------------------------------------- */

const cfg_obj *parser::new_text(const char *text, size_t len, pos at, obj_kind kind) {
	cfg_obj *o = new_obj(sizeof(cfg_obj) + len + 1, kind, at);
	if (o == nullptr) return nullptr;
	char *dst = reinterpret_cast<char *>(o + 1);
	std::memcpy(dst, text, len);
	dst[len] = '\0';
	return o;
}

const cfg_obj *parser::new_string(const token &t, bool lower) {
	cfg_obj *o = new_obj(sizeof(cfg_obj) + t.len + 1, OBJ_STRING, pos_of(t));
	if (o == nullptr) return nullptr;
	char *dst = reinterpret_cast<char *>(o + 1);
	if (t.escaped) {
		size_t n = 0;
		for (size_t i = 0; i < t.len; i++) {
			if (t.text[i] == '\\' && i + 1 < t.len) i++;
			dst[n++] = t.text[i];
		}
		dst[n] = '\0';
	} else {
		copy_bytes(dst, t.text, t.len);
		dst[t.len] = '\0';
	}
	if (lower)
		for (char *p = dst; *p != '\0'; p++)
			*p = static_cast<char>(oru_ascii_lower(static_cast<unsigned char>(*p)));
	return o;
}

const cfg_obj *parser::new_scalar(obj_kind kind, uint32_t value, uint8_t flags, pos at) {
	cfg_obj *o = new_obj(sizeof(obj_scalar), kind, at);
	if (o == nullptr) return nullptr;
	auto *n = reinterpret_cast<obj_scalar *>(o);
	n->value = value;
	n->flags = flags;
	std::memset(n->pad, 0, sizeof(n->pad));
	return o;
}

const cfg_obj *parser::new_void(pos at) {
	return new_obj(sizeof(cfg_obj), OBJ_VOID, at);
}

obj_list *parser::alloc_list(size_t count, pos at, bool wide) {
	cfg_obj *o = new_obj(obj_list::size_for(count, wide), OBJ_LIST, at);
	if (o == nullptr) return nullptr;
	auto *l = reinterpret_cast<obj_list *>(o);
	l->count_wide = static_cast<uint32_t>(count) | (wide ? obj_list::LIST_WIDE : 0);
	return l;
}

const cfg_obj *parser::new_list(size_t mark, pos at) {
	size_t count = pending_.size() - mark;
	/* Narrow slots, unless an element is out of their reach. */
	for (bool wide : {false, true}) {
		obj_list *l = alloc_list(count, at, wide);
		if (l == nullptr) return nullptr;
		bool fits = true;
		for (size_t i = 0; i < count && fits; i++)
			fits = l->put(i, pending_[mark + i].value);
		if (!fits) continue;
		l->put(count, nullptr);
		pending_.truncate(mark);
		return &l->h;
	}
	return nullptr; /* not reached: wide slots always fit */
}

const cfg_obj *parser::new_tuple(const cfg_type *type, const cfg_obj *const *fields, pos at) {
	size_t n = type->fields.size();
	/* Narrow members, unless one is out of their reach. */
	for (bool wide : {false, true}) {
		cfg_obj *o =
		    new_obj_packed(sizeof(obj_tuple) + n * ref_size(wide), OBJ_TUPLE, at, !wide);
		if (o == nullptr) return nullptr;
		auto *t = reinterpret_cast<obj_tuple *>(o);
		t->type_wide = type_distance(type) | (wide ? obj_tuple::TUPLE_WIDE : 0);
		bool fits = true;
		for (size_t i = 0; i < n && fits; i++) {
			const cfg_obj *member = fields[i] != nullptr ? fields[i] : &void_object;
			fits = write_refs(t, reinterpret_cast<char *>(t + 1) + i * ref_size(wide),
			                  &member, 1, wide);
		}
		if (fits) return o;
	}
	return nullptr; /* not reached: wide members always fit */
}

/* The slot of 'name' in the file index: where it is, or the empty slot
 * where it goes. */
size_t parser::file_slot(const char *name, uint32_t hash) const {
	auto stop = [&](size_t slot) {
		uint32_t k = file_index_[slot];
		return k == 0 || std::strcmp(files_[k - 1], name) == 0;
	};
	return oru_probe_from(oru_home(hash, static_cast<uint32_t>(file_slots_)), file_slots_,
	                      stop);
}

/* Room in the file index for one more name: it doubles before it is more
 * than four-fifths full. */
bool parser::file_index_room() {
	size_t n = files_.size() + 1;
	if (file_index_ != nullptr && n * 5 <= file_slots_ * 4) return true;
	size_t slots = file_slots_ == 0 ? 16 : file_slots_ * 2;
	if (slots > UINT32_MAX) return false;
	auto *index = static_cast<uint32_t *>(oru_mem_get(mctx_, slots * sizeof(uint32_t)));
	if (index == nullptr) return false;
	std::memset(index, 0, slots * sizeof(uint32_t));
	uint32_t *old = file_index_;
	size_t old_slots = file_slots_;
	file_index_ = index;
	file_slots_ = slots;
	for (size_t i = 0; i < files_.size(); i++)
		file_index_[file_slot(files_[i], oru_fnv32_text(files_[i]))] =
		    static_cast<uint32_t>(i + 1);
	if (old != nullptr) oru_mem_put(mctx_, old, old_slots * sizeof(uint32_t));
	return true;
}

const char *parser::intern_file(const char *name, bool interned) {
	if (name == nullptr) return nullptr;
	uint32_t hash = oru_fnv32_text(name);
	if (file_index_ != nullptr) {
		uint32_t k = file_index_[file_slot(name, hash)];
		if (k != 0) return files_[k - 1];
	}
	const char *copy = nullptr;
	if (file_index_room())
		copy = interned             ? name
		       : shared_ != nullptr ? shared_name(shared_, name)
		                            : arena_->strdup(name, std::strlen(name));
	if (copy == nullptr || !files_.push(copy)) {
		no_memory();
		return nullptr;
	}
	file_index_[file_slot(copy, hash)] = static_cast<uint32_t>(files_.size());
	return copy;
}

bool parser::keep_file_names() {
	size_t n = files_.size();
	if (n == 0) return true;
	auto *names = static_cast<const char **>(arena_->alloc(n * sizeof(const char *)));
	if (names == nullptr) return false;
	for (size_t i = 0; i < n; i++)
		names[i] = files_[i];
	arena_->set_files(names, static_cast<unsigned>(n));
	return true;
}

/* ---- maps ----------------------------------------------------------- */

/* A list of repetitions again with full pointers when one of its elements
 * was out of reach of its narrow slots (chunks far apart in memory). */
template <typename E>
bool parser::rebuild_wide(obj_list *narrow, const cfg_obj **value, const E &entries, uint32_t row) {
	size_t count = narrow->count();
	bool fits = true;
	size_t i = 0;
	entries.each([&](size_t, const pending_clause &pc) {
		if (fits && pc.row == row) fits = narrow->put(i++, pc.value);
	});
	if (fits) return true;
	const char *saved_file = file_;
	file_ = narrow->h.file(); /* already one of files_ */
	obj_list *l = alloc_list(count, pos{narrow->h.line, narrow->h.column()}, true);
	file_ = saved_file;
	if (l == nullptr) return false;
	i = 0;
	entries.each([&](size_t, const pending_clause &pc) {
		if (pc.row == row) l->put(i++, pc.value);
	});
	l->put(count, nullptr);
	*value = &l->h;
	return true;
}

const cfg_obj *parser::build_map(const cfg_block *block, size_t mark, const cfg_obj *name, pos at,
                                 size_t prefix) {
	return build_map_of(block, stack_entries{&pending_, mark}, name, at, prefix, mark);
}

template <typename E>
const cfg_obj *parser::build_map_of(const cfg_block *block, const E &pending, const cfg_obj *name,
                                    pos at, size_t prefix, size_t mark) {
	size_t entries = pending.size();
	bool named = block->named;
	const cfg_obj *members[BLOCK_ROWS_MAX + 1];
	if (named) members[0] = name;
	const cfg_obj **values = members + (named ? 1 : 0);
	uint16_t slot_row[BLOCK_ROWS_MAX];
	/* The common case: a few clauses, none of them one that may repeat. A
	 * clause that may appear once is never pending twice, so each entry is
	 * a slot of its own, in order. */
	if (entries <= GROUP_SCAN_MAX) {
		bool single = true;
		pending.each([&](size_t e, const pending_clause &pc) {
			if (single && (block->rows[pc.row].flags & C_MULTI) != 0) single = false;
			if (!single) return;
			slot_row[e] = static_cast<uint16_t>(pc.row);
			values[e] = pc.value;
		});
		if (single) return finish_map(block, members, slot_row, entries, at, prefix, mark);
	}
	uint32_t slot_count[BLOCK_ROWS_MAX];
	const cfg_obj *slot_first[BLOCK_ROWS_MAX];
	uint32_t slot_fill[BLOCK_ROWS_MAX];
	uint16_t slot_of_row[BLOCK_ROWS_MAX];
	size_t nslots = 0;
	bool table = entries > GROUP_SCAN_MAX;
	if (table) std::memset(slot_of_row, 0xff, sizeof(slot_of_row));
	/* Group the entries by row, rows in the order of their first appearance. */
	uint16_t entry_slot_small[GROUP_SCAN_MAX];
	pending.each([&](size_t e, const pending_clause &pc) {
		uint32_t row = pc.row;
		size_t s = nslots;
		if (table) {
			if (slot_of_row[row] != 0xffff) s = slot_of_row[row];
		} else {
			for (size_t i = 0; i < nslots; i++)
				if (slot_row[i] == row) s = i;
		}
		if (s == nslots) {
			slot_row[nslots] = static_cast<uint16_t>(row);
			slot_count[nslots] = 0;
			slot_first[nslots] = pc.value;
			if (table) slot_of_row[row] = static_cast<uint16_t>(nslots);
			nslots++;
		}
		slot_count[s]++;
		if (!table) entry_slot_small[e] = static_cast<uint16_t>(s);
	});

	/* The members first: the name, then a value per slot, a list of
	 * repetitions standing where its first element does. */
	obj_list *lists[BLOCK_ROWS_MAX];
	for (size_t s = 0; s < nslots; s++) {
		lists[s] = nullptr;
		slot_fill[s] = 0;
		if ((block->rows[slot_row[s]].flags & C_MULTI) == 0) continue;
		const cfg_obj *first = slot_first[s];
		const char *saved_file = file_;
		file_ = first->file(); /* already one of files_ */
		pos list_at{first->line, first->column()};
		lists[s] = alloc_list(slot_count[s], list_at, false);
		file_ = saved_file;
		if (lists[s] == nullptr) return nullptr;
		values[s] = &lists[s]->h;
	}
	bool narrow_failed = false;
	pending.each([&](size_t e, const pending_clause &pc) {
		size_t s = table ? slot_of_row[pc.row] : entry_slot_small[e];
		if (lists[s] == nullptr)
			values[s] = pc.value;
		else if (!lists[s]->put(slot_fill[s]++, pc.value))
			narrow_failed = true;
	});
	for (size_t s = 0; s < nslots; s++) {
		if (lists[s] == nullptr) continue;
		lists[s]->put(slot_count[s], nullptr);
		if (narrow_failed && !rebuild_wide(lists[s], &values[s], pending, slot_row[s]))
			return nullptr;
	}

	return finish_map(block, members, slot_row, nslots, at, prefix, mark);
}

template const cfg_obj *parser::build_map_of(const cfg_block *, const piece_entries &,
                                             const cfg_obj *, pos, size_t, size_t);

/* The map itself, from its members (the name first when the block has
 * names) and the row of each slot. */
const cfg_obj *parser::finish_map(const cfg_block *block, const cfg_obj *const *members,
                                  const uint16_t *slot_row, size_t nslots, pos at, size_t prefix,
                                  size_t mark) {
	bool named = block->named;
	/* Narrow members, unless one is out of their reach. The root keeps the
	 * 8-byte alignment of the arena pointer in front of it. */
	size_t nmembers = nslots + (named ? 1 : 0);
	obj_map *m = nullptr;
	for (bool wide : {false, true}) {
		auto *raw = static_cast<char *>(arena_->alloc_obj(
		    prefix + obj_map::size_for(static_cast<uint32_t>(nslots), named, wide), file_,
		    &scratch_back_, !wide && prefix == 0));
		if (raw == nullptr) {
			no_memory();
			return nullptr;
		}
		m = reinterpret_cast<obj_map *>(raw + prefix);
		if (write_refs(m, reinterpret_cast<char *>(m + 1), members, nmembers, wide)) {
			m->count_flags =
			    static_cast<uint16_t>(nslots | (named ? obj_map::MAP_NAMED : 0) |
			                          (wide ? obj_map::MAP_WIDE : 0));
			break;
		}
	}
	m->h.line = at.line;
	m->h.info = header_info(
	    OBJ_MAP, scratch_back_ != 0 ? scratch_back_ + static_cast<uint32_t>(prefix) : 0,
	    at.col);
	m->block_id = block->id;
	auto *rows = const_cast<uint16_t *>(m->rows());
	for (size_t s = 0; s < nslots; s++)
		rows[s] = slot_row[s];

	uint32_t mask = obj_map::index_mask_for(static_cast<uint32_t>(nslots));
	if (mask != 0) {
		uint16_t *index = rows + nslots;
		std::memset(index, 0, (mask + 1) * sizeof(uint16_t));
		for (size_t s = 0; s < nslots; s++) {
			size_t i = oru_probe(map_hash(block->rows[slot_row[s]].key), mask,
			                     [&](size_t at) { return index[at] == 0; });
			index[i] = static_cast<uint16_t>(s + 1);
		}
	}
	pending_.truncate(mark);
	return &m->h;
}

void parser::redefined(const cfg_clause &c, const single_clause &first, pos keyword) {
	unsigned before = errors_, recovered = recovered_;
	if (first.file != nullptr)
		error_at(keyword, "'%s' redefined (previous definition at %s:%u)", c.name,
		         first.file, first.line);
	else
		error_at(keyword, "'%s' redefined (previous definition at line %u)", c.name,
		         first.line);
	recovered_since(before, recovered);
}

void parser::add_clause(const cfg_block *block, size_t singles_mark, uint32_t row,
                        const cfg_obj *value, pos keyword) {
	const cfg_clause &c = block->rows[row];
	if ((c.flags & C_MULTI) == 0 && shared_ != nullptr && block == &top_block) {
		/* A piece cannot tell whether an earlier one defined it too. */
		if (!top_singles_.push(top_single{captured_ != nullptr ? *captured_ : 0,
		                                  pending_.size(), file_, row, keyword.line,
		                                  keyword.col}) ||
		    !pending_.push(pending_clause{value, row, 0}))
			no_memory();
		return;
	}
	if ((c.flags & C_MULTI) == 0) {
		for (size_t i = singles_mark; i < singles_.size(); i++) {
			if (singles_[i].row != row) continue;
			/* The first definition stays. */
			redefined(c, singles_[i], keyword);
			return;
		}
		if (!singles_.push(single_clause{file_, row, keyword.line})) {
			no_memory();
			return;
		}
	}
	if (!pending_.push(pending_clause{value, row, 0})) no_memory();
}

/* ---- block bodies --------------------------------------------------- */

void parser::skip_statement(uint32_t level) {
	for (;;) {
		const token &t = lex_->peek();
		if (t.kind == T_EOF) return;
		if (t.depth == level) {
			if (t.kind == T_RBRACE) return;
			if (t.kind == T_SEMI) {
				lex_->take();
				return;
			}
		}
		lex_->take();
	}
}

bool parser::expect_semicolon() {
	const token &t = lex_->peek();
	if (t.kind == T_SEMI) {
		lex_->take();
		return true;
	}
	/* Reported where the ';' belongs: just after the token it should
	 * follow, which may be lines before the token that came instead. */
	expected_at("';'", t, pos{lex_->end_line(), lex_->end_col()});
	return false;
}

parser::skipped parser::unknown_clause(const cfg_block *block, const token &t) {
	if (t.hidden) {
		/* Any hint would tell what the text is. */
		if (lex_->in_key())
			error_at(pos_of(t),
			         "unexpected word in a key statement (its text is not shown)");
		else
			error_at(pos_of(t), "unexpected text after 'secret' (not shown)");
		return skipped::HIDDEN;
	}
	char shown[SHOWN_SIZE];
	show_token(t, shown, sizeof(shown), true);
	if (is_later_clause(t.text, t.len)) {
		error_at(pos_of(t), "'%s' is not supported by this version (%s)", shown,
		         LANGUAGE_VERSION);
		return skipped::LATER;
	}
	char where[256];
	if (clause_belongs_elsewhere(block, t.text, t.len, where, sizeof(where))) {
		if (block == &top_block)
			error_at(pos_of(t),
			         "option '%s' is not allowed at the top level (it belongs %s)",
			         shown, where);
		else
			error_at(pos_of(t), "option '%s' is not allowed in '%s' (it belongs %s)",
			         shown, block->name, where);
		return skipped::MISPLACED;
	}
	char hint[256];
	if (suggest_clause(block, t.text, t.len, hint, sizeof(hint)))
		error_at(pos_of(t), "unknown option '%s' (did you mean %s?)", shown, hint);
	else
		error_at(pos_of(t), "unknown option '%s'", shown);
	return skipped::UNKNOWN;
}

/* Whether a tree without the skipped clause is still worth checking: not
 * when it may have been a definition others refer to (a statement written
 * in the wrong place, a typo of a statement or of a clause the checks
 * require, the later name of 'masters'). */
bool parser::skip_is_harmless(const cfg_block *block, const token &t, skipped kind) const {
	switch (kind) {
	case skipped::HIDDEN:
		return false;
	case skipped::LATER:
		return !is_later_needed(t.text, t.len);
	case skipped::MISPLACED:
		return !clause_defines_elsewhere(block, t.text, t.len);
	case skipped::UNKNOWN:
		return !near_needed_clause(block, t.text, t.len);
	}
	return false;
}

/* After a value whose ';' is missing: true when what follows shows that
 * only the ';' was left out (the block closes, the text ends, or the next
 * clause starts: a clause of the block, a clause of a later version or a
 * typo of a clause of the block), so the clause is kept and the next one
 * is read, with its own mistakes reported. Any other word may be the rest
 * of a value written wrong: the statement is skipped. */
bool parser::semicolon_left_out(const cfg_block *block, uint32_t level) {
	const token &t = lex_->peek();
	if (t.kind == T_EOF) return true;
	if (t.kind == T_RBRACE) return t.depth == level;
	if (t.kind != T_WORD || t.hidden || t.depth != level) return false;
	if (block_find(block, t.text, t.len) >= 0 || is_later_clause(t.text, t.len)) return true;
	char hint[256];
	return suggest_clause(block, t.text, t.len, hint, sizeof(hint));
}

void parser::parse_clause(const cfg_block *block, size_t singles_mark, uint32_t level) {
	const token &t = lex_->peek();
	int row = clause_row(block, t);
	unsigned before = errors_, recovered = recovered_;
	if (row < 0) {
		/* The token is read again after the statement is skipped. */
		const token keyword = t;
		skipped kind = unknown_clause(block, keyword);
		/* A typo of 'secret' ('secrte', 'secret:') is followed by the
		 * secret: none of it may reach a message while it is skipped. */
		if (kind == skipped::UNKNOWN &&
		    edit_distance(keyword.text, keyword.len, "secret", 6, SUGGEST_DISTANCE) <=
		        SUGGEST_DISTANCE)
			lex_->hide_rest_of_statement();
		skip_statement(level);
		if (skip_is_harmless(block, keyword, kind)) {
			recovered_since(before, recovered);
			missing_ |= obj_map::MAP_LOST;
		}
		return;
	}
	/* Only the keyword's place is needed once it is taken. */
	const pos keyword = pos_of(t);
	lex_->take();
	const cfg_clause &c = block->rows[static_cast<size_t>(row)];
	if ((c.flags & C_OBSOLETE) != 0)
		report(LEVEL_WARNING, file_, keyword, "option '%s' is obsolete and has no effect",
		       c.name);
	clause_ = c.name;
	clause_at_ = keyword;
	/* A key's secret is never shown, not even in pieces near an error. */
	secret_ = (c.flags & C_SECRET) != 0;
	if (secret_) lex_->hide_rest_of_statement();
	const cfg_obj *v = value(c.type);
	unsigned before_end = errors_, recovered_end = recovered_;
	bool ok = v != nullptr && expect_semicolon();
	secret_ = false;
	if (!ok && v != nullptr && !fatal_ && semicolon_left_out(block, level)) {
		/* Only the ';' is missing: the clause stays, nothing is lost. */
		recovered_since(before_end, recovered_end);
		add_clause(block, singles_mark, static_cast<uint32_t>(row), v, keyword);
		return;
	}
	if (!ok) {
		if (!fatal_) skip_statement(level);
		if (v == nullptr && !clause_needed(block, c)) {
			recovered_since(before, recovered);
			missing_ |= obj_map::MAP_LOST;
		}
		return;
	}
	add_clause(block, singles_mark, static_cast<uint32_t>(row), v, keyword);
}

bool parser::parse_body(const cfg_block *block, size_t mark, size_t singles_mark, bool closing,
                        uint32_t level, pos opened) {
	for (;;) {
		if (fatal_) return false;
		lex_->discard_read();
		const uint32_t eof_scans = lex_->eof_scans();
		const token &t = lex_->peek();
		switch (t.kind) {
		case T_EOF:
			/* A piece's own end, first met here, between statements. */
			if (lex_ == piece_lex_ && !closing)
				piece_clean_ = eof_scans == 0 && lex_->ended_between_statements();
			if (!closing) return true;
			if (!lex_->aborted())
				error_at(
				    pos_of(t),
				    "expected '}' near end of file (to close the '{' at line %u)",
				    opened.line);
			lex_->silence_eof();
			return false;
		case T_RBRACE:
			if (closing) {
				lex_->take();
				return true;
			}
			/* A stray '};' is one mistake: its ';' is taken with it. Nothing
			 * is lost to it, so what parsed is still checked; a block closed
			 * too early shows in the check's messages about what follows it. */
			{
				unsigned before = errors_, recovered = recovered_;
				error_at(pos_of(t), "unexpected '}' (no block to close)");
				recovered_since(before, recovered);
			}
			lex_->take();
			if (lex_->peek().kind == T_SEMI) lex_->take();
			continue;
		case T_SEMI: {
			unsigned before = errors_, recovered = recovered_;
			error_at(pos_of(t), "extra ';' (empty statement)");
			recovered_since(before, recovered);
			lex_->take();
			continue;
		}
		case T_LBRACE:
		case T_QSTRING:
			expected("an option name", t);
			skip_statement(level);
			continue;
		case T_WORD:
			if (t.is_word("include", 7)) {
				parse_include(block, mark, singles_mark, level);
				continue;
			}
			parse_clause(block, singles_mark, level);
			continue;
		}
	}
}

/* ---- includes ------------------------------------------------------- */

namespace {

/* Files this large are mapped rather than read: no copy, and no fresh
 * pages to clear for it. */
constexpr size_t MAP_FROM = 256 * 1024;
/* The capacity of a mapped text has this bit set; the rest is the size of
 * the mapping. */
constexpr size_t MAPPED_TEXT = size_t{1} << (sizeof(size_t) * 8 - 1);

/* Maps 'length' bytes of the file, followed by at least one zero byte: the
 * rest of its last page is zero, and a page of zeros follows the file's
 * pages, so no scan can run past the mapping even if the file changes under
 * it. Null when the system refuses (the caller reads the file instead). */
char *map_text(int fd, size_t length, size_t *sizep) {
	const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
	size_t file_bytes = (length + page - 1) & ~(page - 1);
	size_t size = file_bytes + page;
	void *base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (base == MAP_FAILED) return nullptr;
	if (::mmap(base, file_bytes, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
		::munmap(base, size);
		return nullptr;
	}
	(void)::madvise(base, file_bytes, MADV_SEQUENTIAL);
	*sizep = size;
	return static_cast<char *>(base);
}

} // namespace

bool parser::text_is_mapped(size_t cap) {
	return (cap & MAPPED_TEXT) != 0;
}

void parser::release_text(oru_mem *mctx, char *text, size_t cap) {
	if ((cap & MAPPED_TEXT) != 0)
		::munmap(text, cap & ~MAPPED_TEXT);
	else
		oru_mem_put(mctx, text, cap);
}

int parser::read_file(oru_mem *mctx, const char *root, const char *path, bool regular, char **textp,
                      size_t *lengthp, size_t *capp, open_file *id) {
	int fd = -1;
	int opened = cfg_file_open(root, path, regular ? CFG_FILE_REGULAR : 0, &fd);
	if (opened != 0) return opened;
	struct stat st;
	if (::fstat(fd, &st) != 0) {
		int e = errno;
		::close(fd);
		return e;
	}
	if (S_ISDIR(st.st_mode)) {
		::close(fd);
		return EISDIR;
	}
	if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
		::close(fd);
		return READ_NOT_REGULAR;
	}
	id->dev = st.st_dev;
	id->ino = st.st_ino;
	size_t cap = S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : 64 * 1024;
	if (cap > FILE_SIZE_MAX) {
		::close(fd);
		return EFBIG;
	}
	if (S_ISREG(st.st_mode) && cap > MAP_FROM) {
		size_t size = 0;
		char *mapped = map_text(fd, cap - 1, &size);
		if (mapped != nullptr) {
			::close(fd);
			*textp = mapped;
			*lengthp = cap - 1;
			*capp = size | MAPPED_TEXT;
			return 0;
		}
	}
	auto *buf = static_cast<char *>(oru_mem_get(mctx, cap));
	if (buf == nullptr) {
		::close(fd);
		return ENOMEM;
	}
	size_t len = 0;
	for (;;) {
		if (len + 1 == cap) {
			/* The file grew, or is not a regular file: make room. */
			size_t ncap = cap * 2;
			if (ncap > FILE_SIZE_MAX + 1) {
				oru_mem_put(mctx, buf, cap);
				::close(fd);
				return EFBIG;
			}
			auto *nbuf = static_cast<char *>(oru_mem_get(mctx, ncap));
			if (nbuf == nullptr) {
				oru_mem_put(mctx, buf, cap);
				::close(fd);
				return ENOMEM;
			}
			std::memcpy(nbuf, buf, len);
			oru_mem_put(mctx, buf, cap);
			buf = nbuf;
			cap = ncap;
		}
		ssize_t n = ::read(fd, buf + len, cap - 1 - len);
		if (n < 0) {
			if (errno == EINTR) continue;
			int e = errno;
			oru_mem_put(mctx, buf, cap);
			::close(fd);
			return e;
		}
		if (n == 0) break;
		len += static_cast<size_t>(n);
	}
	::close(fd);
	buf[len] = '\0';
	*textp = buf;
	*lengthp = len;
	*capp = cap;
	return 0;
}

char *parser::path_under_root(oru_mem *mctx, const char *root, const char *path, size_t *sizep) {
	*sizep = 0;
	if (root == nullptr || root[0] == '\0' || path[0] != '/') return nullptr;
	size_t rlen = std::strlen(root);
	while (rlen > 0 && root[rlen - 1] == '/')
		rlen--;
	/* The path never grows: steps are only dropped. */
	size_t size = rlen + std::strlen(path) + 2;
	*sizep = size;
	auto *full = static_cast<char *>(oru_mem_get(mctx, size));
	if (full == nullptr) return nullptr;
	std::memcpy(full, root, rlen);
	size_t len = rlen;
	/* How many steps below the root the path stands: a '..' there is the
	 * root's own parent, which is the root again. */
	size_t depth = 0;
	for (const char *step = path; *step != '\0';) {
		while (*step == '/')
			step++;
		size_t n = std::strcspn(step, "/");
		if (n == 0) break;
		bool up = n == 2 && step[0] == '.' && step[1] == '.';
		if (up && depth == 0) {
			step += n;
			continue;
		}
		if (!(n == 1 && step[0] == '.')) depth = up ? depth - 1 : depth + 1;
		full[len++] = '/';
		std::memcpy(full + len, step, n);
		len += n;
		step += n;
	}
	if (len == rlen) full[len++] = '/';
	/* A trailing '/' names a directory; keep it for the system to judge. */
	if (path[std::strlen(path) - 1] == '/' && full[len - 1] != '/') full[len++] = '/';
	full[len] = '\0';
	return full;
}

int parser::read_source(const cfg_readfn reader, void *closure, oru_mem *mctx, const char *asked,
                        const char *root, const char *path, bool regular, char **textp,
                        size_t *lengthp, size_t *capp, open_file *id) {
	if (reader == nullptr)
		return read_file(mctx, root, path, regular, textp, lengthp, capp, id);
	const char *given = nullptr;
	size_t length = 0;
	int err = reader(closure, asked, &given, &length);
	if (err == CFG_READ_FROMDISK)
		return read_file(mctx, root, path, regular, textp, lengthp, capp, id);
	if (err == CFG_READ_NOTREGULAR) return READ_NOT_REGULAR;
	if (err != 0) return err > 0 ? err : EIO;
	if (given == nullptr && length > 0) return EIO;
	if (length >= FILE_SIZE_MAX) return EFBIG;
	/* The parser's own copy, ended by a NUL as the texts of files are. */
	auto *buf = static_cast<char *>(oru_mem_get(mctx, length + 1));
	if (buf == nullptr) return ENOMEM;
	if (length > 0) std::memcpy(buf, given, length);
	buf[length] = '\0';
	/* The file on disk is the text's identity for finding include cycles;
	 * a text with no file behind it is known by its path. */
	struct stat st;
	if (::stat(asked, &st) == 0) {
		id->dev = st.st_dev;
		id->ino = st.st_ino;
	} else {
		id->dev = static_cast<dev_t>(-1);
		id->ino = static_cast<ino_t>(oru_fnv64_text(asked));
	}
	*textp = buf;
	*lengthp = length;
	*capp = length + 1;
	return 0;
}

const cfg_obj *parser::mark_missing(const cfg_obj *m) {
	if (missing_ != 0 && m != nullptr) {
		auto *map = reinterpret_cast<obj_map *>(const_cast<cfg_obj *>(m));
		map->count_flags = static_cast<uint16_t>(map->count_flags | missing_);
	}
	missing_ = 0;
	return m;
}

/* An include whose text is not read: reported at its file name, and the
 * rest of the block is read. What the file held is unknown, so the map of
 * the block says that clauses may be missing (and the checks report none
 * as missing or undefined): nothing else counts the error against the tree. */
void parser::include_not_read(pos at, const char *fmt, ...) {
	if (fatal_) return;
	unsigned before = errors_, recovered = recovered_;
	va_list ap;
	va_start(ap, fmt);
	verror_at(at, fmt, ap);
	va_end(ap);
	recovered_since(before, recovered);
	missing_ |= obj_map::MAP_UNREAD;
}

void parser::parse_include(const cfg_block *block, size_t mark, size_t singles_mark,
                           uint32_t level) {
	lex_->take(); /* include */
	const token &t = lex_->peek();
	if (!t.is_value()) {
		expected("a file name", t);
		skip_statement(level);
		return;
	}
	token path_tok = lex_->take();
	const cfg_obj *path_obj = new_string(path_tok, false);
	if (path_obj == nullptr) return;
	unsigned before = errors_, recovered = recovered_;
	if (!expect_semicolon()) {
		/* Only the ';' is missing: the file is read all the same. */
		if (fatal_ || !semicolon_left_out(block, level)) {
			if (!fatal_) skip_statement(level);
			return;
		}
		recovered_since(before, recovered);
	}
	const char *path = as_string(path_obj)->text();
	const char *name = intern_file(path);
	if (name == nullptr) return;
	const char *shown = path_tok.hidden ? HIDDEN_TEXT : name;
	pos at = pos_of(path_tok);
	if (chain_len_ >= INCLUDE_MAX) {
		include_not_read(at, "includes nested too deeply (more than %u levels) near '%s'",
		                 INCLUDE_MAX, shown);
		return;
	}

	/* An absolute path is taken under the root directory when there is one. */
	const char *root = opts_ != nullptr ? opts_->root : nullptr;
	size_t full_size = 0;
	char *full = path_under_root(mctx_, root, path, &full_size);
	if (full == nullptr && full_size != 0) {
		no_memory();
		return;
	}
	char *text = nullptr;
	size_t length = 0, cap = 0;
	open_file id{};
	/* Only a regular file is included: a named pipe, a device or a
	 * directory is refused before anything waits on it. */
	int err =
	    shared_ != nullptr
	        ? shared_read(shared_, reader_, reader_closure_, mctx_,
	                      full != nullptr ? full : path, root, path, &text, &length, &cap, &id)
	        : read_source(reader_, reader_closure_, mctx_, full != nullptr ? full : path, root,
	                      path, true, &text, &length, &cap, &id);
	if (full != nullptr) oru_mem_put(mctx_, full, full_size);
	if (err == ENOMEM) {
		no_memory();
		return;
	}
	if (err == EFBIG) {
		include_not_read(at, "file '%s' is too large", shown);
		return;
	}
	if (err == READ_NOT_REGULAR) {
		include_not_read(at, "'%s' is not a regular file", shown);
		return;
	}
	if (err != 0) {
		include_not_read(at, "%s '%s': %s", read_error_verb(err), shown,
		                 read_error_reason(err));
		return;
	}
	for (unsigned i = 0; i < chain_len_; i++) {
		if (chain_[i].dev == id.dev && chain_[i].ino == id.ino) {
			include_not_read(at, "include cycle: '%s' is already being read", shown);
			release_text(mctx_, text, cap);
			return;
		}
	}
	chain_[chain_len_++] = id;
	lexer *saved_lex = lex_;
	const char *saved_file = file_;
	const char *saved_clause = clause_;
	{
		lexer lx(text, length, this);
		lx.allow_discard();
		lx.read_inside(block);
		lex_ = &lx;
		file_ = name;
		byte_order_mark();
		parse_body(block, mark, singles_mark, false, 0, pos{0, 0});
	}
	lex_ = saved_lex;
	file_ = saved_file;
	clause_ = saved_clause;
	chain_len_--;
	release_text(mctx_, text, cap);
}

/* ---- the top level -------------------------------------------------- */

const cfg_obj *parser::parse_top(const char *text, size_t length, const char *filename,
                                 const open_file *self, bool newline_end) {
	/* A tree takes about three times its text. Said before anything is
	 * allocated, so that the first chunk is as large as the rest and lies
	 * among them: lists keep short distances to their elements. */
	arena_->expect(3 * length);
	file_ = intern_file(filename);
	if (fatal_) return nullptr;
	if (self != nullptr) chain_[chain_len_++] = *self;
	lexer lx(text, length, this, newline_end);
	/* A file was read into a buffer of the parser's own. */
	if (self != nullptr) lx.allow_discard();
	lex_ = &lx;
	byte_order_mark();
	parse_body(&top_block, 0, 0, false, 0, pos{1, 1});
	lex_ = nullptr;
	if (failed() && !usable_despite_errors()) return nullptr;
	return mark_missing(build_map(&top_block, 0, nullptr, pos{1, 1}, ROOT_PREFIX));
}

} // namespace orucfg
