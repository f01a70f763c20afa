/*
 * One `zone` statement in its view: the type and class, the name and its
 * registration in the view's zone-name table, the options each type of
 * zone may carry (the table in zone_options.h), and the steps only some
 * types need (primary servers, updates and signing, dialup, forwarders of
 * the root zone, static-stub servers, the shared option checks and the
 * `file` rule).
 *
 * This runs once per zone, so it stays lean: the zone's own clauses (two or
 * three in most zones) are walked once and found in a constant index of the
 * names the zone checks know, the view's and global settings are looked up
 * once per view, steps that can find nothing in the zone are skipped, and
 * the check makes one name parse, one print and no allocation of its own.
 */
#include <stdint.h>
#include <string.h>

#include <array>
#include <atomic>
#include <string_view>
#include <utility>

#include <oru/ascii.h>
#include <oru/hash.h>
#include <oru/logcode.h>

#include "check/internal.h"
#include "check/zone_internal.h"
#include "check/zone_options.h"

/* Called only for a name the zone checks do not read: a constant evaluation
 * that reaches it fails, naming this function. */
void not_a_clause_the_zone_checks_read();
/* Likewise for a zone type the grammar does not have. */
void not_a_zone_type_of_the_grammar();

namespace {

/* A word of the grammar's zone types: one it does not have does not build. */
struct zone_type_name {
	const char *text;

