/*
 * The entry points: parse a file or a text into a tree, release a tree, and
 * log against an object. A tree is its arena; the root map is preceded by a
 * pointer to that arena so that releasing the root releases everything.
 */
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>

#include "arena.h"
#include "parser.h"
#include "script_internal.h"

using namespace orucfg;

namespace {

arena *new_arena(oru_mem *mctx) {
	void *p = oru_mem_get(mctx, sizeof(arena));
	return p != nullptr ? new (p) arena(mctx) : nullptr;
}

void delete_arena(arena *a) {
	oru_mem *mctx = a->mctx();
	a->~arena();
	oru_mem_put(mctx, a, sizeof(arena));
}

/* The tree of a parse: its arena kept in front of the root. */
oru_result finish_tree(arena *a, const cfg_obj *root, bool nomem, bool failed, cfg_obj **treep) {
	if (root == nullptr) {
		delete_arena(a);
		return nomem ? RESULT_NOMEMORY : RESULT_FAILURE;
	}
	/* The root map was made with room for the arena pointer before it. */
	auto **slot = reinterpret_cast<arena **>(
	    const_cast<char *>(reinterpret_cast<const char *>(root)) - ROOT_PREFIX);
	*slot = a;
	*treep = const_cast<cfg_obj *>(root);
	/* With CFG_PARSE_PARTIAL, a tree despite errors. */
	return failed ? RESULT_FAILURE : RESULT_SUCCESS;
}

/* 'mapped': the text is a file's mapping, whose pages may be handed back
 * while it is read in pieces (and are read again from the file). */
oru_result parse_text(const char *text, size_t length, bool newline_end, const char *filename,
                      const cfg_parseopts *opts, oru_log *lctx, oru_mem *mctx,
                      const open_file *self, cfg_readfn reader, void *closure,
                      const cfg_tasks *tasks, bool mapped, cfg_obj **treep) {
	if (tasks != nullptr && tasks->threads >= 2) {
		arena *a = new_arena(mctx);
		if (a == nullptr) return RESULT_NOMEMORY;
		const cfg_obj *root = nullptr;
		bool parsed = false, nomem = false, failed = false;
		{
			parser p(opts, lctx, mctx, a);
			p.set_reader(reader, closure);
			parsed = p.parse_top_pieces(text, length, filename, self, newline_end,
			                            mapped, tasks, &root);
			if (root != nullptr && !p.keep_file_names()) root = nullptr;
			nomem = p.out_of_memory() || (root == nullptr && !p.failed());
			failed = p.failed();
		}
		if (parsed) return finish_tree(a, root, nomem, failed, treep);
		/* Parsed whole, by a parser of its own. */
		delete_arena(a);
	}
	arena *a = new_arena(mctx);
	if (a == nullptr) return RESULT_NOMEMORY;
	const cfg_obj *root = nullptr;
	bool nomem = false, failed = false;
	{
		parser p(opts, lctx, mctx, a);
		p.set_reader(reader, closure);
		root = p.parse_top(text, length, filename, self, newline_end);
		if (root != nullptr && !p.keep_file_names()) root = nullptr;
		nomem = p.out_of_memory() || (root == nullptr && !p.failed());
		failed = p.failed();
	}
	return finish_tree(a, root, nomem, failed, treep);
}

oru_result result_of_errno(int err) {
	switch (err) {
	case ENOENT:
	case ENOTDIR:
		return RESULT_FILENOTFOUND;
	case EACCES:
	case EPERM:
		return RESULT_NOPERM;
	case ENOMEM:
		return RESULT_NOMEMORY;
	case EISDIR:
	case EFBIG:
	case READ_NOT_REGULAR:
		return RESULT_INVALIDFILE;
	default:
		return RESULT_IOERROR;
	}
}

} // namespace

unsigned int orucfg::tree_files(const cfg_obj *tree, const char *const **files) {
	*files = nullptr;
	if (tree == nullptr || tree->kind() != OBJ_MAP || as_map(tree)->block() != &top_block)
		return 0;
	const arena *a =
	    *reinterpret_cast<arena *const *>(reinterpret_cast<const char *>(tree) - ROOT_PREFIX);
	return a->files(files);
}

