/*
 * The grammar as data: value types, tuple fields, clause rows and blocks.
 *
 * A block (options, view, zone, key, ...) is a table of clause rows; a row
 * names a clause, its value type and its flags. Value types are a small set
 * of kinds, each with its parameters (element type, fields, words, block).
 * The parser and the printer walk these tables; adding a clause is adding a
 * row in grammar.cc.
 */
#ifndef ORUCFG_GRAMMAR_H
#define ORUCFG_GRAMMAR_H 1

#include <cstddef>
#include <cstdint>
#include <span>

namespace orucfg {

struct cfg_type;
struct cfg_block;

enum type_kind : uint8_t {
	TK_STRING,     /* a quoted string or a word */
	TK_UINT32,     /* C notation number, 0..4294967295 */
	TK_BOOLEAN,    /* yes no true false 1 0 */
	TK_SIZE,       /* number with k/m/g suffix (uint64), or unlimited/default (string) */
	TK_ENUM,       /* one of 'words' (a string as written) */
	TK_KEYWORDS,   /* one of 'words', held as a keyword object (not a string) */
	TK_SOCKADDR,   /* address [port N]; 'flags' say which forms */
	TK_NETPREFIX,  /* ADDR[/LEN] */
	TK_AML,        /* address-match list */
	TK_LIST,       /* { elem; ... } */
	TK_TUPLE,      /* fields in order */
	TK_MAP,        /* { clauses } */
	TK_NAMEDMAP,   /* name { clauses } */
	TK_UNION,      /* one of 'alts', chosen by the token */
	TK_VOID,       /* nothing written (null; stderr;) */
	TK_OPTIONAL,   /* 'elem', or void when the clause ends here */
	TK_KWVALUE,    /* 'keyword' then 'elem'; the value is elem's */
	TK_UPDATERULE, /* (grant|deny) identity matchtype [name] types... */
	TK_SERVERKEY,  /* string, or { string; } */
};

/* Sockaddr forms. */
enum sockaddr_flag : uint16_t {
	SA_V4 = 0x01,            /* IPv4 address */
	SA_V6 = 0x02,            /* IPv6 address */
	SA_WILDCARD = 0x04,      /* '*' for the address */
	SA_PORT = 0x08,          /* 'port N' may follow */
	SA_PORT_WILDCARD = 0x10, /* 'port *' */
	SA_ADDRESS_KW = 0x20,    /* may start with 'address' (query-source) */
};

/* Type flags of enums. */
enum enum_flag : uint16_t {
	EN_LOWERCASE = 0x01, /* the tree holds the word in lower case */
};

/* Type flags of numbers. */
enum number_flag : uint16_t {
	NUM_PORT = 0x01, /* a port: 0..65535 */
};

enum string_flag : uint16_t {
	STR_HIDDEN = 0x01, /* key material: printed as "****" under CFG_PRINTER_XKEY */
};

enum field_mode : uint8_t {
	F_POS,     /* required, no keyword */
	F_OPT_POS, /* optional, present when a value token follows */
	F_KW,      /* required, introduced by its keyword */
	F_OPT_KW,  /* optional, introduced by its keyword; a run of these may come in any order */
};

struct cfg_field {
	const char *name;
	const cfg_type *type;
	field_mode mode;
	const char *keyword; /* F_KW / F_OPT_KW: the word written; null: the field name */
	uint16_t flags = 0;  /* C_UNORDERED, C_KEYWORD: how its value compares */

