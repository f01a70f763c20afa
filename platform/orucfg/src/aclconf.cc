// The ACL builder: address-match lists of the configuration tree to dns_acl
// objects, with references to `acl` statements resolved through a context.
//
// Lists are walked with an explicit stack of frames, so neither a long chain
// of references nor deep nesting can exhaust the machine stack. Before a
// list is brought in, its height is probed no deeper than the room left
// under the limit (probe_height): a list that cannot fit is reported where
// it is named and never built, so the frames never pass the limit and a
// chain of any length costs no more than its first levels.
//
// A named list is built at most once per context and shared by reference.
// Its problems must still be reported each time a list that reaches it is
// built, so a named list that failed keeps a record of what it reported (its
// own messages, and the records of the failing lists it refers to), which
// later builds replay instead of building it again. Within one build each
// record is reported once, however often it is reached; a list whose only
// problem is one failing reference shares that reference's record, so a long
// chain of failing references replays in one step.
//
// Top-level lists that built cleanly are remembered by their list object, so
// an option inherited by every zone is built once.
#include <orucfg/aclconf.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <dns/acl_builtin.h>
#include <oru/ascii.h>
#include <oru/hash.h>
#include <oru/logcode.h>

#include "arena.h"
#include "suggest.h"
#include "tree.h"

namespace {

// A loop message names at most this many lists of the loop: the first half
// and the last half, with "..." between.
constexpr size_t LOOP_NAMES_SHOWN = 8;

// Levels of lists an ACL may have, counting the outermost one and every
// nested list and reference. ACLs are walked recursively by the dns layer,
// so their height is bounded here; the configuration's own nesting is
// followed without recursion to any depth.
constexpr unsigned int MAX_HEIGHT = 32;

// Clean top-level lists remembered, in a direct-mapped table.
constexpr size_t LIST_CACHE_SLOTS = 64;

// First size of the scratch stacks; they double when full.
constexpr size_t INITIAL_STACK = 16;

// A message that could not get memory of its own is cut to this size.
constexpr size_t FALLBACK_TEXT = 256;

constexpr size_t NO_FRAME = SIZE_MAX;
constexpr uint32_t NO_ENTRY_FRAME = UINT32_MAX;

// An undefined name gets at most this many suggestions, each of at most
// HINT_NAME_SHOWN bytes: edit_distance takes no longer names.
constexpr size_t HINT_NAMES = 3;
constexpr int HINT_NAME_SHOWN = 64;
constexpr size_t HINT_TEXT = 3 * (HINT_NAME_SHOWN + 8);

struct failure_record;

// One thing a failing named list reported: its own message (text), or the
// record of a failing list it refers to (child).
struct build_event {
	const cfg_obj *obj;
	char *text;
	size_t textsize;
	failure_record *child;
	const char *code; // of the message's format
};

// What a failing named list reports, in the order its build met it.
struct failure_record {
	build_event *events;
	size_t count;
	size_t capacity;
	uint64_t reported; // the last build that reported it
	failure_record *owned_next;
};

enum class entry_state : uint8_t { UNBUILT, BUILDING, BUILT };

static_assert(MAX_HEIGHT < UINT8_MAX);

// Entries are made in blocks that never move, the first of 64 entries.
using entry_blocks = orucfg::doubling_segments<64>;
constexpr size_t ENTRY_BLOCKS = entry_blocks::MAX;

// A slot of the name index: the name's hash, so that a probe reads no
// statement but the one that matches, and the number + 1 of the first acl
// statement of that name (0: free).
struct index_slot {
	uint32_t hash;
	uint32_t entry;
};

// Made when the name is first looked up: most statements of a large
// configuration may never be reached by a list that is built.
// (48 bytes: the frame and the height are small, as frames never pass
// MAX_HEIGHT.)
struct named_entry {
	dns_acl *acl;           // when built: the entry's own reference
	failure_record *record; // when built and failing: what it reports
	uint32_t key;           // its acl statement (see key_name)
	uint32_t frame;         // while building: its frame
	oru_result result;
	entry_state state;
	uint8_t height;
	bool too_deep; // a part was left out for being nested too deeply
	// What probing its height found (see probe_height): its height when
	// known (0: not known), and the largest room it was found too high
	// for (0: none).
	uint8_t probed_height;
	uint8_t too_high_for;
	bool probing; // on the probe's path now
	// What the probe numbered 'loop_probe' found of it where a loop was
	// passed over (which depends on the path, so it holds for that probe
	// only): a list reached along many paths is probed once per probe.
	uint8_t loop_height;
	uint32_t loop_probe;
};
static_assert(sizeof(void *) != 8 || sizeof(named_entry) == 40);

// A list being built.
struct build_frame {
	const cfg_obj *elt; // the element that brought it in (null at the top)
	const cfg_listelt *next;
	dns_acl *acl;       // the frame's reference
	named_entry *named; // null for a nested or top-level list
	size_t owner;       // the frame of the named list this one is part of
	bool negative;      // how the enclosing list takes it
	bool recordable;    // for a named list: its record is complete
	oru_result result;
	failure_record *record;     // own record, made at the first event that needs one
	failure_record *only_child; // the only event so far, when it is a failing reference
	unsigned int height;
	bool too_deep;
};

struct list_cache_slot {
	const cfg_obj *list;
	dns_acl *acl;
};

struct replay_step {
	failure_record *record;
	size_t index;
};

} // namespace