extern "C" {

oru_result cfg_parse_buffer(const char *text, size_t length, const char *filename,
                            const cfg_parseopts *opts, oru_log *lctx, oru_mem *mctx,
                            cfg_obj **treep) {
	return cfg_parse_buffer_tasks(text, length, filename, opts, nullptr, lctx, mctx, treep);
}

oru_result cfg_parse_buffer_tasks(const char *text, size_t length, const char *filename,
                                  const cfg_parseopts *opts, const cfg_tasks *tasks, oru_log *lctx,
                                  oru_mem *mctx, cfg_obj **treep) {
	if (treep == nullptr || mctx == nullptr || (text == nullptr && length > 0))
		return RESULT_FAILURE;
	*treep = nullptr;
	if (length >= FILE_SIZE_MAX) {
		if (lctx != nullptr)
			oru_log_write(lctx, filename, 0, 0, LEVEL_ERROR, "the text is too large");
		return RESULT_INVALIDFILE;
	}
	/* The lexer wants the text to end in a byte that stops every scan: its
	 * own final newline (as texts of files do), or else a NUL after a copy. */
	if (length > 0 && text[length - 1] == '\n')
		return parse_text(text, length, true, filename, opts, lctx, mctx, nullptr, nullptr,
		                  nullptr, tasks, false, treep);
	auto *copy = static_cast<char *>(oru_mem_get(mctx, length + 1));
	if (copy == nullptr) return RESULT_NOMEMORY;
	if (length > 0) std::memcpy(copy, text, length);
	copy[length] = '\0';
	oru_result r = parse_text(copy, length, false, filename, opts, lctx, mctx, nullptr, nullptr,
	                          nullptr, tasks, false, treep);
	oru_mem_put(mctx, copy, length + 1);
	return r;
}

oru_result cfg_parse_file(const char *filename, const cfg_parseopts *opts, oru_log *lctx,
                          oru_mem *mctx, cfg_obj **treep) {
	return cfg_parse_file_reader(filename, opts, nullptr, nullptr, lctx, mctx, treep);
}

oru_result cfg_parse_file_reader(const char *filename, const cfg_parseopts *opts, cfg_readfn reader,
                                 void *closure, oru_log *lctx, oru_mem *mctx, cfg_obj **treep) {
	return cfg_parse_file_tasks(filename, opts, reader, closure, nullptr, lctx, mctx, treep);
}

oru_result cfg_parse_file_tasks(const char *filename, const cfg_parseopts *opts, cfg_readfn reader,
                                void *closure, const cfg_tasks *tasks, oru_log *lctx, oru_mem *mctx,
                                cfg_obj **treep) {
	if (treep == nullptr || mctx == nullptr || filename == nullptr) return RESULT_FAILURE;
	*treep = nullptr;
	/* An absolute name is taken under the root directory when there is one. */
	const char *root = opts != nullptr ? opts->root : nullptr;
	size_t full_size = 0;
	char *full = parser::path_under_root(mctx, root, filename, &full_size);
	if (full == nullptr && full_size != 0) return RESULT_NOMEMORY;
	char *text = nullptr;
	size_t length = 0, cap = 0;
	open_file id{};
	bool regular = opts != nullptr && (opts->flags & CFG_PARSE_REGULAR) != 0;
	int err = parser::read_source(reader, closure, mctx, full != nullptr ? full : filename,
	                              root, filename, regular, &text, &length, &cap, &id);
	if (full != nullptr) oru_mem_put(mctx, full, full_size);
	if (err != 0) {
		if (err == ENOMEM) return RESULT_NOMEMORY;
		if (lctx != nullptr) {
			if (err == EFBIG)
				oru_log_write(lctx, nullptr, 0, 0, LEVEL_ERROR,
				              "file '%s' is too large", filename);
			else if (err == READ_NOT_REGULAR)
				oru_log_write(lctx, nullptr, 0, 0, LEVEL_ERROR,
				              "'%s' is not a regular file", filename);
			else
				oru_log_write(lctx, nullptr, 0, 0, LEVEL_ERROR, "%s '%s': %s",
				              read_error_verb(err), filename,
				              read_error_reason(err));
		}
		return result_of_errno(err);
	}
	oru_result r = parse_text(text, length, false, filename, opts, lctx, mctx, &id, reader,
	                          closure, tasks, parser::text_is_mapped(cap), treep);
	parser::release_text(mctx, text, cap);
	return r;
}

void cfg_obj_destroy(cfg_obj **treep) {
	if (treep == nullptr || *treep == nullptr) return;
	const cfg_obj *root = *treep;
	*treep = nullptr;
	/* Only a root has the top-level block, and only a root has the prefix. */
	if (root->kind() != OBJ_MAP || as_map(root)->block() != &top_block) return;
	arena *a =
	    *reinterpret_cast<arena *const *>(reinterpret_cast<const char *>(root) - ROOT_PREFIX);
	delete_arena(a);
}

void cfg_obj_log(const cfg_obj *obj, oru_log *lctx, int level, const char *fmt, ...) {
	if (lctx == nullptr || fmt == nullptr) return;
	va_list ap;
	va_start(ap, fmt);
	if (obj != nullptr)
		oru_log_vwrite(lctx, obj->file(), obj->line, obj->column(), level, fmt, ap);
	else
		oru_log_vwrite(lctx, nullptr, 0, 0, level, fmt, ap);
	va_end(ap);
}

} // extern "C"