	consteval zone_type_name(const char *word) : text(word) {
		bool found = false;
		for (const char *known : orucfg::zone_type_words)
			if (std::string_view(known) == word) found = true;
		if (!found) not_a_zone_type_of_the_grammar();
	}
};

struct zone_type_word {
	zone_type_name word;
	unsigned int type;
};

/* Searched in this order; the first match without regard to case wins. */
constexpr zone_type_word zone_types[] = {
    {"master", ZTYPE_MASTER},
    {"slave", ZTYPE_SLAVE},
    {"stub", ZTYPE_STUB},
    {"static-stub", ZTYPE_STATIC_STUB},
    {"forward", ZTYPE_FORWARD},
    {"hint", ZTYPE_HINT},
    {"delegation-only", ZTYPE_DELEGATION},
    {"redirect", ZTYPE_REDIRECT},
};
static_assert(std::size(zone_types) == std::size(orucfg::zone_type_words),
              "a bit for every zone type of the grammar");

struct dialup_word {
	const char *word;
	unsigned int allowed;
};

const dialup_word dialup_types[] = {
    {"notify", ZTYPE_MASTER | ZTYPE_SLAVE},
    {"notify-passive", ZTYPE_SLAVE},
    {"refresh", ZTYPE_SLAVE | ZTYPE_STUB},
    {"passive", ZTYPE_SLAVE | ZTYPE_STUB},
};

/* Name spaces of the zone-name table: hint and redirect zones may share a
 * name with a zone of another kind. */
constexpr unsigned int ZONETAB_HINT = 1;
constexpr unsigned int ZONETAB_REDIRECT = 2;
constexpr unsigned int ZONETAB_OTHER = 3;

constexpr const char *ZONE_EXISTS = "zone '%s': already exists previous definition: %s:%u";

/* Registers the zone's key; a second zone of the key is reported against
 * the first, by its canonical name. */
oru_result register_zone_name(const cfg_obj *zconfig, const zone_name_key *key, bool copy,
                              unsigned int type, zone_name_table *table, oru_log *logctx) {
	const cfg_obj *first = nullptr;
	oru_result result = zone_names_define(table, key, type, copy, zconfig, &first);
	if (result == RESULT_EXISTS) {
		char name[DNS_NAME_FORMATSIZE];
		uint32_t n = key->length < sizeof(name) ? key->length : sizeof(name) - 1;
		for (uint32_t i = 0; i < n; i++) {
			name[i] = static_cast<char>(
			    oru_ascii_lower(static_cast<unsigned char>(key->text[i])));
		}
		name[n] = '\0';
		cfg_obj_log(zconfig, logctx, LEVEL_ERROR, ZONE_EXISTS, name,
		            check_file_or_unknown(first), cfg_obj_line(first));
	}
	return result;
}

unsigned int zone_type_from_word(const char *word) {
	for (const zone_type_word &row : zone_types)
		if (oru_ascii_is_word(word, row.word.text)) return row.type;
	return 0;
}

unsigned int zone_table_type(unsigned int ztype) {
	if (ztype == ZTYPE_HINT) return ZONETAB_HINT;
	if (ztype == ZTYPE_REDIRECT) return ZONETAB_REDIRECT;
	return ZONETAB_OTHER;
}

/*
 * The zone-map names the zone checks ask for: the option table's rows (a
 * clause's number is its row), then the names only other steps read. A
 * zone's clauses are one 64-bit set (present, refused, acl, the clauses of
 * each step), so there can be at most 64 of them: a row of zone_options.h
 * past that does not build. More would take a wider set everywhere the
 * bits are read.
 */
constexpr zone_clause_name other_known_clauses[] = {"type", "inline-signing"};
constexpr unsigned int KNOWN_CLAUSES = ZONE_OPTION_ROWS + std::size(other_known_clauses);
constexpr unsigned int KNOWN_CLAUSES_MAX = 64;
static_assert(KNOWN_CLAUSES <= KNOWN_CLAUSES_MAX,
              "the clauses of a zone are one 64-bit set: at most 64 rows and other names");

constexpr const char *known_clause_name(unsigned int i) {
	return i < ZONE_OPTION_ROWS ? zone_options[i].name.text
	                            : other_known_clauses[i - ZONE_OPTION_ROWS].text;
}

/* The clause number of a name, when this compiles. */
consteval unsigned int clause_number(std::string_view name) {
	for (unsigned int i = 0; i < KNOWN_CLAUSES; i++)
		if (name == known_clause_name(i)) return i;
	not_a_clause_the_zone_checks_read();
	return KNOWN_CLAUSES;
}

consteval uint64_t clause_bit(std::string_view name) {
	return uint64_t{1} << clause_number(name);
}

/* An open-addressing index of the known names, built at compile time. */
constexpr unsigned int CLAUSE_SLOTS = 256;
static_assert((CLAUSE_SLOTS & (CLAUSE_SLOTS - 1)) == 0 && KNOWN_CLAUSES < CLAUSE_SLOTS);

constexpr uint32_t clause_hash(const char *name) {
	uint32_t h = oru_fnv32_text(name);
	return h ^ (h >> 15);
}

struct clause_index {
	uint8_t slot[CLAUSE_SLOTS]; /* clause number + 1; 0: empty */
};

constexpr clause_index build_clause_index() {
	clause_index index{};
	for (unsigned int i = 0; i < KNOWN_CLAUSES; i++) {
		size_t s = oru_probe(clause_hash(known_clause_name(i)), CLAUSE_SLOTS - 1,
		                     [&](size_t at) { return index.slot[at] == 0; });
		index.slot[s] = static_cast<uint8_t>(i + 1);
	}
	return index;
}

constexpr clause_index clause_by_name = build_clause_index();

/* The clause number of a name, or KNOWN_CLAUSES for a name no step reads. */
unsigned int find_clause_by_text(const char *name) {
	uint8_t found =
	    clause_by_name.slot[oru_probe(clause_hash(name), CLAUSE_SLOTS - 1, [&](size_t s) {
		    uint8_t at = clause_by_name.slot[s];
		    return at == 0 || strcmp(known_clause_name(at - 1u), name) == 0;
	    })];
	return found == 0 ? KNOWN_CLAUSES : found - 1u;
}

/* The names of map clauses are the grammar's own constant strings, so the
 * same few pointers come back zone after zone: the last answer for each is
 * kept, as the pointer shifted up a byte with the clause number + 1 below
 * it, in one word that threads read and write whole. */
constexpr unsigned int CLAUSE_MEMO = 64;
std::atomic<uint64_t> clause_memo[CLAUSE_MEMO];

unsigned int find_clause(const char *name) {
	/* Where a word of 64 bits is not read and written whole, the memo
	 * would need a lock: the text is hashed instead. */
	if constexpr (!std::atomic<uint64_t>::is_always_lock_free) {
		return find_clause_by_text(name);
	} else {
		uint64_t bits = reinterpret_cast<uintptr_t>(name);
		std::atomic<uint64_t> &slot = clause_memo[(bits >> 3) % CLAUSE_MEMO];
		uint64_t memo = slot.load(std::memory_order_relaxed);
		if (memo != 0 && memo >> 8 == bits)
			return static_cast<unsigned int>(memo & 0xffu) - 1u;
		unsigned int c = find_clause_by_text(name);
		if (bits >> 56 == 0) slot.store(bits << 8 | (c + 1u), std::memory_order_relaxed);
		return c;
	}
}

/* What the zone's own map holds of the known names: a clause's value is
 * valid only while its bit is set. */
struct zone_clauses {
	uint64_t present = 0;
	const cfg_obj *value[KNOWN_CLAUSES];

