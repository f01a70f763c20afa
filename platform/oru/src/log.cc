/*
 * Log context: the categories a configuration may name, and the sink that
 * receives each message as a record. Messages are formatted into a stack
 * buffer, or into a block from the context's memory when they are longer.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <oru/ascii.h>
#include <oru/assertions.h>
#include <oru/log.h>
#include <oru/logcode.h>

#if defined(__SANITIZE_ADDRESS__)
#define ORU_LOG_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Tested in a nested #if because a preprocessor without __has_feature could not parse the call on
// the same line as its defined() test.
#define ORU_LOG_ASAN 1
#endif
#endif
#ifdef ORU_LOG_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The position of a name becomes its id, here 0 to 22. Inserting a name in the middle renumbers
// those after it, and a longer list moves the ids of categories added at run time, which start at
// the count.
constexpr const char *default_category_names[] = {
    "default",      "general",         "database",      "security",     "config",     "resolver",
    "xfer-in",      "xfer-out",        "notify",        "client",       "unmatched",  "network",
    "update",       "update-security", "queries",       "query-errors", "dispatch",   "dnssec",
    "lame-servers", "delegation-only", "edns-disabled", "rpz",          "rate-limit",
};
constexpr unsigned int default_category_count =
    sizeof(default_category_names) / sizeof(default_category_names[0]);

struct default_categories {
	oru_logcategory list[default_category_count];
	constexpr default_categories() : list() {
		for (unsigned int i = 0; i < default_category_count; i++)
			list[i] = {default_category_names[i], i};
	}
};
// Built at compile time and shared by every context, so a pointer to a default category outlives
// the context it was looked up through.
constexpr default_categories defaults;

/* Messages up to this size are formatted without an allocation. */
constexpr size_t STACK_MESSAGE_SIZE = 2048;

/* A category added at run time: its own block, so pointers handed out stay
 * valid while more are added. */
struct added_category {
	oru_logcategory category;
	// Tail of a block allocated with the name's length on top of the struct size; the one byte
	// declared here leaves room for the NUL.
	char name[1];
};

bool same_name(const char *a, const char *b) {
	return oru_ascii_same(a, b);
}

} // namespace

struct oru_log {
	uint32_t magic; /* LOG_MAGIC while the context lives */
	oru_mem *mctx;
	oru_logsink sink;
	void *sinkarg;
	added_category **added; /* array from mctx */
	unsigned int added_count;
	// Slots allocated in 'added', not slots filled; the array must be given back with this size.
	unsigned int added_capacity;
};

namespace {

constexpr uint32_t LOG_MAGIC = 0x6f4c6f67; /* "oLog" */

/* The file name of this unit's fatal reports. */
constexpr const char *LOG_SOURCE = "log";

void require(bool holds, int line, const char *condition) {
	if (!holds) oru_assertion_failed(LOG_SOURCE, line, oru_assertiontype_require, condition);
}

/* A context given back by oru_log_destroy is not one any more: its block is
 * back in the memory context (poisoned there under AddressSanitizer, so it
 * is not read), its magic cleared. */
bool alive(const oru_log *l) {
#ifdef ORU_LOG_ASAN
	// Asked before the magic is read, because reading a poisoned block would end in the
	// sanitizer's own report instead of the fatal one.
	if (__asan_address_is_poisoned(&l->magic)) return false;
#endif
	return l->magic == LOG_MAGIC;
}

void require_alive(const oru_log *l, int line) {
	require(alive(l), line, "VALID_LOG(lctx)");
}

} // namespace

extern "C" oru_result oru_log_create(oru_mem *mctx, oru_log **lctxp) {
	require(mctx != nullptr, __LINE__, "mctx != ((void *)0)");
	require(lctxp != nullptr, __LINE__, "lctxp != ((void *)0)");
	auto *l = static_cast<oru_log *>(oru_mem_get(mctx, sizeof(oru_log)));
	if (l == nullptr) return RESULT_NOMEMORY;
	l->magic = LOG_MAGIC;
	l->mctx = mctx;
	l->sink = nullptr;
	l->sinkarg = nullptr;
	l->added = nullptr;
	l->added_count = 0;
	l->added_capacity = 0;
	*lctxp = l;
	return RESULT_SUCCESS;
}

extern "C" void oru_log_destroy(oru_log **lctxp) {
	// Destroying through the same variable twice does nothing the second time, as it was set to
	// null; a copy of the old pointer gets past this test and is left to require_alive.
	if (lctxp == nullptr || *lctxp == nullptr) return;
	oru_log *l = *lctxp;
	require_alive(l, __LINE__);
	*lctxp = nullptr;
	l->magic = 0;
	for (unsigned int i = 0; i < l->added_count; i++)
		oru_mem_free(l->mctx, l->added[i]);
	if (l->added != nullptr)
		oru_mem_put(l->mctx, l->added, sizeof(added_category *) * l->added_capacity);
	// Released last, since the list, its capacity and the memory context are all read from this
	// block.
	oru_mem_put(l->mctx, l, sizeof(oru_log));
}

extern "C" void oru_log_setsink(oru_log *lctx, oru_logsink sink, void *arg) {
	require(lctx != nullptr, __LINE__, "lctx != ((void *)0)");
	require_alive(lctx, __LINE__);
	lctx->sink = sink;
	lctx->sinkarg = arg;
}