struct cfg_aclconfctx {
	oru_mem *mctx;
	unsigned int references;
	uint64_t build;  // number of the current build
	uint32_t probes; // number of the current probe (see probe_height)

	// What is remembered belongs to this configuration.
	const cfg_obj *config;

	// The acl statements by name, indexed at the first reference (a key is
	// the number of a statement in the configuration's list of them), and
	// the number + 1 of a key's entry once it has one.
	bool indexed;
	const orucfg::obj_list *acls;
	size_t name_field;
	uint32_t *entry_of;
	size_t keycapacity;
	index_slot *slots;
	size_t slotcount;
	// The entries made.
	named_entry *blocks[ENTRY_BLOCKS];
	size_t entrycount;

	failure_record *records; // every record made, for release
	list_cache_slot listcache[LIST_CACHE_SLOTS];

	// Scratch reused by every build.
	build_frame *frames;
	size_t framecapacity;
	replay_step *steps;
	size_t stepcapacity;
};

namespace {

template <typename T> T *allocate_array(oru_mem *mctx, size_t n) {
	return static_cast<T *>(oru_mem_get(mctx, n * sizeof(T)));
}
template <typename T> void release_array(oru_mem *mctx, T *p, size_t n) {
	if (p != nullptr) oru_mem_put(mctx, p, n * sizeof(T));
}

// Doubles a scratch array, keeping its contents.
template <typename T> bool grow(oru_mem *mctx, T **array, size_t *capacity) {
	size_t wanted = *capacity == 0 ? INITIAL_STACK : *capacity * 2;
	T *bigger = allocate_array<T>(mctx, wanted);
	if (bigger == nullptr) return false;
	if (*array != nullptr) {
		std::memcpy(static_cast<void *>(bigger), *array, *capacity * sizeof(T));
		release_array(mctx, *array, *capacity);
	}
	*array = bigger;
	*capacity = wanted;
	return true;
}

named_entry &entry_number(const cfg_aclconfctx *actx, size_t i) {
	size_t block = entry_blocks::of(i);
	return actx->blocks[block][i - entry_blocks::start(block)];
}

void release_index(cfg_aclconfctx *actx) {
	for (size_t i = 0; i < actx->entrycount; i++) {
		named_entry &e = entry_number(actx, i);
		if (e.acl != nullptr) dns_acl_detach(&e.acl);
	}
	for (size_t block = 0; block < ENTRY_BLOCKS; block++) {
		release_array(actx->mctx, actx->blocks[block], entry_blocks::size(block));
		actx->blocks[block] = nullptr;
	}
	release_array(actx->mctx, actx->entry_of, actx->keycapacity);
	release_array(actx->mctx, actx->slots, actx->slotcount);
	actx->acls = nullptr;
	actx->entry_of = nullptr;
	actx->keycapacity = 0;
	actx->slots = nullptr;
	actx->slotcount = 0;
	actx->entrycount = 0;
	actx->indexed = false;
}

void release_records(cfg_aclconfctx *actx) {
	while (actx->records != nullptr) {
		failure_record *r = actx->records;
		actx->records = r->owned_next;
		for (size_t i = 0; i < r->count; i++)
			if (r->events[i].text != nullptr)
				oru_mem_put(actx->mctx, r->events[i].text, r->events[i].textsize);
		release_array(actx->mctx, r->events, r->capacity);
		oru_mem_put(actx->mctx, r, sizeof(*r));
	}
}

void release_listcache(cfg_aclconfctx *actx) {
	for (list_cache_slot &slot : actx->listcache) {
		if (slot.acl != nullptr) dns_acl_detach(&slot.acl);
		slot.list = nullptr;
	}
}

void forget_config(cfg_aclconfctx *actx) {
	release_index(actx);
	release_records(actx);
	release_listcache(actx);
	actx->config = nullptr;
}

// Indexes the acl statements of the configuration by name. Of statements
// with equal names the first counts (the configuration check reports the
// others).
// The name of the statement of key k; null when it has none. Every acl
// statement is a tuple of one type, its name the field at name_field.
const char *key_name(const cfg_aclconfctx *actx, size_t k) {
	const cfg_obj *stmt = orucfg::list_at(actx->acls, k);
	const cfg_obj *name = orucfg::as_tuple(stmt)->fields()[actx->name_field];
	return name->kind() == orucfg::OBJ_STRING ? orucfg::as_string(name)->text() : nullptr;
}

oru_result index_config(cfg_aclconfctx *actx) {
	const cfg_obj *acls = nullptr;
	if (actx->config != nullptr) cfg_map_get(actx->config, "acl", &acls);
	size_t n = cfg_list_length(acls);
	if (n == 0) {
		actx->indexed = true;
		return RESULT_SUCCESS;
	}
	if (n >= UINT32_MAX / 4) return RESULT_NOMEMORY; /* no table holds more */
	const uint32_t slotcount = oru_slots_for(static_cast<uint32_t>(n));
	uint32_t *entry_of = allocate_array<uint32_t>(actx->mctx, n);
	index_slot *slots = allocate_array<index_slot>(actx->mctx, slotcount);
	if (entry_of == nullptr || slots == nullptr) {
		release_array(actx->mctx, entry_of, n);
		release_array(actx->mctx, slots, slotcount);
		return RESULT_NOMEMORY;
	}
	std::memset(static_cast<void *>(slots), 0, slotcount * sizeof(*slots));
	actx->acls = orucfg::as_list(acls);
	const orucfg::cfg_type *type = orucfg::as_tuple(orucfg::list_at(actx->acls, 0))->type();
	actx->name_field = 0;
	while (actx->name_field + 1 < type->fields.size() &&
	       std::strcmp(type->fields[actx->name_field].name, "name") != 0)
		actx->name_field++;

	// Every statement's hash first, in order (kept in entry_of for now);
	// then the index is filled with the slot of a name well ahead fetched
	// into the cache (a large index misses it once per name otherwise). A
	// name that repeats an earlier one keeps the earlier statement.
	size_t k = 0;
	for (const cfg_listelt *elt = cfg_list_first(acls); elt != nullptr && k < n;
	     elt = cfg_list_next(elt), k++) {
		const cfg_obj *name = cfg_tuple_get(cfg_listelt_value(elt), "name");
		entry_of[k] =
		    cfg_obj_isstring(name) ? oru_fnv32_text_folded(cfg_obj_asstring(name)) : 0;
	}
	constexpr size_t NAMES_AHEAD = 16;
	for (k = 0; k < n; k++) {
		if (k + NAMES_AHEAD < n)
			__builtin_prefetch(&slots[oru_home(entry_of[k + NAMES_AHEAD], slotcount)]);
		const char *name = key_name(actx, k);
		if (name == nullptr) continue;
		const uint32_t hash = entry_of[k];
		size_t i = oru_probe_from(oru_home(hash, slotcount), slotcount, [&](size_t s) {
			return slots[s].entry == 0 ||
			       (slots[s].hash == hash &&
			        strcasecmp(key_name(actx, slots[s].entry - 1), name) == 0);
		});
		if (slots[i].entry != 0) continue;
		slots[i] = index_slot{hash, static_cast<uint32_t>(k + 1)};
	}
	std::memset(entry_of, 0, n * sizeof(*entry_of));
	actx->entry_of = entry_of;
	actx->keycapacity = n;
	actx->slots = slots;
	actx->slotcount = slotcount;
	actx->indexed = true;
	return RESULT_SUCCESS;
}

// The entry of key k, made at the first call; null when out of memory.
named_entry *entry_of_key(cfg_aclconfctx *actx, size_t k) {
	if (actx->entry_of[k] != 0) return &entry_number(actx, actx->entry_of[k] - 1);
	size_t i = actx->entrycount;
	size_t block = entry_blocks::of(i);
	if (actx->blocks[block] == nullptr) {
		actx->blocks[block] =
		    allocate_array<named_entry>(actx->mctx, entry_blocks::size(block));
		if (actx->blocks[block] == nullptr) return nullptr;
	}
	named_entry &e = entry_number(actx, i);
	e = named_entry{};
	e.key = static_cast<uint32_t>(k);
	e.state = entry_state::UNBUILT;
	e.frame = NO_ENTRY_FRAME;
	e.result = RESULT_SUCCESS;
	actx->entrycount = i + 1;
	actx->entry_of[k] = static_cast<uint32_t>(i + 1);
	return &e;
}

// The key of the acl statement of that name, or NO_KEY.
constexpr size_t NO_KEY = SIZE_MAX;
size_t find_key(const cfg_aclconfctx *actx, const char *name) {
	if (actx->slotcount == 0) return NO_KEY;
	uint32_t h = oru_fnv32_text_folded(name);
	const index_slot *slots = actx->slots;
	const auto count = static_cast<uint32_t>(actx->slotcount);
	const index_slot &slot = slots[oru_probe_from(oru_home(h, count), count, [&](size_t s) {
		return slots[s].entry == 0 ||
		       (slots[s].hash == h &&
		        strcasecmp(key_name(actx, slots[s].entry - 1), name) == 0);
	})];
	return slot.entry != 0 ? slot.entry - 1 : NO_KEY;
}

// Writes "'a'", "'a' or 'b'", ... into out: the names of acl statements and
// builtin lists one letter away from 'word' (one inserted, left out, changed
// or two neighbours swapped), at most HINT_NAMES of them in the order of the
// configuration. False when there is none.
bool names_one_letter_off(const cfg_aclconfctx *actx, const char *word, char *out, size_t size) {
	size_t len = std::strlen(word);
	const char *found[HINT_NAMES];
	size_t n = 0;
	auto one_off = [&](const char *name) {
		size_t nlen = std::strlen(name);
		// A one-letter word is one letter off every other one.
		return n < HINT_NAMES && len >= 2 && nlen >= 2 &&
		       orucfg::edit_distance(word, len, name, nlen, 1) == 1;
	};
	// Each name once, as its first statement has it.
	for (size_t k = 0; k < actx->keycapacity; k++) {
		const char *name = key_name(actx, k);
		if (name != nullptr && one_off(name) && find_key(actx, name) == k)
			found[n++] = name;
	}
	for (const dns_acl_builtin &builtin : dns_acl_builtins)
		if (one_off(builtin.name)) found[n++] = builtin.name;
	return orucfg::write_names(std::span<const char *const>(found, n), out, size);
}

// The state of one call of cfg_acl_fromconfig.
struct acl_build {
	cfg_aclconfctx *actx;
	oru_log *lctx;
	oru_mem *mctx; // for the ACLs
	size_t depth;  // frames in use
	bool nomemory;

