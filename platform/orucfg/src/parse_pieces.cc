/*
 * A long text parsed in pieces on the caller's tasks (cfg_tasks in cfg.h):
 * where the text is cut, the parse of each piece into an arena of its own,
 * and the join that makes of the pieces the tree and the messages of one
 * parse of the whole text.
 *
 * A piece is parsed by a parser of its own from the start of a line, in the
 * state the whole parse would be in there: at the top level, between
 * statements. The cuts come from a walk over the text that knows its
 * comments, strings and braces (walk_piece); whether the walk was right is
 * the pieces' own to say: a piece whose parse did not end between
 * statements, having read its last statement as the whole parse would, sends
 * the text to be parsed whole. What one statement makes of those before it
 * is left to the join, in the order of the text: a clause of the top level
 * defined twice, the count of errors, the order in which files were first
 * read, the messages.
 */
#include <algorithm>
#include <mutex>
#include <new>

#include <oru/logcode.h>

#include "parser.h"

namespace orucfg {

namespace {

/* The least text of a piece, unless the caller says otherwise. */
constexpr size_t PIECE_BYTES = 256 * 1024;
/* Spans walked (and so pieces at most) for each task that may run at once:
 * a few, so that a slow task holds up the others less. */
constexpr size_t SPANS_PER_THREAD = 4;
constexpr size_t SPANS_MAX = 4096;
/* The tree of a piece that would fill a chunk the size the memory context
 * puts on huge pages: the piece's arena then takes chunks of that size at
 * least (the pieces take their page faults at once, and far fewer of them
 * on huge pages). */
constexpr size_t HUGE_CHUNK = 4 << 20;

} // namespace

struct piece_shared {
	/* The names of files: the tree's copies, one of each, made by a parser
	 * that only interns them. */
	std::mutex names_lock;
	parser *names;
	/* The caller's reader is called by one piece at a time. */
	std::mutex reader_lock;
};

const char *shared_name(piece_shared *shared, const char *name) {
	std::lock_guard<std::mutex> guard(shared->names_lock);
	return shared->names->intern_file(name);
}

int shared_read(piece_shared *shared, cfg_readfn reader, void *closure, oru_mem *mctx,
                const char *asked, const char *root, const char *path, char **textp,
                size_t *lengthp, size_t *capp, open_file *id) {
	if (reader == nullptr)
		return parser::read_file(mctx, root, path, true, textp, lengthp, capp, id);
	std::lock_guard<std::mutex> guard(shared->reader_lock);
	return parser::read_source(reader, closure, mctx, asked, root, path, true, textp, lengthp,
	                           capp, id);
}

struct captured_message {
	const char *code;
	const char *file;
	unsigned line;
	unsigned column;
	int level;
	char *text;
	size_t size;
};

struct captured_messages {
	explicit captured_messages(oru_mem *m) : mctx(m), list(m) {}
	~captured_messages() {
		list.each(
		    0, [this](size_t, captured_message &c) { oru_mem_put(mctx, c.text, c.size); });
	}
	captured_messages(const captured_messages &) = delete;
	captured_messages &operator=(const captured_messages &) = delete;
	oru_mem *mctx;
	scratch_stack<captured_message> list;
	size_t count = 0;
	bool failed = false; /* out of memory: a message is missing */
};

namespace {

void capture(void *arg, const oru_logrecord *record) {
	auto *messages = static_cast<captured_messages *>(arg);
	size_t size = std::strlen(record->text) + 1;
	auto *text = static_cast<char *>(oru_mem_get(messages->mctx, size));
	if (text == nullptr) {
		messages->failed = true;
		return;
	}
	std::memcpy(text, record->text, size);
	if (!messages->list.push(captured_message{record->code, record->file, record->line,
	                                          record->column, record->level, text, size})) {
		oru_mem_put(messages->mctx, text, size);
		messages->failed = true;
		return;
	}
	messages->count++;
}

/* Memory for one T from the memory context, made with 'args'; null when
 * out of memory. */
template <typename T, typename... A> T *make(oru_mem *mctx, A &&...args) {
	void *p = oru_mem_get(mctx, sizeof(T));
	return p != nullptr ? new (p) T(static_cast<A &&>(args)...) : nullptr;
}
template <typename T> void unmake(oru_mem *mctx, T *&p) {
	if (p == nullptr) return;
	p->~T();
	oru_mem_put(mctx, p, sizeof(T));
	p = nullptr;
}

/* An array of n T, left as oru_mem_get gives it. */
template <typename T> struct mem_array_of {
	mem_array_of(oru_mem *m, size_t count) : mctx(m), n(count) {
		at = static_cast<T *>(oru_mem_get(mctx, n * sizeof(T)));
	}
	~mem_array_of() {
		if (at != nullptr) oru_mem_put(mctx, at, n * sizeof(T));
	}
	mem_array_of(const mem_array_of &) = delete;
	mem_array_of &operator=(const mem_array_of &) = delete;
	oru_mem *mctx;
	size_t n;
	T *at;
};

struct piece {
	size_t from;
	size_t to;
	uint32_t line;
	arena *a;
	oru_log *log;
	captured_messages *messages;
	parser *p;
};

struct walk_job {
	const char *text;
	const size_t *starts; /* spans + 1 */
	piece_walk *walks;
};

void walk_task(void *arg, unsigned int i) {
	auto *job = static_cast<walk_job *>(arg);
	walk_piece(job->text, job->starts[i], job->starts[i + 1], PIECE_NORMAL, &job->walks[i]);
}

} // namespace

struct piece_task {
	const cfg_parseopts *opts;
	bool logging;
	oru_mem *mctx;
	cfg_readfn reader;
	void *reader_closure;
	piece_shared *shared;
	const char *text;
	size_t length;
	const char *filename;
	bool newline_end;
	bool discardable;
	const open_file *self;
	piece *pieces;
	size_t count;