// Searches the defaults first, then the added categories in the order they were registered. With a
// null context only the defaults are searched.
extern "C" const oru_logcategory *oru_log_categorybyname(const oru_log *lctx, const char *name) {
	if (name == nullptr) return nullptr;
	if (lctx != nullptr) require_alive(lctx, __LINE__);
	for (const oru_logcategory &c : defaults.list) {
		if (same_name(c.name, name)) return &c;
	}
	for (unsigned int i = 0; lctx != nullptr && i < lctx->added_count; i++) {
		if (same_name(lctx->added[i]->category.name, name))
			return &lctx->added[i]->category;
	}
	return nullptr;
}

extern "C" oru_result oru_log_registercategories(oru_log *lctx, const char *const *names) {
	require(lctx != nullptr, __LINE__, "lctx != ((void *)0)");
	require_alive(lctx, __LINE__);
	for (; names != nullptr && *names != nullptr; names++) {
		// Skips names already known, whether default, added earlier or repeated within this list,
		// so one name never gets two ids.
		if (oru_log_categorybyname(lctx, *names) != nullptr) continue;
		if (lctx->added_count == lctx->added_capacity) {
			// Capacity runs 8, 16, 32 and so on: the ninth added category moves eight pointers to
			// an array of 16. Only the pointers move, the category blocks stay put.
			unsigned int capacity =
			    lctx->added_capacity == 0 ? 8 : lctx->added_capacity * 2;
			auto **grown = static_cast<added_category **>(
			    oru_mem_get(lctx->mctx, sizeof(added_category *) * capacity));
			// The old array is still in place here, so the context stays usable. Names handled
			// before the failure remain registered, and a repeated call skips them.
			if (grown == nullptr) return RESULT_NOMEMORY;
			if (lctx->added != nullptr) {
				std::memcpy(grown, lctx->added,
				            sizeof(added_category *) * lctx->added_count);
				oru_mem_put(lctx->mctx, lctx->added,
				            sizeof(added_category *) * lctx->added_capacity);
			}
			lctx->added = grown;
			lctx->added_capacity = capacity;
		}
		size_t len = std::strlen(*names);
		auto *c = static_cast<added_category *>(
		    oru_mem_get(lctx->mctx, sizeof(added_category) + len));
		if (c == nullptr) return RESULT_NOMEMORY;
		std::memcpy(c->name, *names, len + 1);
		// Points into the category's own block, so the caller's string need not outlive the call.
		c->category.name = c->name;
		// Uses the count before it is raised: with 23 defaults the first added category gets id
		// 23, the next 24.
		c->category.id = default_category_count + lctx->added_count;
		lctx->added[lctx->added_count++] = c;
	}
	return RESULT_SUCCESS;
}

extern "C" void oru_log_write(oru_log *lctx, const char *file, unsigned int line,
                              unsigned int column, int level, const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	oru_log_vwrite(lctx, file, line, column, level, fmt, ap);
	va_end(ap);
}

extern "C" void oru_log_vwrite(oru_log *lctx, const char *file, unsigned int line,
                               unsigned int column, int level, const char *fmt, va_list ap) {
	if (lctx == nullptr) return;
	require_alive(lctx, __LINE__);
	// Returns before the code lookup, so a message nobody receives costs neither that nor any
	// formatting.
	if (lctx->sink == nullptr) return;
	oru_log_vwritecode(lctx, oru_log_codeof(level, fmt), file, line, column, level, fmt, ap);
}

extern "C" void oru_log_writecode(oru_log *lctx, const char *code, const char *file,
                                  unsigned int line, unsigned int column, int level,
                                  const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	oru_log_vwritecode(lctx, code, file, line, column, level, fmt, ap);
	va_end(ap);
}

extern "C" void oru_log_vwritecode(oru_log *lctx, const char *code, const char *file,
                                   unsigned int line, unsigned int column, int level,
                                   const char *fmt, va_list ap) {
	if (lctx == nullptr) return;
	require_alive(lctx, __LINE__);
	if (lctx->sink == nullptr) return;
	char stack_text[STACK_MESSAGE_SIZE];
	va_list again;
	// The first vsnprintf uses up 'ap', so the copy for a possible second pass has to be taken
	// before it.
	va_copy(again, ap);
	int n = std::vsnprintf(stack_text, sizeof(stack_text), fmt, ap);
	char *text = stack_text;
	char *long_text = nullptr;
	size_t long_size = 0;
	if (n < 0) {
		// A negative result is a formatting error and the buffer cannot be relied on; the sink
		// still gets the record, with an empty text.
		stack_text[0] = 0;
	} else if (static_cast<size_t>(n) >= sizeof(stack_text)) {
		// vsnprintf returns the length without the NUL: 2047 characters just fit the stack buffer,
		// while 2048 need a block of 2049 bytes.
		long_size = static_cast<size_t>(n) + 1;
		long_text = static_cast<char *>(oru_mem_get(lctx->mctx, long_size));
		/* Out of memory: deliver what fitted rather than nothing. */
		if (long_text != nullptr) {
			std::vsnprintf(long_text, long_size, fmt, again);
			text = long_text;
		}
	}
	va_end(again);
	oru_logrecord record = {file, line, column, level, text, code};
	lctx->sink(lctx->sinkarg, &record);
	// Only after the sink has returned, because the record's text may point into this block.
	if (long_text != nullptr) oru_mem_put(lctx->mctx, long_text, long_size);
}