	bool has(unsigned int i) const { return (present >> i & 1u) != 0; }
	const cfg_obj *get(unsigned int i) const { return has(i) ? value[i] : nullptr; }
};

/* The first clause of a name wins, as with cfg_map_get. */
void collect_clauses(const cfg_obj *zoptions, zone_clauses *clauses) {
	unsigned int count = cfg_map_count(zoptions);
	for (unsigned int i = 0; i < count; i++) {
		const char *name = nullptr;
		const cfg_obj *value = cfg_map_clause(zoptions, i, &name);
		unsigned int c = find_clause(name);
		if (c == KNOWN_CLAUSES || clauses->has(c)) continue;
		clauses->present |= uint64_t{1} << c;
		clauses->value[c] = value;
	}
}

/* Per zone type (by bit number): the option rows the type does not allow,
 * and the address-match-list rows it does. */
struct type_rows {
	uint64_t refused;
	uint64_t acl;
};

constexpr type_rows rows_for_type(unsigned int ztype) {
	type_rows rows{0, 0};
	for (unsigned int i = 0; i < ZONE_OPTION_ROWS; i++) {
		uint64_t bit = uint64_t{1} << i;
		if ((zone_options[i].allowed & ztype) == 0)
			rows.refused |= bit;
		else if ((zone_options[i].allowed & ZOPT_ACL) != 0)
			rows.acl |= bit;
	}
	return rows;
}

constexpr std::array<type_rows, ZTYPE_COUNT> build_rows_by_type() {
	std::array<type_rows, ZTYPE_COUNT> by_type{};
	for (unsigned int bit = 0; bit < ZTYPE_COUNT; bit++)
		by_type[bit] = rows_for_type(1u << bit);
	return by_type;
}

constexpr std::array<type_rows, ZTYPE_COUNT> rows_by_type = build_rows_by_type();

constexpr uint64_t ACL_ROWS = rows_for_type(ZTYPE_ALL).acl;

/* Clauses each later step reads; a zone holding none of a step's clauses
 * cannot fail that step, so the step is skipped. */
constexpr uint64_t UPDATE_CLAUSES = clause_bit("allow-update") | clause_bit("update-policy") |
                                    clause_bit("inline-signing") | clause_bit("auto-dnssec") |
                                    clause_bit("sig-signing-type");
constexpr uint64_t FORWARD_CLAUSES = clause_bit("forward") | clause_bit("forwarders");
/* What verify_options_block reads at SCOPE_ZONE. */
constexpr uint64_t OPTIONS_BLOCK_CLAUSES =
    clause_bit("max-transfer-idle-in") | clause_bit("max-transfer-idle-out") |
    clause_bit("max-transfer-time-in") | clause_bit("max-transfer-time-out") |
    clause_bit("sig-validity-interval");

constexpr unsigned int CLAUSE_TYPE = clause_number("type");
constexpr unsigned int CLAUSE_ALLOW_UPDATE = clause_number("allow-update");
constexpr unsigned int CLAUSE_DIALUP = clause_number("dialup");
constexpr unsigned int CLAUSE_DATABASE = clause_number("database");
constexpr unsigned int CLAUSE_FILE = clause_number("file");

unsigned int type_bit_number(unsigned int ztype) {
	return static_cast<unsigned int>(__builtin_ctz(ztype));
}

} // namespace

/* A message of an inherited list's build, kept to be logged again. */
struct kept_message {
	const char *code;
	const char *file;
	unsigned int line;
	unsigned int column;
	int level;
	char *text;
	size_t size;
};

/* By row: whether the inherited list was built, what the build returned and
 * the messages it logged. */