	build_frame &frame(size_t i) { return actx->frames[i]; }
	build_frame &top() { return actx->frames[depth - 1]; }
	const char *name_of(const named_entry *e) const { return key_name(actx, e->key); }
	const cfg_obj *value_of(const named_entry *e) const {
		return cfg_tuple_get(orucfg::list_at(actx->acls, e->key), "value");
	}
};

failure_record *new_record(acl_build &b) {
	failure_record *r =
	    static_cast<failure_record *>(oru_mem_get(b.actx->mctx, sizeof(failure_record)));
	if (r == nullptr) return nullptr;
	*r = failure_record{nullptr, 0, 0, b.actx->build, b.actx->records};
	b.actx->records = r;
	return r;
}

bool append_event(acl_build &b, failure_record *r, const build_event &ev) {
	if (r->count == r->capacity && !grow(b.actx->mctx, &r->events, &r->capacity)) return false;
	r->events[r->count++] = ev;
	return true;
}

// Notes an event in the record of the named list that owns frame 'fi'.
// False when it was not kept: no such list, or no memory (the list's record
// is then incomplete, and the list will be built again next time).
bool note_event(acl_build &b, size_t fi, const build_event &ev) {
	size_t oi = b.frame(fi).owner;
	if (oi == NO_FRAME) return false;
	build_frame &owner = b.frame(oi);
	if (!owner.recordable) return false;
	if (ev.child != nullptr) {
		if (owner.record == nullptr &&
		    (owner.only_child == nullptr || owner.only_child == ev.child)) {
			owner.only_child = ev.child;
			return true;
		}
		if (owner.record != nullptr && owner.record->count > 0 &&
		    owner.record->events[owner.record->count - 1].child == ev.child)
			return true;
	}
	if (owner.record == nullptr) {
		owner.record = new_record(b);
		if (owner.record == nullptr ||
		    (owner.only_child != nullptr &&
		     !append_event(b, owner.record,
		                   build_event{nullptr, nullptr, 0, owner.only_child, nullptr}))) {
			owner.recordable = false;
			return false;
		}
		owner.only_child = nullptr;
	}
	if (!append_event(b, owner.record, ev)) {
		owner.recordable = false;
		return false;
	}
	return true;
}

void lose_record(acl_build &b, size_t fi) {
	size_t oi = b.frame(fi).owner;
	if (oi != NO_FRAME) b.frame(oi).recordable = false;
}

// An error formatted before it is logged, with the code of its format.
void log_coded(const cfg_obj *obj, oru_log *lctx, const char *code, const char *text) {
	oru_log_writecode(lctx, code, cfg_obj_file(obj), cfg_obj_line(obj), cfg_obj_column(obj),
	                  LEVEL_ERROR, "%s", text);
}

// Logs a problem of the list of frame 'fi' against obj, and notes it.
void problem(acl_build &b, size_t fi, const cfg_obj *obj, oru_result result, const char *fmt, ...)
    ORU_PRINTF(5, 6);
void problem(acl_build &b, size_t fi, const cfg_obj *obj, oru_result result, const char *fmt, ...) {
	b.frame(fi).result = result;
	const char *code = oru_log_codeof(LEVEL_ERROR, fmt);
	va_list ap;
	va_start(ap, fmt);
	va_list again;
	va_copy(again, ap);
	int n = std::vsnprintf(nullptr, 0, fmt, ap);
	va_end(ap);
	size_t size = n < 0 ? 0 : static_cast<size_t>(n) + 1;
	char *text = size == 0 ? nullptr : static_cast<char *>(oru_mem_get(b.actx->mctx, size));
	if (text == nullptr) {
		char cut[FALLBACK_TEXT];
		std::vsnprintf(cut, sizeof(cut), fmt, again);
		va_end(again);
		log_coded(obj, b.lctx, code, cut);
		lose_record(b, fi);
		return;
	}
	std::vsnprintf(text, size, fmt, again);
	va_end(again);
	log_coded(obj, b.lctx, code, text);
	if (!note_event(b, fi, build_event{obj, text, size, nullptr, code}))
		oru_mem_put(b.actx->mctx, text, size);
}

// A reference from the top frame's list to 'target', which is being built:
// the lists from target's frame to the top make a loop.
void report_loop(acl_build &b, const cfg_obj *elt, const named_entry *target) {
	size_t names = 0;
	size_t room = std::strlen(b.name_of(target)) + sizeof("... -> ");
	for (size_t i = target->frame; i < b.depth; i++) {
		const named_entry *e = b.frame(i).named;
		if (e != nullptr) room += std::strlen(b.name_of(e)) + sizeof(" -> "), names++;
	}
	char *path = static_cast<char *>(oru_mem_get(b.actx->mctx, room));
	if (path != nullptr) {
		size_t used = 0;
		size_t k = 0;
		for (size_t i = target->frame; i < b.depth; i++) {
			const named_entry *e = b.frame(i).named;
			if (e == nullptr) continue;
			size_t at = k++;
			if (names > LOOP_NAMES_SHOWN && at >= LOOP_NAMES_SHOWN / 2 &&
			    names - at > LOOP_NAMES_SHOWN / 2) {
				if (at == LOOP_NAMES_SHOWN / 2) {
					std::memcpy(path + used, "... -> ", 7);
					used += 7;
				}
				continue;
			}
			size_t len = std::strlen(b.name_of(e));
			std::memcpy(path + used, b.name_of(e), len);
			std::memcpy(path + used + len, " -> ", 4);
			used += len + 4;
		}
		std::strcpy(path + used, b.name_of(target));
	}
	problem(b, b.depth - 1, elt, RESULT_FAILURE, "acl '%s' refers to itself (loop: %s)",
	        b.name_of(target), path != nullptr ? path : "...");
	if (path != nullptr) oru_mem_put(b.actx->mctx, path, room);
}

// Logs again what a failing named list reported, with the records it
// reaches, each once per build.
bool replay(acl_build &b, failure_record *start) {
	cfg_aclconfctx *actx = b.actx;
	if (start->reported == actx->build) return true;
	if (actx->stepcapacity == 0 && !grow(actx->mctx, &actx->steps, &actx->stepcapacity))
		return false;
	size_t used = 0;
	start->reported = actx->build;
	actx->steps[used++] = replay_step{start, 0};
	while (used > 0) {
		replay_step &step = actx->steps[used - 1];
		if (step.index == step.record->count) {
			used--;
			continue;
		}
		const build_event &ev = step.record->events[step.index++];
		if (ev.child == nullptr) {
			log_coded(ev.obj, b.lctx, ev.code, ev.text);
			continue;
		}
		if (ev.child->reported == actx->build) continue;
		if (used == actx->stepcapacity &&
		    !grow(actx->mctx, &actx->steps, &actx->stepcapacity))
			return false;
		ev.child->reported = actx->build;
		actx->steps[used++] = replay_step{ev.child, 0};
	}
	return true;
}

bool append_element(acl_build &b, build_frame &f, const dns_aclelement &element) {
	if (dns_acl_appendelement(f.acl, &element) == RESULT_SUCCESS) return true;
	b.nomemory = true;
	return false;
}

bool append_nested(acl_build &b, build_frame &f, dns_acl *nested, bool negative) {
	dns_aclelement element{};
	element.type = dns_aclelementtype_nestedacl;
	element.negative = negative;
	element.nestedacl = nested;
	return append_element(b, f, element);
}

bool push_frame(acl_build &b, const cfg_obj *elt, const cfg_obj *list, named_entry *named,
                bool negative) {
	cfg_aclconfctx *actx = b.actx;
	if (b.depth == actx->framecapacity &&
	    !grow(actx->mctx, &actx->frames, &actx->framecapacity)) {
		b.nomemory = true;
		return false;
	}
	dns_acl *acl = nullptr;
	if (dns_acl_create(b.mctx, cfg_list_length(list), &acl) != RESULT_SUCCESS) {
		b.nomemory = true;
		return false;
	}
	build_frame &f = actx->frames[b.depth];
	f = build_frame{};
	f.elt = elt;
	f.next = cfg_list_first(list);
	f.acl = acl;
	f.named = named;
	f.owner = named != nullptr ? b.depth : b.depth > 0 ? b.top().owner : NO_FRAME;
	f.negative = negative;
	f.recordable = true;
	f.result = RESULT_SUCCESS;
	f.height = 1;
	if (named != nullptr) {
		named->state = entry_state::BUILDING;
		named->frame = static_cast<uint32_t>(b.depth);
	}
	b.depth++;
	return true;
}

// A complete list that the list of the top frame takes as a nested element.
struct child_acl {
	const cfg_obj *elt;
	const named_entry *named; // null for a nested list
	dns_acl *acl;
	bool negative;
	oru_result result;
	failure_record *record; // a failing named list's record
	bool recordable;        // a failing named list's record is kept
	unsigned int height;
	bool too_deep;
};

bool adopt(acl_build &b, const child_acl &c) {
	size_t fi = b.depth - 1;
	if (c.result != RESULT_SUCCESS) {
		b.frame(fi).result = c.result;
		// A nested list's problems were noted in the same record already.
		if (c.named != nullptr &&
		    (!c.recordable ||
		     !note_event(b, fi, build_event{nullptr, nullptr, 0, c.record, nullptr})))
			lose_record(b, fi);
	}
	if (c.too_deep) {
		// Reported where it happened; left out here as there.
		b.frame(fi).too_deep = true;
		return true;
	}
	if (c.height > MAX_HEIGHT - 1 - fi) {
		if (c.named != nullptr)
			problem(b, fi, c.elt, RESULT_FAILURE,
			        "acl '%s' is nested too deeply (limit %u levels)",
			        b.name_of(c.named), MAX_HEIGHT);
		else
			problem(b, fi, c.elt, RESULT_FAILURE,
			        "address match list is nested too deeply (limit %u levels)",
			        MAX_HEIGHT);
		b.frame(fi).too_deep = true;
		return true;
	}
	build_frame &f = b.frame(fi);
	if (c.height + 1 > f.height) f.height = c.height + 1;
	return append_nested(b, f, c.acl, c.negative);
}

// One list on the path of probe_height.
struct probe_step {
	const cfg_listelt *next;
	named_entry *entry; // null for a nested list
	unsigned int room;  // the height it may have
	unsigned int height;
	bool loop; // a reference back to a list on the path was passed over
};

// The height of 'list' (a named list's value when 'entry' is given) when it
// is at most 'room', else 0; nothing is built or reported. Lists are
// followed at most 'room' levels down, so a chain of references too long
// for the limit is never followed to its end: a list found too high is
// reported where it is referred to, and its tail is not built at all.
// References back to a list on the path, or to one being built, are loops,
// which the build reports; here they count for nothing. What a probe finds
// of a named list is kept, unless a loop was passed over (the result then
// depends on the path).
unsigned int probe_height(acl_build &b, const cfg_obj *list, named_entry *entry,
                          unsigned int room) {
	if (room == 0) return 0;
	// 0 is no probe's number.
	uint32_t probe = ++b.actx->probes != 0 ? b.actx->probes : ++b.actx->probes;
	probe_step path[MAX_HEIGHT + 1];
	size_t depth = 0;
	path[depth++] = probe_step{cfg_list_first(list), entry, room, 1, false};
	if (entry != nullptr) entry->probing = true;
	for (;;) {
		probe_step &top = path[depth - 1];
		if (top.next == nullptr) {
			probe_step done = top;
			depth--;
			if (done.entry != nullptr) {
				done.entry->probing = false;
				if (!done.loop) {
					done.entry->probed_height =
					    static_cast<uint8_t>(done.height);
				} else {
					done.entry->loop_height = static_cast<uint8_t>(done.height);
					done.entry->loop_probe = probe;
				}
			}
			if (depth == 0) return done.height;
			probe_step &parent = path[depth - 1];
			if (done.height + 1 > parent.height) parent.height = done.height + 1;
			parent.loop = parent.loop || done.loop;
			continue;
		}
		const cfg_obj *elt = cfg_listelt_value(top.next);
		top.next = cfg_list_next(top.next);
		for (const cfg_obj *inner; (inner = cfg_tuple_get(elt, "negated")) != nullptr;
		     elt = inner) {
		}
		const cfg_obj *child = nullptr;
		named_entry *named = nullptr;
		if (cfg_obj_islist(elt)) {
			child = elt;
		} else if (cfg_obj_isstring(elt) && cfg_tuple_get(elt, "key") == nullptr &&
		           dns_acl_builtin_find(cfg_obj_asstring(elt)) == nullptr) {
			size_t k = find_key(b.actx, cfg_obj_asstring(elt));
			if (k == NO_KEY) continue; // undefined: the build reports it
			named = entry_of_key(b.actx, k);
			if (named == nullptr) {
				b.nomemory = true;
				break;
			}
			if (named->state == entry_state::BUILDING || named->probing) {
				top.loop = true;
				continue;
			}
			unsigned int known = named->state == entry_state::BUILT ? named->height
			                     : named->loop_probe == probe       ? named->loop_height
			                                                  : named->probed_height;
			if (named->loop_probe == probe) top.loop = true;
			if (known != 0 || named->state == entry_state::BUILT) {
				if (known + 1 > top.room) break;
				if (known + 1 > top.height) top.height = known + 1;
				continue;
			}
			if (named->too_high_for >= top.room - 1) break;
			child = b.value_of(named);
		} else {
			continue;
		}
		if (top.room == 1) break;
		path[depth++] = probe_step{cfg_list_first(child), named, top.room - 1, 1, false};
		if (named != nullptr) named->probing = true;
	}
	// Too high: so is every list on the path, for the room it had (unless
	// the probe stopped for want of memory).
	bool loop = false;
	while (depth > 0) {
		probe_step &step = path[--depth];
		loop = loop || step.loop;
		if (step.entry == nullptr) continue;
		step.entry->probing = false;
		if (!loop && !b.nomemory && step.room > step.entry->too_high_for)
			step.entry->too_high_for = static_cast<uint8_t>(step.room);
	}
	return 0;
}

// The height a list brought into the top frame may have.
unsigned int room_below(const acl_build &b) {
	return MAX_HEIGHT - static_cast<unsigned int>(b.depth);
}

// A reference to a named list built before: its problems are told again.
bool take_built(acl_build &b, const cfg_obj *elt, named_entry *e, bool negative) {
	if (e->record != nullptr && !replay(b, e->record)) {
		b.nomemory = true;
		return false;
	}
	return adopt(b, child_acl{elt, e, e->acl, negative, e->result, e->record, true, e->height,
	                          e->too_deep});
}

bool add_word(acl_build &b, const cfg_obj *elt, const char *word, bool negative) {
	if (const dns_acl_builtin *builtin = dns_acl_builtin_find(word); builtin != nullptr) {
		dns_aclelement element{};
		element.type = builtin->type;
		element.negative = builtin->negative != negative;
		return append_element(b, b.top(), element);
	}
	if (!b.actx->indexed && index_config(b.actx) != RESULT_SUCCESS) {
		b.nomemory = true;
		return false;
	}
	size_t k = find_key(b.actx, word);
	if (k == NO_KEY && cfg_map_unread(b.actx->config)) {
		// It may be an acl of an include that could not be read: the list
		// fails, and nothing says the name is undefined.
		b.frame(b.depth - 1).result = RESULT_NOTFOUND;
		return true;
	}
	if (k == NO_KEY) {
		char hint[HINT_TEXT];
		if (names_one_letter_off(b.actx, word, hint, sizeof(hint)))
			problem(b, b.depth - 1, elt, RESULT_NOTFOUND,
			        "undefined ACL '%s' (did you mean %s?)", word, hint);
		else
			problem(b, b.depth - 1, elt, RESULT_NOTFOUND, "undefined ACL '%s'", word);
		return true;
	}
	named_entry *e = entry_of_key(b.actx, k);
	if (e == nullptr) {
		b.nomemory = true;
		return false;
	}
	switch (e->state) {
	case entry_state::BUILT:
		return take_built(b, elt, e, negative);
	case entry_state::BUILDING:
		report_loop(b, elt, e);
		return true;
	case entry_state::UNBUILT:
		break;
	}
	const cfg_obj *value = b.value_of(e);
	unsigned int height = probe_height(b, value, e, room_below(b));
	if (b.nomemory) return false;
	if (height == 0) {
		problem(b, b.depth - 1, elt, RESULT_FAILURE,
		        "acl '%s' is nested too deeply (limit %u levels)", b.name_of(e),
		        MAX_HEIGHT);
		b.top().too_deep = true;
		return true;
	}
	return push_frame(b, elt, value, e, negative);
}

// One element of the top frame's list.
bool add_element(acl_build &b, const cfg_obj *elt) {
	bool negative = false;
	for (const cfg_obj *inner; (inner = cfg_tuple_get(elt, "negated")) != nullptr; elt = inner)
		negative = !negative;

	if (cfg_obj_isnetprefix(elt)) {
		dns_aclelement element{};
		element.type = dns_aclelementtype_ipprefix;
		element.negative = negative;
		oru_netaddr address;
		unsigned int prefixlen = 0;
		cfg_obj_asnetprefix(elt, &address, &prefixlen);
		element.prefixlen = static_cast<uint8_t>(prefixlen);
		dns_acladdr_fromnetaddr(&element.address, &address);
		return append_element(b, b.top(), element);
	}
	if (const cfg_obj *key = cfg_tuple_get(elt, "key"); key != nullptr) {
		dns_aclelement element{};
		element.type = dns_aclelementtype_keyname;
		element.negative = negative;
		element.keyname = cfg_obj_asstring(key);
		return append_element(b, b.top(), element);
	}
	if (cfg_obj_islist(elt)) {
		if (!b.actx->indexed && index_config(b.actx) != RESULT_SUCCESS) {
			b.nomemory = true;
			return false;
		}
		unsigned int height = probe_height(b, elt, nullptr, room_below(b));
		if (b.nomemory) return false;
		if (height == 0) {
			problem(b, b.depth - 1, elt, RESULT_FAILURE,
			        "address match list is nested too deeply (limit %u levels)",
			        MAX_HEIGHT);
			b.top().too_deep = true;
			return true;
		}
		return push_frame(b, elt, elt, nullptr, negative);
	}
	if (cfg_obj_isstring(elt)) return add_word(b, elt, cfg_obj_asstring(elt), negative);
	problem(b, b.depth - 1, elt, RESULT_FAILURE, "unsupported element in address match list");
	return true;
}

// The top frame's list is complete (and is not the outermost one): the
// enclosing list takes it.
bool finish_frame(acl_build &b) {
	build_frame f = b.top();
	b.depth--;
	named_entry *e = f.named;
	failure_record *record = f.record != nullptr ? f.record : f.only_child;
	bool keep = e != nullptr && (f.result == RESULT_SUCCESS || f.recordable);
	if (e != nullptr) {
		e->frame = NO_ENTRY_FRAME;
		e->state = keep ? entry_state::BUILT : entry_state::UNBUILT;
	}
	if (keep) {
		e->result = f.result;
		e->record = f.result == RESULT_SUCCESS ? nullptr : record;
		e->height = static_cast<uint8_t>(f.height);
		e->too_deep = f.too_deep;
		e->acl = f.acl; // the frame's reference goes to the entry
	}
	bool ok = adopt(b, child_acl{f.elt, e, f.acl, f.negative, f.result, record, keep, f.height,
	                             f.too_deep});
	if (!keep) dns_acl_detach(&f.acl);
	return ok;
}

// Gives up a build that ran out of memory. Named lists left half-built are
// built again next time.
void abandon(acl_build &b) {
	while (b.depth > 0) {
		build_frame &f = b.top();
		if (f.named != nullptr) {
			f.named->state = entry_state::UNBUILT;
			f.named->frame = NO_ENTRY_FRAME;
		}
		dns_acl_detach(&f.acl);
		b.depth--;
	}
}

} // namespace

