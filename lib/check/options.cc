/*
 * The options that the global `options` block, a view and a zone have in
 * common: time limits, signature validity, glue preference, domain-name
 * lists, DNSSEC look-aside and must-be-secure lists, automatic DNSSEC, the
 * names of the built-in empty zones and DNS64, and the server identifier.
 * The same function runs on every kind of option map; only auto-dnssec
 * depends on where the map comes from.
 */
#include <string.h>
#include <strings.h>

#include "check/internal.h"

namespace {

/* Options counted in minutes (60 seconds a unit), at most 28 days. */
constexpr unsigned int INTERVAL_MINUTES_MAX = 28 * 24 * 60;

// One row of the table that verify_intervals walks: the option's name, the largest accepted value,
// and whether the row applies at zone scope. There is no lower bound, so 0 passes.
struct interval_option {
	const char *name;
	unsigned int max;
	bool in_zone; /* a zone's map may hold it */
};

// A row marked false is skipped for zones, so an option that a zone may hold has to be marked true
// or its value there goes unchecked. The limit works out at 28 * 24 * 60 = 40320 minutes, for
// every row.
const interval_option interval_options[] = {
    {"cleaning-interval", INTERVAL_MINUTES_MAX, false},
    {"heartbeat-interval", INTERVAL_MINUTES_MAX, false},
    {"interface-interval", INTERVAL_MINUTES_MAX, false},
    {"max-transfer-idle-in", INTERVAL_MINUTES_MAX, true},
    {"max-transfer-idle-out", INTERVAL_MINUTES_MAX, true},
    {"max-transfer-time-in", INTERVAL_MINUTES_MAX, true},
    {"max-transfer-time-out", INTERVAL_MINUTES_MAX, true},
    {"statistics-interval", INTERVAL_MINUTES_MAX, false},
};

/* Options whose string value must be a domain name. */
const char *const server_name_options[] = {"empty-server", "empty-contact", "dns64-server",
                                           "dns64-contact"};

// Compared without regard to case, so "AAAA" is accepted as well as "aaaa".
const char *const preferred_glue_words[] = {"a", "aaaa", "none"};

/* Signature validity and re-signing interval, in days. */
constexpr unsigned int SIG_VALIDITY_MAX = 3660;
/* At or below this validity (days) the re-signing interval is in hours. */
constexpr unsigned int SIG_RESIGN_HOURS_BELOW = 7;
// Counted in bytes without the terminating NUL: 1024 bytes pass, 1025 are refused.
constexpr size_t SERVER_ID_MAX = 1024;

// Passed to register_unique_name as its format, which supplies the name, the file of the first
// definition and its line, in that order. The conversions here must stay %s, %s, %u.
constexpr const char *LOOKASIDE_EXISTS =
    "dnssec-lookaside '%s': already exists previous definition: %s:%u";
constexpr const char *MUST_BE_SECURE_EXISTS =
    "dnssec-must-be-secure '%s': already exists previous definition: %s:%u";

// Looks up each table row in the map and reports values over the row's limit. An absent option is
// no error, and the walk goes on after a bad value, so one block can give several messages.
void verify_intervals(const cfg_obj *options, bool zone, oru_log *logctx, oru_result *result) {
	for (const interval_option &row : interval_options) {
		if (zone && !row.in_zone) continue;
		const cfg_obj *obj = nullptr;
		if (cfg_map_get(options, row.name, &obj) != RESULT_SUCCESS) continue;
		unsigned int value = cfg_obj_asuint32(obj);
		// The limit itself is legal: 40320 passes and 40321 is reported.
		if (value > row.max) {
			cfg_obj_log(obj, logctx, LEVEL_ERROR, "%s '%u' is out of range (0..%u)",
			            row.name, value, row.max);
			check_fold_latest(result, RESULT_RANGE);
		}
	}
}

// Tests the validity, then the optional re-signing interval, and last the two against each other.
// The unit of the second number depends on the first, so both must be read before they can be
// compared.
void verify_sig_validity(const cfg_obj *options, oru_log *logctx, oru_result *result) {
	const cfg_obj *obj = nullptr;
	if (cfg_map_get(options, "sig-validity-interval", &obj) != RESULT_SUCCESS) return;

	unsigned int validity = cfg_obj_asuint32(cfg_tuple_get(obj, "validity"));
	const cfg_obj *resign_obj = cfg_tuple_get(obj, "re-sign");
	// No return here: the re-signing value is still examined. With a validity of 0, a re-signing
	// interval of 1 therefore gives a second message, as 1 > 0 * 24.
	if (validity == 0 || validity > SIG_VALIDITY_MAX) {
		cfg_obj_log(obj, logctx, LEVEL_ERROR, "%s '%u' is out of range (1..%u)",
		            "sig-validity-interval", validity, SIG_VALIDITY_MAX);
		check_fold_latest(result, RESULT_RANGE);
	}
	// The second number may be left out, and then there is nothing to compare.
	if (!cfg_obj_isuint32(resign_obj)) return;

	unsigned int resign = cfg_obj_asuint32(resign_obj);
	if (resign == 0 || resign > SIG_VALIDITY_MAX) {
		cfg_obj_log(obj, logctx, LEVEL_ERROR, "%s '%u' is out of range (1..%u)",
		            "sig-validity-interval (re-sign)", resign, SIG_VALIDITY_MAX);
		check_fold_latest(result, RESULT_RANGE);
		// A value already out of range is not compared with the validity, which would only add a
		// second message about the same number.
		return;
	}
	// With a validity of 7 the re-signing interval is in hours, so 168 passes and 169 is too
	// large. With a validity of 8 it is in days, so 8 passes and 9 is too large.
	bool in_hours = validity <= SIG_RESIGN_HOURS_BELOW;
	/* validity is at most 7 when multiplied, so the product cannot wrap. */
	bool too_large = in_hours ? resign > validity * 24 : resign > validity;
	if (too_large) {
		cfg_obj_log(obj, logctx, LEVEL_ERROR,
		            "validity interval (%u days) less than re-signing interval (%u %s)",
		            validity, resign, in_hours ? "hours" : "days");
		check_fold_latest(result, RESULT_RANGE);
	}
}

// Takes no result pointer, unlike its neighbours, so a bad word gives a message but cannot make
// verify_options_block fail.
void verify_preferred_glue(const cfg_obj *options, oru_log *logctx) {
	const cfg_obj *obj = nullptr;
	if (cfg_map_get(options, "preferred-glue", &obj) != RESULT_SUCCESS) return;
	const char *value = cfg_obj_asstring(obj);
	for (const char *word : preferred_glue_words)
		if (strcasecmp(value, word) == 0) return;
	/* Reported, but a server runs with it: the result stays. */
	cfg_obj_log(obj, logctx, LEVEL_ERROR, "preferred-glue unexpected value '%s'", value);
}

void verify_root_delegation_only(const cfg_obj *options, oru_log *logctx, oru_result *result) {
	const cfg_obj *obj = nullptr;
	if (cfg_map_get(options, "root-delegation-only", &obj) != RESULT_SUCCESS) return;
	// The option may be present without a list of names. Such a value is void and has no elements
	// to walk.
	if (cfg_obj_isvoid(obj)) return;
	for (const cfg_listelt *elt = cfg_list_first(obj); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const char *text = cfg_obj_asstring(cfg_listelt_value(elt));
		struct check_name name;
		// Names are parsed relative to the root, so "com" and "com." are both accepted and give
		// the same name. The parsed name is not kept; only the outcome matters here.
		oru_result r = check_parse_name(&name, text, 0);
		if (r != RESULT_SUCCESS) {
			cfg_obj_log(obj, logctx, LEVEL_ERROR, "bad domain name '%s'", text);
			check_fold_latest(result, r);
		}
	}
}

// Checks the domain name and every algorithm of each entry. A bad name does not stop the
// algorithms from being checked, so all mistakes of an entry are reported in one run.
void verify_disable_algorithms(const cfg_obj *options, oru_log *logctx, oru_result *result) {
	const cfg_obj *obj = nullptr;
	if (cfg_map_get(options, "disable-algorithms", &obj) != RESULT_SUCCESS) return;
	for (const cfg_listelt *elt = cfg_list_first(obj); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const cfg_obj *entry = cfg_listelt_value(elt);
		// Set only on failure, so a good algorithm after a bad one does not clear the error. An
		// entry with a bad name and two bad algorithms logs three messages but folds one code into
		// the result, that of the last bad algorithm.
		oru_result entry_result = RESULT_SUCCESS;

		const cfg_obj *name_obj = cfg_tuple_get(entry, "name");
		const char *text = cfg_obj_asstring(name_obj);
		struct check_name name;
		oru_result r = check_parse_name(&name, text, 0);
		if (r != RESULT_SUCCESS) {
			cfg_obj_log(name_obj, logctx, LEVEL_ERROR, "bad domain name '%s'", text);
			entry_result = r;
		}

		const cfg_obj *algorithms = cfg_tuple_get(entry, "algorithms");
		for (const cfg_listelt *ae = cfg_list_first(algorithms); ae != nullptr;
		     ae = cfg_list_next(ae)) {
			const cfg_obj *alg_obj = cfg_listelt_value(ae);
			const char *alg_text = cfg_obj_asstring(alg_obj);
			oru_textregion region = check_text_region(alg_text);
			dns_secalg alg;
			r = dns_secalg_fromtext(&alg, &region);
			if (r != RESULT_SUCCESS) {
				cfg_obj_log(alg_obj, logctx, LEVEL_ERROR, "invalid algorithm '%s'",
				            alg_text);
				entry_result = r;
			}
		}
		check_fold_latest(result, entry_result);
	}
}

// Checks one look-aside entry, which is either a bare keyword or a domain with a trust anchor.
// After the domain has parsed, the remaining tests add up, so one entry can give several messages.
// The table may be null, and then only the duplicate test is left out.
void verify_lookaside_entry(const cfg_obj *entry, oru_symtab *table, oru_log *logctx, oru_mem *mctx,
                            oru_result *result) {
	const char *domain = cfg_obj_asstring(cfg_tuple_get(entry, "domain"));
	const cfg_obj *anchor = cfg_tuple_get(entry, "trust-anchor");
	bool has_anchor = cfg_obj_isstring(anchor);

	// The words are keywords only when no anchor follows. With an anchor, "auto" is taken as a
	// domain name, parses, and is then reported as non-root.
	if (!has_anchor && (strcasecmp(domain, "no") == 0 || strcasecmp(domain, "auto") == 0))
		return;

	struct check_name name;
	oru_result r = check_parse_name(&name, domain, 0);
	if (r != RESULT_SUCCESS) {
		cfg_obj_log(entry, logctx, LEVEL_ERROR, "bad domain name '%s'", domain);
		check_fold_latest(result, r);
		// The root comparison below needs a parsed name, so the entry ends here. It is not
		// registered either, and a repeat of the same bad text is reported as a bad name, not as a
		// duplicate.
		return;
	}
	if (table != nullptr) {
		// The table keeps its own copy of the text and a pointer to this entry, which a later
		// duplicate uses to name the file and line of the first definition.
		r = register_unique_name(entry, domain, 1, table, LOOKASIDE_EXISTS, logctx, mctx);
		check_fold_first(result, r);
	}
	// Must come before the anchor is parsed, because that parse reuses the same variable and
	// overwrites the domain.
	if (!dns_name_equal(&name.name, dns_rootname)) {
		cfg_obj_log(entry, logctx, LEVEL_ERROR,
		            "dnssec-lookaside '%s': non-root not yet supported", domain);
		check_fold_first(result, RESULT_FAILURE);
	}
	if (!has_anchor) {
		cfg_obj_log(entry, logctx, LEVEL_ERROR,
		            "dnssec-lookaside requires either 'auto' or 'no', or a domain and "
		            "trust anchor");
		check_fold_first(result, RESULT_FAILURE);
		// Without a string value there is no anchor text to parse.
		return;
	}
	const char *anchor_text = cfg_obj_asstring(anchor);
	r = check_parse_name(&name, anchor_text, 0);
	if (r != RESULT_SUCCESS) {
		cfg_obj_log(entry, logctx, LEVEL_ERROR, "bad domain name '%s'", anchor_text);
		check_fold_first(result, r);
	}
}

void verify_lookaside(const cfg_obj *options, oru_log *logctx, oru_mem *mctx, oru_result *result) {
	const cfg_obj *obj = nullptr;
	if (cfg_map_get(options, "dnssec-lookaside", &obj) != RESULT_SUCCESS) return;

	oru_symtab *table = nullptr;
	// One table serves the whole list, since duplicates can only be found across entries. It frees
	// its copies of the names when it is destroyed.
	oru_result r = check_create_name_table(mctx, NAME_TABLE_SIZE, &table);
	if (r != RESULT_SUCCESS) {
		/* Go on without duplicate detection. */
		check_fold_latest(result, r);
		table = nullptr;
	}
	for (const cfg_listelt *elt = cfg_list_first(obj); elt != nullptr; elt = cfg_list_next(elt))
		verify_lookaside_entry(cfg_listelt_value(elt), table, logctx, mctx, result);
	if (table != nullptr) oru_symtab_destroy(&table);
}

// Outside a zone the option may be present only with the value "off", in upper or lower case;
// another value is an error.
void verify_auto_dnssec(const cfg_obj *options, enum check_scope scope, oru_log *logctx,
                        oru_result *result) {
	const cfg_obj *obj = nullptr;
	if (cfg_map_get(options, "auto-dnssec", &obj) != RESULT_SUCCESS) return;
	if (scope == SCOPE_ZONE) return;
	if (strcasecmp(cfg_obj_asstring(obj), "off") == 0) return;
	cfg_obj_log(obj, logctx, LEVEL_ERROR,
	            "auto-dnssec may only be activated at the zone level");
	check_fold_latest(result, RESULT_FAILURE);
}

// Checks that each name parses and that no name is listed twice. As with the look-aside list,
// failure to create the table is folded into the result while the names are still parsed.
void verify_must_be_secure(const cfg_obj *options, oru_log *logctx, oru_mem *mctx,
                           oru_result *result) {
	const cfg_obj *obj = nullptr;
	if (cfg_map_get(options, "dnssec-must-be-secure", &obj) != RESULT_SUCCESS) return;

	oru_symtab *table = nullptr;
	oru_result r = check_create_name_table(mctx, NAME_TABLE_SIZE, &table);
	if (r != RESULT_SUCCESS) {
		check_fold_latest(result, r);
		table = nullptr;
	}
	for (const cfg_listelt *elt = cfg_list_first(obj); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const cfg_obj *entry = cfg_listelt_value(elt);
		const cfg_obj *name_obj = cfg_tuple_get(entry, "name");
		const char *text = cfg_obj_asstring(name_obj);
		struct check_name name;
		r = check_parse_name(&name, text, 0);
		if (r != RESULT_SUCCESS) {
			cfg_obj_log(name_obj, logctx, LEVEL_ERROR, "bad domain name '%s'", text);
			check_fold_latest(result, r);
			// A name that did not parse has no printed form to register, so the loop moves on to
			// the next entry.
			continue;
		}
		/* The printed form, so that one name written two ways is one name. */
		char printed[DNS_NAME_FORMATSIZE];
		dns_name_format(&name.name, printed, sizeof(printed));
		if (table == nullptr) continue;
		// With the printed form as key, "example.com" followed by "example.com." is reported as a
		// duplicate. Running out of memory for the key's copy also comes back here, without a
		// message.
		r = register_unique_name(entry, printed, 1, table, MUST_BE_SECURE_EXISTS, logctx,
		                         mctx);
		check_fold_latest(result, r);
	}
	if (table != nullptr) oru_symtab_destroy(&table);
}

// Looks up four single-valued options in turn. The parser's own code is replaced by
// RESULT_FAILURE, and the message names the option, since the same text could stand under several
// of them.
void verify_server_names(const cfg_obj *options, oru_log *logctx, oru_result *result) {
	for (const char *option : server_name_options) {
		const cfg_obj *obj = nullptr;
		if (cfg_map_get(options, option, &obj) != RESULT_SUCCESS) continue;
		const char *text = cfg_obj_asstring(obj);
		struct check_name name;
		if (check_parse_name(&name, text, 0) != RESULT_SUCCESS) {
			cfg_obj_log(obj, logctx, LEVEL_ERROR, "%s: invalid name '%s'", option,
			            text);
			check_fold_latest(result, RESULT_FAILURE);
		}
	}
}

void verify_disable_empty_zone(const cfg_obj *options, oru_log *logctx, oru_result *result) {
	const cfg_obj *obj = nullptr;
	if (cfg_map_get(options, "disable-empty-zone", &obj) != RESULT_SUCCESS) return;
	for (const cfg_listelt *elt = cfg_list_first(obj); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const cfg_obj *value = cfg_listelt_value(elt);
		const char *text = cfg_obj_asstring(value);
		struct check_name name;
		if (check_parse_name(&name, text, 0) != RESULT_SUCCESS) {
			// Logged against the list element, so the message points to the bad name and not to
			// the start of the list.
			cfg_obj_log(value, logctx, LEVEL_ERROR,
			            "disable-empty-zone: invalid name '%s'", text);
			check_fold_latest(result, RESULT_FAILURE);
		}
	}
}

void verify_server_id(const cfg_obj *options, oru_log *logctx, oru_result *result) {
	const cfg_obj *obj = nullptr;
	if (cfg_map_get(options, "server-id", &obj) != RESULT_SUCCESS) return;
	// The value may be something other than a string, and only a string has a length to limit.
	if (!cfg_obj_isstring(obj)) return;
	if (strlen(cfg_obj_asstring(obj)) > SERVER_ID_MAX) {
		cfg_obj_log(obj, logctx, LEVEL_ERROR, "'server-id' too big (>%zu bytes)",
		            SERVER_ID_MAX);
		check_fold_latest(result, RESULT_FAILURE);
	}
}

} // namespace