struct inherited_acls {
	oru_mem *mctx;
	struct row {
		bool built;
		oru_result result;
		kept_message *messages;
		size_t count;
		size_t capacity;
	} rows[ZONE_OPTION_ROWS];
	bool lost; /* a message could not be kept */
};

namespace {

void keep_message(void *arg, const oru_logrecord *record) {
	auto *keep = static_cast<std::pair<inherited_acls *, inherited_acls::row *> *>(arg);
	inherited_acls *acls = keep->first;
	inherited_acls::row &row = *keep->second;
	if (row.count == row.capacity) {
		size_t capacity = row.capacity == 0 ? 4 : row.capacity * 2;
		auto *grown = static_cast<kept_message *>(
		    oru_mem_get(acls->mctx, capacity * sizeof(kept_message)));
		if (grown == nullptr) {
			acls->lost = true;
			return;
		}
		if (row.count > 0) memcpy(grown, row.messages, row.count * sizeof(kept_message));
		if (row.messages != nullptr)
			oru_mem_put(acls->mctx, row.messages, row.capacity * sizeof(kept_message));
		row.messages = grown;
		row.capacity = capacity;
	}
	size_t size = strlen(record->text) + 1;
	auto *text = static_cast<char *>(oru_mem_get(acls->mctx, size));
	if (text == nullptr) {
		acls->lost = true;
		return;
	}
	memcpy(text, record->text, size);
	row.messages[row.count++] = kept_message{
	    record->code, record->file, record->line, record->column, record->level, text, size};
}

void forget_messages(inherited_acls *acls, inherited_acls::row &row) {
	for (size_t m = 0; m < row.count; m++)
		oru_mem_put(acls->mctx, row.messages[m].text, row.messages[m].size);
	if (row.messages != nullptr)
		oru_mem_put(acls->mctx, row.messages, row.capacity * sizeof(kept_message));
	row = inherited_acls::row{};
}

oru_result build_acl(const cfg_obj *aclobj, const cfg_obj *config, oru_log *logctx,
                     cfg_aclconfctx *actx, oru_mem *mctx) {
	dns_acl *acl = nullptr;
	oru_result r = cfg_acl_fromconfig(aclobj, config, logctx, actx, mctx, 0, &acl);
	if (acl != nullptr) dns_acl_detach(&acl);
	return r;
}

/* The list a zone inherits for row i (the view's, else the global one): built
 * the first time a zone of the view asks, its result and messages kept; each
 * zone logs the messages again, as building it for the zone would. */
oru_result inherited_acl(const zone_scope *scope, unsigned int i, oru_log *logctx,
                         cfg_aclconfctx *actx, oru_mem *mctx) {
	if (logctx == nullptr) return build_acl(scope->acl[i], scope->config, logctx, actx, mctx);
	/* Without the memory to keep what the build gave, the zone builds the
	 * list itself, and the check says that memory ran out. */
	auto built_alone = [&] {
		oru_result r = build_acl(scope->acl[i], scope->config, logctx, actx, mctx);
		return r != RESULT_SUCCESS ? r : RESULT_NOMEMORY;
	};
	if (scope->inherited == nullptr) {
		auto *acls =
		    static_cast<inherited_acls *>(oru_mem_get(mctx, sizeof(inherited_acls)));
		if (acls == nullptr) return built_alone();
		acls->mctx = mctx;
		for (inherited_acls::row &row : acls->rows)
			row = inherited_acls::row{};
		acls->lost = false;
		scope->inherited = acls;
	}
	inherited_acls *acls = scope->inherited;
	inherited_acls::row &row = acls->rows[i];
	if (!row.built) {
		oru_log *keep_log = nullptr;
		if (oru_log_create(mctx, &keep_log) != RESULT_SUCCESS) return built_alone();
		std::pair<inherited_acls *, inherited_acls::row *> keep{acls, &row};
		oru_log_setsink(keep_log, keep_message, &keep);
		acls->lost = false;
		row.result = build_acl(scope->acl[i], scope->config, keep_log, actx, mctx);
		oru_log_destroy(&keep_log);
		if (acls->lost) {
			forget_messages(acls, row);
			return built_alone();
		}
		row.built = true;
	}
	for (size_t m = 0; m < row.count; m++) {
		const kept_message &k = row.messages[m];
		oru_log_writecode(logctx, k.code, k.file, k.line, k.column, k.level, "%s", k.text);
	}
	return row.result;
}

/* Options the zone's type does not allow are errors; allowed ACL options
 * are built, also when only the view or the global options set them (those
 * once for the view). Rows are visited in table order, so messages come out
 * in it. */
oru_result verify_zone_option_table(const zone_clauses &clauses, const zone_scope *scope,
                                    unsigned int ztype, const char *typestr, const char *zname,
                                    cfg_aclconfctx *actx, oru_log *logctx, oru_mem *mctx,
                                    oru_result result) {
	const type_rows &rows = rows_by_type[type_bit_number(ztype)];
	for (uint64_t todo = (clauses.present & rows.refused) | rows.acl; todo != 0;
	     todo &= todo - 1) {
		unsigned int i = static_cast<unsigned int>(__builtin_ctzll(todo));
		const char *name = zone_options[i].name.text;
		if ((rows.acl >> i & 1u) != 0) {
			/* The nearest setting: the zone's, the view's, the global one. */
			oru_result r = RESULT_SUCCESS;
			if (clauses.has(i))
				r = build_acl(clauses.value[i], scope->config, logctx, actx, mctx);
			else if (scope->acl[i] != nullptr)
				r = inherited_acl(scope, i, logctx, actx, mctx);
			else
				continue;
			check_fold_latest(&result, r);
			continue;
		}
		const cfg_obj *obj = clauses.value[i];
		/* A slave zone forwards updates; allow-update there is harmless. */
		if (ztype == ZTYPE_SLAVE && i == CLAUSE_ALLOW_UPDATE) {
			cfg_obj_log(obj, logctx, LEVEL_WARNING,
			            "option '%s' is not allowed in '%s' zone '%s'", name, typestr,
			            zname);
			continue;
		}
		cfg_obj_log(obj, logctx, LEVEL_ERROR,
		            "option '%s' is not allowed in '%s' zone '%s'", name, typestr, zname);
		result = RESULT_FAILURE;
	}
	return result;
}

oru_result verify_dialup(const cfg_obj *obj, unsigned int ztype, const char *typestr,
                         const char *zname, oru_log *logctx, oru_result result) {
	if (obj == nullptr || !cfg_obj_isstring(obj)) return result;
	const char *word = cfg_obj_asstring(obj);
	for (const dialup_word &row : dialup_types) {
		if (!oru_ascii_is_word(word, row.word)) continue;
		if ((row.allowed & ztype) != 0) return result;
		cfg_obj_log(obj, logctx, LEVEL_ERROR,
		            "dialup type '%s' is not allowed in '%s' zone '%s'", word, typestr,
		            zname);
		return RESULT_FAILURE;
	}
	cfg_obj_log(obj, logctx, LEVEL_ERROR, "invalid dialup type '%s' in zone '%s'", word, zname);
	return RESULT_FAILURE;
}

/* The forwarders a root zone would clash with: the view's, else the global
 * options'. */
const cfg_obj *inherited_forwarders(const cfg_obj *voptions, const cfg_obj *config) {
	const cfg_obj *forwarders = nullptr;
	if (voptions != nullptr &&
	    cfg_map_get(voptions, "forwarders", &forwarders) == RESULT_SUCCESS)
		return forwarders;
	const cfg_obj *options = nullptr;
	forwarders = nullptr;
	if (cfg_map_get(config, "options", &options) == RESULT_SUCCESS &&
	    cfg_map_get(options, "forwarders", &forwarders) == RESULT_SUCCESS)
		return forwarders;
	return nullptr;
}

/* Master and hint zones load a file unless a database other than the
 * built-in one holds the zone. */
oru_result verify_zone_file(const cfg_obj *zconfig, const zone_clauses &clauses, unsigned int ztype,
                            const char *zname, oru_log *logctx, oru_result result) {
	if (clauses.has(CLAUSE_DATABASE)) {
		const char *db = cfg_obj_asstring(clauses.value[CLAUSE_DATABASE]);
		if (strcmp(db, "rbt") != 0 && strcmp(db, "rbt64") != 0) return result;
	}
	/* Not when it may be in an include of the zone that was not read. */
	if (!clauses.has(CLAUSE_FILE) && (ztype & (ZTYPE_MASTER | ZTYPE_HINT)) != 0 &&
	    !cfg_map_unread(cfg_tuple_get(zconfig, "options"))) {
		cfg_obj_log(zconfig, logctx, LEVEL_ERROR, "zone '%s': missing 'file' entry", zname);
		/* What the failed lookup of 'file' gives. */
		result = RESULT_NOTFOUND;
	}
	return result;
}

} // namespace

