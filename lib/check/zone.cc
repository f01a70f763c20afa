/*
 * One `zone` statement in its view: the type and class, the name and its
 * registration in the view's zone-name table, the table of which options
 * each type of zone may carry, and the steps only some types need (primary
 * servers, updates and signing, dialup, forwarders of the root zone,
 * static-stub servers, the shared option checks and the `file` rule).
 *
 * This runs once per zone, so it stays lean: one lookup per table row, one
 * name parse and one print, and no allocation of its own.
 */
#include <string.h>
#include <strings.h>

#include "check/internal.h"
#include "check/zone_internal.h"

namespace {

struct zone_type_word {
	const char *word;
	unsigned int type;
};

/* Searched in this order; the first match without regard to case wins. */
const zone_type_word zone_types[] = {
    {"master", ZTYPE_MASTER},
    {"slave", ZTYPE_SLAVE},
    {"stub", ZTYPE_STUB},
    {"static-stub", ZTYPE_STATIC_STUB},
    {"forward", ZTYPE_FORWARD},
    {"hint", ZTYPE_HINT},
    {"delegation-only", ZTYPE_DELEGATION},
    {"redirect", ZTYPE_REDIRECT},
};

struct zone_option {
	const char *name;
	unsigned int allowed; /* zone types, plus ZOPT_ACL for address-match lists */
};

/* Walked in this order, which is also the order of the messages. */
const zone_option zone_options[] = {
    {"allow-query", 0x02c7},
    {"allow-notify", 0x0202},
    {"allow-transfer", 0x0203},
    {"notify", 0x0003},
    {"also-notify", 0x0003},
    {"dialup", 0x0007},
    {"delegation-only", 0x002c},
    {"forward", 0x0017},
    {"forwarders", 0x0017},
    {"maintain-ixfr-base", 0x0003},
    {"max-ixfr-log-size", 0x0003},
    {"notify-source", 0x0003},
    {"notify-source-v6", 0x0003},
    {"transfer-source", 0x0006},
    {"transfer-source-v6", 0x0006},
    {"max-transfer-time-in", 0x0006},
    {"max-transfer-time-out", 0x0003},
    {"max-transfer-idle-in", 0x0006},
    {"max-transfer-idle-out", 0x0003},
    {"max-retry-time", 0x0006},
    {"min-retry-time", 0x0006},
    {"max-refresh-time", 0x0006},
    {"min-refresh-time", 0x0006},
    {"dnssec-secure-to-insecure", 0x0001},
    {"sig-re-signing-interval", 0x0003},
    {"sig-signing-nodes", 0x0003},
    {"sig-signing-signatures", 0x0003},
    {"sig-signing-type", 0x0003},
    {"sig-validity-interval", 0x0003},
    {"signing", 0x0003},
    {"zone-statistics", 0x00c7},
    {"allow-update", 0x0201},
    {"allow-update-forwarding", 0x0202},
    {"file", 0x008f},
    {"journal", 0x0003},
    {"ixfr-base", 0x0003},
    {"ixfr-tmp-file", 0x0003},
    {"masters", 0x0086},
    {"pubkey", 0x0007},
    {"update-policy", 0x0001},
    {"database", 0x0087},
    {"key-directory", 0x0003},
    {"check-wildcard", 0x0001},
    {"check-mx", 0x0001},
    {"check-dup-records", 0x0001},
    {"integrity-check", 0x0001},
    {"check-mx-cname", 0x0001},
    {"check-srv-cname", 0x0001},
    {"masterfile-format", 0x008f},
    {"update-check-ksk", 0x0001},
    {"dnssec-dnskey-kskonly", 0x0001},
    {"dnssec-loadkeys-interval", 0x0001},
    {"auto-dnssec", 0x0003},
    {"try-tcp-refresh", 0x0002},
    {"server-addresses", 0x0040},
    {"server-names", 0x0040},
};
static_assert(sizeof(zone_options) / sizeof(zone_options[0]) == 56);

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

unsigned int zone_type_from_word(const char *word) {
	for (const zone_type_word &row : zone_types)
		if (strcasecmp(word, row.word) == 0) return row.type;
	return 0;
}

unsigned int zone_table_type(unsigned int ztype) {
	if (ztype == ZTYPE_HINT) return ZONETAB_HINT;
	if (ztype == ZTYPE_REDIRECT) return ZONETAB_REDIRECT;
	return ZONETAB_OTHER;
}

/* Options the zone's type does not allow are errors; allowed ACL options
 * are built, also when only the view or the global options set them. */
oru_result verify_zone_option_table(const cfg_obj *zconfig, const cfg_obj *zoptions,
                                    const cfg_obj *voptions, const cfg_obj *config,
                                    unsigned int ztype, const char *typestr, const char *zname,
                                    cfg_aclconfctx *actx, oru_log *logctx, oru_mem *mctx,
                                    oru_result result) {
	for (const zone_option &row : zone_options) {
		if ((row.allowed & ztype) != 0) {
			if ((row.allowed & ZOPT_ACL) == 0) continue;
			oru_result r = verify_acl_option(row.name, actx, zconfig, voptions, config,
			                                 logctx, mctx);
			if (r != RESULT_SUCCESS) result = r;
			continue;
		}
		const cfg_obj *obj = nullptr;
		if (cfg_map_get(zoptions, row.name, &obj) != RESULT_SUCCESS) continue;
		/* A slave zone forwards updates; allow-update there is harmless. */
		if (ztype == ZTYPE_SLAVE && strcmp(row.name, "allow-update") == 0) {
			cfg_obj_log(obj, logctx, LEVEL_WARNING,
			            "option '%s' is not allowed in '%s' zone '%s'", row.name,
			            typestr, zname);
			continue;
		}
		cfg_obj_log(obj, logctx, LEVEL_ERROR,
		            "option '%s' is not allowed in '%s' zone '%s'", row.name, typestr,
		            zname);
		result = RESULT_FAILURE;
	}
	return result;
}

oru_result verify_dialup(const cfg_obj *zoptions, unsigned int ztype, const char *typestr,
                         const char *zname, oru_log *logctx, oru_result result) {
	const cfg_obj *obj = nullptr;
	if (cfg_map_get(zoptions, "dialup", &obj) != RESULT_SUCCESS) return result;
	if (!cfg_obj_isstring(obj)) return result;
	const char *word = cfg_obj_asstring(obj);
	for (const dialup_word &row : dialup_types) {
		if (strcasecmp(word, row.word) != 0) continue;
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
oru_result verify_zone_file(const cfg_obj *zconfig, const cfg_obj *zoptions, unsigned int ztype,
                            const char *zname, oru_log *logctx, oru_result result) {
	const cfg_obj *database = nullptr;
	if (cfg_map_get(zoptions, "database", &database) == RESULT_SUCCESS) {
		const char *db = cfg_obj_asstring(database);
		if (strcmp(db, "rbt") != 0 && strcmp(db, "rbt64") != 0) return result;
	}
	const cfg_obj *file = nullptr;
	oru_result r = cfg_map_get(zoptions, "file", &file);
	if (r != RESULT_SUCCESS && (ztype & (ZTYPE_MASTER | ZTYPE_HINT)) != 0) {
		cfg_obj_log(zconfig, logctx, LEVEL_ERROR, "zone '%s': missing 'file' entry", zname);
		result = r;
	}
	return result;
}

} // namespace

oru_result verify_zone(const cfg_obj *zconfig, const cfg_obj *voptions, const cfg_obj *config,
                       oru_symtab *symtab, dns_rdataclass vclass, cfg_aclconfctx *actx,
                       oru_log *logctx, oru_mem *mctx) {
	const char *zname = cfg_obj_asstring(cfg_tuple_get(zconfig, "name"));
	const cfg_obj *zoptions = cfg_tuple_get(zconfig, "options");

	const cfg_obj *typeobj = nullptr;
	if (cfg_map_get(zoptions, "type", &typeobj) != RESULT_SUCCESS) {
		cfg_obj_log(zconfig, logctx, LEVEL_ERROR, "zone '%s': type not present", zname);
		return RESULT_FAILURE;
	}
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
		oru_textregion region = {classtext, static_cast<unsigned int>(strlen(classtext))};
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

	/* Parsed in lower case and printed, so that Example.COM and example.com.
	 * are one zone. */
	oru_result result;
	struct check_name zone_name;
	bool has_name = false;
	bool is_root = false;
	if (check_parse_name(&zone_name, zname, DNS_NAME_DOWNCASE) != RESULT_SUCCESS) {
		cfg_obj_log(zconfig, logctx, LEVEL_ERROR, "zone '%s': is not a valid name", zname);
		result = RESULT_FAILURE;
	} else {
		char printed[DNS_NAME_FORMATSIZE];
		dns_name_format(&zone_name.name, printed, sizeof(printed));
		result = register_unique_name(zconfig, printed, zone_table_type(ztype), symtab,
		                              ZONE_EXISTS, logctx, mctx);
		has_name = true;
		is_root = dns_name_equal(&zone_name.name, dns_rootname);
	}

	result = verify_zone_option_table(zconfig, zoptions, voptions, config, ztype, typestr,
	                                  zname, actx, logctx, mctx, result);

	if ((ztype & (ZTYPE_SLAVE | ZTYPE_STUB)) != 0)
		result = verify_zone_masters(zoptions, config, zname, result, logctx, mctx, symtab);
	if ((ztype & (ZTYPE_MASTER | ZTYPE_SLAVE)) != 0)
		result = verify_zone_updates(zoptions, zname, ztype, result, logctx);
	if ((ztype & (ZTYPE_MASTER | ZTYPE_SLAVE | ZTYPE_STUB)) != 0)
		result = verify_dialup(zoptions, ztype, typestr, zname, logctx, result);

	const cfg_obj *inherited = is_root ? inherited_forwarders(voptions, config) : nullptr;
	if (verify_forwarding(zoptions, inherited, logctx) != RESULT_SUCCESS)
		result = RESULT_FAILURE;

	if (ztype == ZTYPE_STATIC_STUB)
		result = verify_static_stub_servers(
		    zconfig, zoptions, zname, has_name ? &zone_name.name : nullptr, result, logctx);

	oru_result r = verify_options_block(zoptions, logctx, mctx, SCOPE_ZONE);
	if (r != RESULT_SUCCESS) result = r;

	return verify_zone_file(zconfig, zoptions, ztype, zname, logctx, result);
}