extern "C" {

oru_result cfg_aclconfctx_create(oru_mem *mctx, cfg_aclconfctx **actxp) {
	if (mctx == nullptr || actxp == nullptr) return RESULT_FAILURE;
	auto *actx = static_cast<cfg_aclconfctx *>(oru_mem_get(mctx, sizeof(cfg_aclconfctx)));
	if (actx == nullptr) return RESULT_NOMEMORY;
	std::memset(static_cast<void *>(actx), 0, sizeof(*actx));
	actx->mctx = mctx;
	actx->references = 1;
	*actxp = actx;
	return RESULT_SUCCESS;
}

void cfg_aclconfctx_attach(cfg_aclconfctx *src, cfg_aclconfctx **dest) {
	if (src == nullptr || dest == nullptr) return;
	src->references++;
	*dest = src;
}

void cfg_aclconfctx_detach(cfg_aclconfctx **actxp) {
	if (actxp == nullptr || *actxp == nullptr) return;
	cfg_aclconfctx *actx = *actxp;
	*actxp = nullptr;
	if (--actx->references > 0) return;
	forget_config(actx);
	release_array(actx->mctx, actx->frames, actx->framecapacity);
	release_array(actx->mctx, actx->steps, actx->stepcapacity);
	oru_mem_put(actx->mctx, actx, sizeof(*actx));
}

oru_result cfg_acl_fromconfig(const cfg_obj *caml, const cfg_obj *cctx, oru_log *lctx,
                              cfg_aclconfctx *actx, oru_mem *mctx, unsigned int nest_level,
                              dns_acl **target) {
	(void)nest_level; // depth is the builder's own business
	if (caml == nullptr || actx == nullptr || mctx == nullptr || target == nullptr)
		return RESULT_FAILURE;
	if (cfg_obj_isvoid(caml)) {
		// An optional list left out: nothing is allowed.
		return dns_acl_create(mctx, 0, target);
	}
	if (!cfg_obj_islist(caml)) {
		cfg_obj_log(caml, lctx, LEVEL_ERROR, "expected an address match list");
		return RESULT_FAILURE;
	}
	if (actx->config != cctx) {
		forget_config(actx);
		actx->config = cctx;
	}

	list_cache_slot &slot =
	    actx->listcache[(reinterpret_cast<uintptr_t>(caml) >> 4) % LIST_CACHE_SLOTS];
	if (slot.list == caml) {
		*target = nullptr;
		dns_acl_attach(slot.acl, target);
		return RESULT_SUCCESS;
	}

	actx->build++;
	acl_build b{actx, lctx, mctx, 0, false};
	if (push_frame(b, nullptr, caml, nullptr, false)) {
		for (;;) {
			build_frame &f = b.top();
			if (f.next != nullptr) {
				const cfg_obj *elt = cfg_listelt_value(f.next);
				f.next = cfg_list_next(f.next);
				if (!add_element(b, elt)) break;
			} else if (b.depth == 1 || !finish_frame(b)) {
				break;
			}
		}
	}
	if (b.nomemory) {
		abandon(b);
		return RESULT_NOMEMORY;
	}

	build_frame &done = b.frame(0);
	if (done.result == RESULT_SUCCESS) {
		if (slot.acl != nullptr) dns_acl_detach(&slot.acl);
		slot.list = caml;
		dns_acl_attach(done.acl, &slot.acl);
	}
	*target = done.acl;
	return done.result;
}

} // extern "C"