void zone_scope_init(zone_scope *scope, const cfg_obj *voptions, const cfg_obj *config,
                     oru_mem *mctx) {
	scope->voptions = voptions;
	scope->masters = masters_index_create(config, mctx);
	scope->config = config;
	scope->options = nullptr;
	(void)cfg_map_get(config, "options", &scope->options);
	scope->root_forwarders = inherited_forwarders(voptions, config);
	for (unsigned int i = 0; i < ZONE_OPTION_ROWS; i++) {
		scope->acl[i] = nullptr;
		if ((ACL_ROWS >> i & 1u) == 0) continue;
		/* The view's setting, else the global one. */
		const char *name = zone_options[i].name.text;
		if (voptions != nullptr &&
		    cfg_map_get(voptions, name, &scope->acl[i]) == RESULT_SUCCESS)
			continue;
		if (scope->options != nullptr)
			(void)cfg_map_get(scope->options, name, &scope->acl[i]);
	}
	scope->inherited = nullptr;
}

void zone_scope_release(zone_scope *scope, oru_mem *mctx) {
	masters_index_destroy(&scope->masters, mctx);
	if (scope->inherited != nullptr) {
		for (inherited_acls::row &row : scope->inherited->rows)
			forget_messages(scope->inherited, row);
		oru_mem_put(mctx, scope->inherited, sizeof(inherited_acls));
		scope->inherited = nullptr;
	}
}