// Runs the checks one after another on a single option map. None of them stops the run: each
// reports its own errors and folds its failure into the shared result, so the user sees all the
// problems at once. Options that are absent pass.
oru_result verify_options_block(const cfg_obj *options, oru_log *logctx, oru_mem *mctx,
                                enum check_scope scope) {
	oru_result result = RESULT_SUCCESS;

	/* This runs once per zone. A zone's map never holds the options that
	 * only the global block and views may set (the zone grammar refuses
	 * them), and auto-dnssec is accepted in a zone whatever its value, so at
	 * zone scope only the lookups that can find something are made. */
	bool zone = scope == SCOPE_ZONE;
	// The flag limits the lookups to the rows a zone may hold.
	verify_intervals(options, zone, logctx, &result);
	verify_sig_validity(options, logctx, &result);
	if (zone) return result;

	// Gets no result pointer, so its message leaves the returned value unchanged.
	verify_preferred_glue(options, logctx);
	verify_root_delegation_only(options, logctx, &result);
	verify_disable_algorithms(options, logctx, &result);
	verify_lookaside(options, logctx, mctx, &result);
	verify_auto_dnssec(options, scope, logctx, &result);
	verify_must_be_secure(options, logctx, mctx, &result);
	verify_server_names(options, logctx, &result);
	verify_disable_empty_zone(options, logctx, &result);
	verify_server_id(options, logctx, &result);
	return result;
}