	static void run(void *arg, unsigned int i) {
		auto *job = static_cast<piece_task *>(arg);
		piece &pc = job->pieces[i];
		oru_mem *mctx = job->mctx;
		pc.a = make<arena>(mctx, mctx);
		if (pc.a == nullptr) return;
		if (job->logging) {
			pc.messages = make<captured_messages>(mctx, mctx);
			if (pc.messages == nullptr ||
			    oru_log_create(mctx, &pc.log) != RESULT_SUCCESS)
				return;
			oru_log_setsink(pc.log, capture, pc.messages);
		}
		pc.p = make<parser>(mctx, job->opts, pc.log, mctx, pc.a);
		if (pc.p == nullptr) return;
		pc.p->set_reader(job->reader, job->reader_closure);
		bool last = i + 1 == job->count;
		pc.p->parse_piece(
		    job->shared, pc.messages != nullptr ? &pc.messages->count : nullptr,
		    job->text + pc.from, pc.to - pc.from, job->filename, pc.line, i == 0,
		    last ? job->newline_end : true, job->discardable, job->self);
	}
};

namespace {

void release_piece(oru_mem *mctx, piece &pc) {
	unmake(mctx, pc.p);
	if (pc.log != nullptr) oru_log_destroy(&pc.log);
	unmake(mctx, pc.messages);
	unmake(mctx, pc.a);
}

/* Where the text is cut: after 0 the places where a piece starts, with
 * their lines; how many (0 when the text is not to be cut). */
size_t cut_text(const char *text, size_t length, const cfg_tasks *tasks, oru_mem *mctx,
                mem_array_of<size_t> &cuts, mem_array_of<uint32_t> &lines) {
	size_t least = tasks->piece_bytes != 0 ? tasks->piece_bytes : PIECE_BYTES;
	size_t spans = length / least;
	size_t most = tasks->piece_bytes != 0 ? SPANS_MAX : tasks->threads * SPANS_PER_THREAD;
	if (spans > most) spans = most;
	if (spans > SPANS_MAX) spans = SPANS_MAX;
	if (spans < 2) return 0;
	/* Spans start at the lines nearest to equal shares of the text. */
	mem_array_of<size_t> starts(mctx, spans + 1);
	mem_array_of<piece_walk> walks(mctx, spans);
	if (starts.at == nullptr || walks.at == nullptr) return 0;
	size_t n = 1;
	starts.at[0] = 0;
	for (size_t j = 1; j < spans; j++) {
		size_t share = length / spans * j;
		const void *nl = std::memchr(text + share - 1, '\n', length - (share - 1));
		if (nl == nullptr) break;
		size_t at = static_cast<size_t>(static_cast<const char *>(nl) - text) + 1;
		if (at >= length) break;
		if (at > starts.at[n - 1]) starts.at[n++] = at;
	}
	if (n < 2) return 0;
	starts.at[n] = length;
	walk_job job{text, starts.at, walks.at};
	tasks->run(tasks->closure, static_cast<unsigned>(n), walk_task, &job);
	/* Joined in order: each span was walked as if it began outside every
	 * string and comment, and is walked again from where the one before
	 * really left off when it did not. */
	piece_state state = PIECE_NORMAL;
	int64_t depth = 0;
	size_t line = 1, count = 0;
	for (size_t j = 0; j < n; j++) {
		piece_walk &w = walks.at[j];
		if (w.start != state) walk_piece(text, starts.at[j], starts.at[j + 1], state, &w);
		if (depth < static_cast<int64_t>(piece_walk::DEPTHS)) {
			size_t cut = w.cut[depth];
			if (cut != SIZE_MAX && cut < length &&
			    line + w.cut_lines[depth] <= UINT32_MAX) {
				cuts.at[count] = cut;
				lines.at[count] = static_cast<uint32_t>(line + w.cut_lines[depth]);
				count++;
			}
		}
		/* A '}' with no brace open is taken as closing none. */
		depth = std::max(depth + w.depth, w.depth - w.lowest);
		line += w.lines;
		state = w.finish;
	}
	return count;
}

} // namespace

void parser::parse_piece(piece_shared *shared, const size_t *captured, const char *text,
                         size_t length, const char *filename, uint32_t line, bool first,
                         bool newline_end, bool discardable, const open_file *self) {
	shared_ = shared;
	captured_ = captured;
	/* A tree takes about three times its text; the arena's chunks are an
	 * eighth of what it expects. */
	size_t tree = 3 * length;
	arena_->expect(tree >= HUGE_CHUNK ? std::max(tree, 8 * HUGE_CHUNK) : tree);
	file_ = intern_file(filename);
	if (fatal_) return;
	if (self != nullptr) chain_[chain_len_++] = *self;
	lexer lx(text, length, this, newline_end, line);
	if (discardable) lx.allow_discard(lexer::PIECE_DISCARD_STEP);
	lex_ = &lx;
	piece_lex_ = &lx;
	if (first) byte_order_mark();
	parse_body(&top_block, 0, 0, false, 0, pos{1, 1});
	lx.discard_all_read();
	lex_ = nullptr;
	piece_lex_ = nullptr;
}

void parser::join_piece(parser &piece, const captured_messages *messages,
                        scratch_stack<size_t> &dropped) {
	size_t next = 0;
	auto replay_to = [&](size_t end) {
		for (; next < end && lctx_ != nullptr; next++) {
			const captured_message &m = messages->list[next];
			oru_log_writecode(lctx_, m.code, m.file, m.line, m.column, m.level, "%s",
			                  m.text);
		}
	};
	/* The piece's clauses that an earlier one defined: the first stays. */
	piece.top_singles_.each(0, [&](size_t, const top_single &s) {
		replay_to(s.messages);
		const single_clause *first = nullptr;
		for (size_t i = 0; i < singles_.size() && first == nullptr; i++)
			if (singles_[i].row == s.row) first = &singles_[i];
		if (first != nullptr) {
			const char *saved_file = file_;
			file_ = s.file;
			redefined(top_block.rows[s.row], *first, pos{s.line, s.col});
			file_ = saved_file;
			if (!dropped.push(s.pending)) no_memory();
		} else if (!singles_.push(single_clause{s.file, s.row, s.line})) {
			no_memory();
		}
	});
	replay_to(messages != nullptr ? messages->count : 0);
	errors_ += piece.errors_;
	recovered_ += piece.recovered_;
	missing_ = static_cast<uint16_t>(missing_ | piece.missing_);
	piece.files_.each(0, [&](size_t, const char *name) {
		if (intern_file(name, true) == nullptr) no_memory();
	});
}

bool parser::parse_top_pieces(const char *text, size_t length, const char *filename,
                              const open_file *self, bool newline_end, bool discardable,
                              const cfg_tasks *tasks, const cfg_obj **root) {
	*root = nullptr;
	if (tasks == nullptr || tasks->run == nullptr || tasks->threads < 2) return false;
	if (tasks->piece_bytes == 0 && length < CFG_PIECES_FROM) return false;
	size_t spans =
	    std::min(length / (tasks->piece_bytes != 0 ? tasks->piece_bytes : 1) + 1, SPANS_MAX);
	mem_array_of<size_t> cuts(mctx_, spans);
	mem_array_of<uint32_t> lines(mctx_, spans);
	if (cuts.at == nullptr || lines.at == nullptr) return false;
	size_t ncuts = cut_text(text, length, tasks, mctx_, cuts, lines);
	if (ncuts == 0) return false;

	file_ = intern_file(filename);
	if (fatal_) return false;
	parser names(opts_, nullptr, mctx_, arena_);
	if (file_ != nullptr && names.intern_file(file_, true) == nullptr) return false;
	piece_shared shared;
	shared.names = &names;
	size_t count = ncuts + 1;
	mem_array_of<piece> pieces(mctx_, count);
	if (pieces.at == nullptr) return false;
	for (size_t i = 0; i < count; i++) {
		pieces.at[i] = piece{i == 0 ? 0 : cuts.at[i - 1],
		                     i < ncuts ? cuts.at[i] : length,
		                     i == 0 ? 1 : lines.at[i - 1],
		                     nullptr,
		                     nullptr,
		                     nullptr,
		                     nullptr};
	}
	piece_task job{opts_,
	               lctx_ != nullptr,
	               mctx_,
	               reader_,
	               reader_closure_,
	               &shared,
	               text,
	               length,
	               filename,
	               newline_end,
	               discardable,
	               self,
	               pieces.at,
	               count};
	tasks->run(tasks->closure, static_cast<unsigned>(count), piece_task::run, &job);

	/* Whether the pieces make the whole parse: each made, in memory, every
	 * one but the last ending where the next starts, and fewer errors in
	 * all than make the parse give up (it would have stopped early). */
	bool whole = names.nomem_;
	unsigned errors = 0;
	bool seen[BLOCK_ROWS_MAX] = {};
	for (size_t i = 0; i < count && !whole; i++) {
		const piece &pc = pieces.at[i];
		if (pc.p == nullptr || pc.p->fatal_ || (lctx_ != nullptr && pc.messages->failed) ||
		    (i + 1 < count && !pc.p->piece_clean_)) {
			whole = true;
			break;
		}
		errors += pc.p->errors_;
		pc.p->top_singles_.each(0, [&](size_t, const top_single &s) {
			if (seen[s.row]) errors++;
			seen[s.row] = true;
		});
	}
	if (whole || errors >= ERRORS_MAX) {
		for (size_t i = 0; i < count; i++)
			release_piece(mctx_, pieces.at[i]);
		return false;
	}
	/* The top-level clauses stay with their pieces until the root map is
	 * built from them all. */
	mem_array_of<parser *> parsers(mctx_, count);
	mem_array_of<scratch_stack<size_t> *> dropped(mctx_, count);
	size_t made = 0, total = 0;
	if (parsers.at != nullptr && dropped.at != nullptr) {
		for (; made < count && !fatal_; made++) {
			piece &pc = pieces.at[made];
			dropped.at[made] = make<scratch_stack<size_t>>(mctx_, mctx_);
			if (dropped.at[made] == nullptr) {
				no_memory();
				break;
			}
			parsers.at[made] = pc.p;
			join_piece(*pc.p, pc.messages, *dropped.at[made]);
			total += pc.p->pending_.size() - dropped.at[made]->size();
			arena_->adopt(*pc.a);
		}
	} else {
		no_memory();
	}
	if (!fatal_ && (!failed() || usable_despite_errors()))
		*root = mark_missing(
		    build_map_of(&top_block, piece_entries{parsers.at, dropped.at, count, total},
		                 nullptr, pos{1, 1}, ROOT_PREFIX, 0));
	for (size_t i = 0; i < made; i++)
		unmake(mctx_, dropped.at[i]);
	for (size_t i = 0; i < count; i++) {
		arena_->adopt(*pieces.at[i].a);
		release_piece(mctx_, pieces.at[i]);
	}
	return true;
}

} // namespace orucfg