bool zone_plain_key(const cfg_obj *zconfig, zone_name_key *key) {
	const char *zname = cfg_obj_asstring(cfg_tuple_get(zconfig, "name"));
	unsigned int length = 0;
	if (!dns_name_isplaintext(zname, static_cast<unsigned int>(strlen(zname)), &length))
		return false;
	zone_name_key_init(key, zname, length);
	return true;
}

oru_result verify_zone(const cfg_obj *zconfig, const cfg_obj *voptions, const cfg_obj *config,
                       zone_name_table *table, dns_rdataclass vclass, cfg_aclconfctx *actx,
                       oru_log *logctx, oru_mem *mctx) {
	zone_scope scope;
	zone_scope_init(&scope, voptions, config, mctx);
	zone_name_key key;
	bool plain = zone_plain_key(zconfig, &key);
	oru_result result = verify_zone_in_scope(zconfig, &scope, plain ? &key : nullptr, table,
	                                         vclass, actx, logctx, mctx);
	zone_scope_release(&scope, mctx);
	return result;
}

oru_result verify_zone_in_scope(const cfg_obj *zconfig, const zone_scope *scope,
                                const zone_name_key *plain, zone_name_table *table,
                                dns_rdataclass vclass, cfg_aclconfctx *actx, oru_log *logctx,
                                oru_mem *mctx) {
	const char *zname = cfg_obj_asstring(cfg_tuple_get(zconfig, "name"));
	const cfg_obj *zoptions = cfg_tuple_get(zconfig, "options");
	zone_clauses clauses;
	collect_clauses(zoptions, &clauses);

	if (!clauses.has(CLAUSE_TYPE)) {
		/* Without it the zone cannot be checked; it may be in an include
		 * that was not read. */
		if (!cfg_map_unread(zoptions))
			cfg_obj_log(zconfig, logctx, LEVEL_ERROR, "zone '%s': type not present",
			            zname);
		return RESULT_FAILURE;
	}
	const cfg_obj *typeobj = clauses.value[CLAUSE_TYPE];
	const char *typestr = cfg_obj_asstring(typeobj);
	unsigned int ztype = zone_type_from_word(typestr);
	if (ztype == ZTYPE_REDIRECT && strcmp(zname, ".") != 0) {
		cfg_obj_log(zconfig, logctx, LEVEL_ERROR, "redirect zones must be called \".\"");
		return RESULT_FAILURE;
	}
	if (ztype == 0) {
		cfg_obj_log(typeobj, logctx, LEVEL_ERROR, "zone '%s': invalid type %s", zname,
		            typestr);
		return RESULT_FAILURE;
	}

	const cfg_obj *classobj = cfg_tuple_get(zconfig, "class");
	if (cfg_obj_isstring(classobj)) {
		const char *classtext = cfg_obj_asstring(classobj);
		oru_textregion region = check_text_region(classtext);
		dns_rdataclass zclass;
		if (dns_rdataclass_fromtext(&zclass, &region) != RESULT_SUCCESS) {
			cfg_obj_log(classobj, logctx, LEVEL_ERROR, "zone '%s': invalid class %s",
			            zname, classtext);
			return RESULT_FAILURE;
		}
		if (zclass != vclass) {
			cfg_obj_log(classobj, logctx, LEVEL_ERROR,
			            "zone '%s': class '%s' does not match view/default class",
			            zname, classtext);
			return RESULT_FAILURE;
		}
	}

	/* Example.COM and example.com. are one zone: the table's key is the
	 * canonical name, which a plain text already is but for letter case and
	 * the final dot; any other text is parsed in lower case and printed. */
	oru_result result;
	struct check_name zone_name;
	bool parsed = false;
	bool has_name = false;
	bool is_root = false;
	zone_name_key key;
	char printed[DNS_NAME_FORMATSIZE];
	if (plain != nullptr) {
		result = register_zone_name(zconfig, plain, false, zone_table_type(ztype), table,
		                            logctx);
		has_name = true;
		is_root = plain->length == 1 && plain->text[0] == '.';
	} else if (check_parse_name(&zone_name, zname, DNS_NAME_DOWNCASE) != RESULT_SUCCESS) {
		cfg_obj_log(zconfig, logctx, LEVEL_ERROR, "zone '%s': is not a valid name", zname);
		result = RESULT_FAILURE;
	} else {
		dns_name_format(&zone_name.name, printed, sizeof(printed));
		zone_name_key_init(&key, printed, static_cast<uint32_t>(strlen(printed)));
		result =
		    register_zone_name(zconfig, &key, true, zone_table_type(ztype), table, logctx);
		parsed = has_name = true;
		is_root = dns_name_equal(&zone_name.name, dns_rootname);
	}

	result = verify_zone_option_table(clauses, scope, ztype, typestr, zname, actx, logctx, mctx,
	                                  result);

	if ((ztype & (ZTYPE_SLAVE | ZTYPE_STUB)) != 0)
		result = verify_zone_masters(zoptions, scope->config, zname, result, logctx, mctx,
		                             scope->masters);
	if ((ztype & (ZTYPE_MASTER | ZTYPE_SLAVE)) != 0 && (clauses.present & UPDATE_CLAUSES) != 0)
		result = verify_zone_updates(zoptions, zname, ztype, result, logctx);
	if ((ztype & (ZTYPE_MASTER | ZTYPE_SLAVE | ZTYPE_STUB)) != 0)
		result = verify_dialup(clauses.get(CLAUSE_DIALUP), ztype, typestr, zname, logctx,
		                       result);

	/* Without forward or forwarders of its own a zone cannot fail here. */
	if ((clauses.present & FORWARD_CLAUSES) != 0) {
		const cfg_obj *inherited = is_root ? scope->root_forwarders : nullptr;
		check_fold_failure(&result, verify_forwarding(zoptions, inherited, logctx));
	}

	/* A plain name is parsed only where its wire form is wanted. */
	if (ztype == ZTYPE_STATIC_STUB && has_name && !parsed)
		parsed = check_parse_name(&zone_name, zname, DNS_NAME_DOWNCASE) == RESULT_SUCCESS;
	if (ztype == ZTYPE_STATIC_STUB)
		result = verify_static_stub_servers(
		    zconfig, zoptions, zname, parsed ? &zone_name.name : nullptr, result, logctx);

	if ((clauses.present & OPTIONS_BLOCK_CLAUSES) != 0) {
		oru_result r = verify_options_block(zoptions, logctx, mctx, SCOPE_ZONE);
		check_fold_latest(&result, r);
	}

	return verify_zone_file(zconfig, clauses, ztype, zname, logctx, result);
}