	const char *word() const { return keyword != nullptr ? keyword : name; }
};

struct cfg_type {
	const char *name; /* what it is, for messages: "a number", "an IPv4 address" */
	type_kind kind;
	uint16_t flags = 0;
	const cfg_type *elem = nullptr;          /* LIST, OPTIONAL, KWVALUE, NAMEDMAP (the name) */
	std::span<const cfg_field> fields{};     /* TUPLE */
	std::span<const char *const> words{};    /* ENUM, KEYWORDS */
	std::span<const cfg_type *const> alts{}; /* UNION */
	const cfg_block *block = nullptr;        /* MAP, NAMEDMAP */
	const char *keyword = nullptr;           /* KWVALUE */
};

/* Where a row of the shared options/view/zone table may stand. */
enum where_flag : uint16_t {
	W_O = 0x01, /* the global options block */
	W_V = 0x02, /* a view */
	W_Z = 0x04, /* a zone */
};

enum clause_flag : uint16_t {
	C_MULTI = 0x0100,    /* may repeat: a list under the clause name */
	C_OBSOLETE = 0x0200, /* parses, has no effect, warns */
	C_SECRET = 0x0400,   /* hidden by CFG_PRINTER_XKEY, never shown in a message */
	C_NEEDED = 0x0800,   /* the checks report its absence: a tree without it is no tree */
	/* How values compare when two trees are compared; tuple fields take the
	 * first two as well. */
	C_UNORDERED = 0x1000,   /* a list whose order carries no meaning: compared as a set */
	C_KEYWORD = 0x2000,     /* a string that holds a keyword of the server's (a zone's
	                         * type, a key's algorithm): compared without regard to case */
	C_NAME_NOCASE = 0x4000, /* statements whose names compare without regard to case
	                         * (access lists: a second acl whose name differs only in
	                         * case is a duplicate) */
	C_NAME_DOMAIN = 0x8000, /* statements named by domain names, compared as such (keys:
	                         * "k." and "K" name one key) */
};

/* A key that compares clause names quickly: length and a few bytes. */
constexpr uint64_t name_key_n(const char *s, size_t n) {
	auto at = [&](size_t i) -> uint64_t {
		return i < n ? static_cast<unsigned char>(s[i]) : 0;
	};
	return (n & 0xffu) | at(0) << 8 | at(1) << 16 | at(2) << 24 | at(n > 0 ? n - 1 : 0) << 32 |
	       at(n > 1 ? n - 2 : 0) << 40 | at(n / 2) << 48 | at(n / 2 + 1) << 56;
}
constexpr uint64_t name_key(const char *s) {
	size_t n = 0;
	while (s[n] != '\0')
		n++;
	return name_key_n(s, n);
}
/* The first four bytes of a name (fewer when it is shorter), read without
 * passing its end. */
constexpr uint32_t name_head(const char *s) {
	uint32_t h = static_cast<unsigned char>(s[0]);
	if (s[0] == '\0') return h;
	h |= static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 8;
	if (s[1] == '\0') return h;
	h |= static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 16;
	if (s[2] == '\0') return h;
	return h | static_cast<uint32_t>(static_cast<unsigned char>(s[3])) << 24;
}

struct cfg_clause {
	const char *name; /* as written in the configuration */
	const cfg_type *type;
	uint16_t flags;       /* where_flag | clause_flag */
	uint32_t head;        /* name_head(treename) */
	const char *treename; /* the name the tree holds it under */
	uint64_t key;         /* name_key(treename) */

	constexpr cfg_clause(const char *n, const cfg_type *t, uint16_t f, const char *tn = nullptr)
	    : name(n), type(t), flags(f), head(name_head(tn != nullptr ? tn : n)),
	      treename(tn != nullptr ? tn : n), key(name_key(tn != nullptr ? tn : n)) {}
};

struct cfg_block {
	const char *name; /* for messages: 'options', 'view', 'zone', ... */
	std::span<const cfg_clause> rows;
	uint16_t where; /* rows of the shared table taken: W_O, W_V or W_Z; 0: all */
	uint8_t id;     /* index into all_blocks() */
	bool named;     /* its maps have a name of their own (key, server, ...) */
};

/* The words of a zone's type. The parser takes the type as a string (its
 * row is C_KEYWORD); the zone check knows these, in this order, and the
 * language server offers them in it. */
inline constexpr const char *zone_type_words[] = {
    "master", "slave", "stub", "static-stub", "forward", "hint", "delegation-only", "redirect"};

/* The grammar (grammar.cc). */
extern const cfg_type root_type; /* the whole file: the top-level block */
extern const cfg_block top_block;
extern const cfg_type aml_type;
/* Elements of an address-match list: a key reference and a negation. */
extern const cfg_type aml_key_type;
extern const cfg_type aml_negated_type;
/* More rows than any block has (the parser's per-map tables). */
inline constexpr size_t BLOCK_ROWS_MAX = 512;
std::span<const cfg_block *const> all_blocks();
extern const cfg_block *const blocks_by_id[];

/* Lookups (grammar_index.cc). */

/* The row of 'block' that a clause word names (compared without regard to
 * letter case), or -1. */
int block_find(const cfg_block *block, const char *word, size_t length);
/* True when some row of some block other than 'block' has this name; fills
 * 'where' with a phrase naming those blocks ("'view'", "'options' or 'view'",
 * "the top level"). */
bool clause_belongs_elsewhere(const cfg_block *block, const char *word, size_t length, char *where,
                              size_t wheresize);
/* A clause whose loss other parts of a configuration would notice: every
 * statement of the top level, every map with a name of its own (others
 * refer to the name), and the clauses the checks require (C_NEEDED). */
inline bool clause_needed(const cfg_block *block, const cfg_clause &row) {
	return block == &top_block || (row.flags & C_NEEDED) != 0 || row.type->kind == TK_NAMEDMAP;
}
/* True when a block other than 'block' has a clause of this name that is a
 * statement of the top level or a map with a name of its own: a definition
 * written where it is not allowed. */
bool clause_defines_elsewhere(const cfg_block *block, const char *word, size_t length);
/* Calls fn(name) for every clause name the block allows. */
template <typename F> void block_each_name(const cfg_block *block, F fn) {
	for (const cfg_clause &row : block->rows) {
		if (block->where != 0 && (row.flags & block->where) == 0) continue;
		fn(row.name);
	}
}

} // namespace orucfg

#endif
