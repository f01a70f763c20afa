/*
 * What the check files share: option scopes, zone-type bits, the
 * domain-name parse helper, unique-name registration, and the entry points
 * that one check file calls in another.
 */
#ifndef TOLM9_CHECK_INTERNAL_H
#define TOLM9_CHECK_INTERNAL_H 1

#include <stdbool.h>
#include <string.h>

#include <dns/acl.h>
#include <dns/name.h>
#include <dns/rdata.h>
#include <oru/assertions.h>
#include <oru/buffer.h>
#include <oru/log.h>
#include <oru/mem.h>
#include <oru/result.h>
#include <oru/symtab.h>
#include <orucfg/aclconf.h>
#include <orucfg/cfg.h>

/* The file name fatal reports and memory calls of the checks carry. */
#define CHECK_SOURCE "check"

/* Stops the process on an internal inconsistency of the checks. */
#define CHECK_RUNTIME(cond)                                                                        \
	do {                                                                                       \
		if (!(cond)) oru_error_runtimecheck(CHECK_SOURCE, __LINE__, #cond);                \
	} while (0)

/* Stops the process when an entry point is called against its contract,
 * reporting the condition as written (null written as the C library
 * spells it, as the other entry points do). */
#define CHECK_REQUIRE(cond, text)                                                                  \
	do {                                                                                       \
		if (!(cond))                                                                       \
			oru_assertion_failed(CHECK_SOURCE, __LINE__, oru_assertiontype_require,    \
			                     text);                                                \
	} while (0)

/* Where an options map comes from. */
enum check_scope { SCOPE_TOP = 0, SCOPE_OPTIONS = 1, SCOPE_VIEW = 2, SCOPE_ZONE = 3 };

/* Zone-type bits, and the marker of address-match-list options. */
#define ZTYPE_MASTER 0x0001u
#define ZTYPE_SLAVE 0x0002u
#define ZTYPE_STUB 0x0004u
#define ZTYPE_HINT 0x0008u
#define ZTYPE_FORWARD 0x0010u
#define ZTYPE_DELEGATION 0x0020u
#define ZTYPE_STATIC_STUB 0x0040u
#define ZTYPE_REDIRECT 0x0080u
#define ZTYPE_COUNT 8u
#define ZTYPE_ALL 0x00ffu
#define ZOPT_ACL 0x0200u

/*
 * How a check folds the result of one of its steps into its own result:
 *   check_fold_latest   a failed step's code replaces the result, so the
 *                       check returns the code of its latest failure;
 *   check_fold_first    a failed step's code is kept only while the result
 *                       is still a success (set-if-clear): the first wins;
 *   check_fold_failure  any failed step makes the result RESULT_FAILURE,
 *                       whatever its code.
 * A successful step leaves the result as it is.
 */
static inline void check_fold_latest(oru_result *result, oru_result step) {
	if (step != RESULT_SUCCESS) *result = step;
}
static inline void check_fold_first(oru_result *result, oru_result step) {
	if (*result == RESULT_SUCCESS) *result = step;
}
static inline void check_fold_failure(oru_result *result, oru_result step) {
	if (step != RESULT_SUCCESS) *result = RESULT_FAILURE;
}

/*
 * Holds what a check created from the memory context until the end of the
 * scope: 'release' (a destroy or detach call that takes the pointer's
 * address and clears it) runs once, at reset() or when the holder goes out
 * of scope, so early returns cannot leak it.
 */
template <typename T, void (*release)(T **)> class check_owned {
      public:
	check_owned() = default;
	check_owned(const check_owned &) = delete;
	check_owned &operator=(const check_owned &) = delete;
	~check_owned() { reset(); }

	/* Where a create call stores the object. */
	T **out() { return &object_; }
	T *get() const { return object_; }
	void reset() {
		if (object_ != nullptr) release(&object_);
	}

      private:
	T *object_ = nullptr;
};

/* A region over the whole of a NUL-terminated text, as the mnemonic
 * converters take it. */
static inline oru_textregion check_text_region(const char *text) {
	oru_textregion region = {text, (unsigned int)strlen(text)};
	return region;
}

/* Whether a name looked up among the definitions of the configuration and
 * of the view ('voptions', may be null) may be defined in an include that
 * could not be read: then a name not found is not reported as undefined. */
static inline bool check_definitions_unread(const cfg_obj *config, const cfg_obj *voptions) {
	return cfg_map_unread(config) || cfg_map_unread(voptions);
}

/* The file name of an object for "previous definition" messages. */
const char *check_file_or_unknown(const cfg_obj *obj);

/* A name with its own 255-byte buffer. */
struct check_name {
	dns_name name;
	unsigned char storage[DNS_NAME_MAXWIRE];
};

/* Parses the whole text as a domain name relative to the root, with
 * 'options' (0, or DNS_NAME_DOWNCASE). Non-zero: not a domain name. */
oru_result check_parse_name(struct check_name *out, const char *text, unsigned int options);

/* Starting sizes of the checks' name tables (the tables grow as names come):
 * one for the names of a list or a block, and one for the keys of a view,
 * which holds the top level's too. */
inline constexpr unsigned int NAME_TABLE_SIZE = 100;
inline constexpr unsigned int KEY_TABLE_SIZE = 1000;

/* Duplicate detection (registration.cc). */
oru_result register_unique_name(const cfg_obj *obj, const char *key, unsigned int value,
                                oru_symtab *symtab, const char *fmt, oru_log *logctx,
                                oru_mem *mctx);
void release_registered_name(char *key, unsigned int type, void *value, void *userarg);
/* Creates a duplicate-detection table (flag 0, release_registered_name). */
oru_result check_create_name_table(oru_mem *mctx, unsigned int size, oru_symtab **symtabp);

/* Logging (logging.cc) and controls (controls.cc). */
oru_result verify_logging(const cfg_obj *logging, oru_log *logctx, oru_mem *mctx);
oru_result verify_controls(const cfg_obj *config, const cfg_obj *controls, oru_log *logctx,
                           oru_mem *mctx);

/* Views and their access-control and resolver policies (view.cc). */
oru_result verify_view(const cfg_obj *config, const cfg_obj *voptions, const char *viewname,
                       dns_rdataclass vclass, oru_log *logctx, oru_mem *mctx);
oru_result verify_acl_option(const char *aclname, cfg_aclconfctx *actx, const cfg_obj *zconfig,
                             const cfg_obj *voptions, const cfg_obj *config, oru_log *logctx,
                             oru_mem *mctx);
void verify_dnssec_validation(const cfg_obj *voptions, const cfg_obj *options, oru_log *logctx);
oru_result verify_view_acls(cfg_aclconfctx *actx, const cfg_obj *voptions, const cfg_obj *config,
                            oru_log *logctx, oru_mem *mctx);
oru_result verify_recursion_acls(cfg_aclconfctx *actx, const cfg_obj *voptions,
                                 const cfg_obj *config, const char *viewname, oru_log *logctx,
                                 oru_mem *mctx);
oru_result verify_filter_aaaa(cfg_aclconfctx *actx, const cfg_obj *voptions, const cfg_obj *config,
                              const char *viewname, oru_log *logctx, oru_mem *mctx);

/* Option blocks (options.cc). */
oru_result verify_options_block(const cfg_obj *options, oru_log *logctx, oru_mem *mctx,
                                enum check_scope scope);
oru_result verify_forwarding(const cfg_obj *options, const cfg_obj *global_forwarders,
                             oru_log *logctx);
oru_result verify_dual_stack_servers(const cfg_obj *options, oru_log *logctx);
oru_result verify_rrset_order(const cfg_obj *options, oru_log *logctx);
oru_result verify_dns64(cfg_aclconfctx *actx, const cfg_obj *voptions, const cfg_obj *config,
                        oru_log *logctx, oru_mem *mctx);

/* Zones (zone.cc), registered in a zone-name table (zone_names.h). */
struct zone_name_table;
oru_result verify_zone(const cfg_obj *zconfig, const cfg_obj *voptions, const cfg_obj *config,
                       struct zone_name_table *table, dns_rdataclass vclass, cfg_aclconfctx *actx,
                       oru_log *logctx, oru_mem *mctx);

/* Keys, trust anchors, servers (keys.cc). */
oru_result verify_key_list(const cfg_obj *keys, oru_symtab *symtab, oru_mem *mctx, oru_log *logctx);
oru_result verify_trust_anchor(const cfg_obj *entry, bool managed, oru_log *logctx);
/* mctx: the duplicate test groups the statements by prefix in a table. */
oru_result verify_server_statements(const cfg_obj *config, const cfg_obj *voptions,
                                    oru_symtab *symtab, oru_log *logctx, oru_mem *mctx);

#endif
