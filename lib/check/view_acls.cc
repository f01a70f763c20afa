/*
 * Access-control options of a view and the resolver settings that
 * contradict each other: DNSSEC validation without DNSSEC, recursion ACLs
 * with recursion off, and the AAAA filter settings. A setting is the view's
 * own when it has one, else the global options block's.
 */
#include "check/internal.h"

namespace {

/* Built for every scope so that errors inside the lists are reported. */
constexpr const char *view_acl_options[] = {
    "allow-query",   "allow-query-on",     "allow-query-cache", "allow-query-cache-on", "blackhole",
    "match-clients", "match-destinations", "sortlist",          "filter-aaaa",
};

// Kept apart from view_acl_options because these lists are also compared with the recursion
// setting, which needs the built ACL and not just its result.
constexpr const char *recursion_acl_options[] = {"allow-recursion", "allow-recursion-on"};

/* The option from the view when it has it, else from the global block. */
const cfg_obj *view_or_global(const cfg_obj *voptions, const cfg_obj *config, const char *name) {
	const cfg_obj *obj = nullptr;
	// A setting in the view hides the global one completely; the two are never merged. Null comes
	// back when neither scope has the option, and callers read that as unset.
	if (voptions != nullptr && cfg_map_get(voptions, name, &obj) == RESULT_SUCCESS) return obj;
	const cfg_obj *options = nullptr;
	if (cfg_map_get(config, "options", &options) == RESULT_SUCCESS)
		(void)cfg_map_get(options, name, &obj);
	return obj;
}

/* Whether what view_or_global gives for 'name' is what was meant: not when
 * the setting is absent from a map that may have lost it (an include not
 * read, a clause lost to a parse error), so that its default stands for a
 * setting that was written. */
bool setting_known(const cfg_obj *voptions, const cfg_obj *config, const char *name) {
	if (voptions != nullptr && cfg_map_get(voptions, name, nullptr) == RESULT_SUCCESS)
		return true;
	if (cfg_map_incomplete(voptions)) return false;
	const cfg_obj *options = nullptr;
	if (cfg_map_get(config, "options", &options) != RESULT_SUCCESS)
		return !cfg_map_unread(config);
	return cfg_map_get(options, name, nullptr) == RESULT_SUCCESS ||
	       !cfg_map_incomplete(options);
}

/* The two texts that end some messages: " for view NAME", or nothing for
 * the global scope. */
struct view_suffix {
	const char *lead;
	const char *name;
};

// The texts go straight into a "%s%s" at the end of a message: a view named "internal" gives " for
// view internal". Without a view both are empty strings, so no null reaches the format.
view_suffix suffix_for(const char *viewname) {
	return viewname != nullptr ? view_suffix{" for view ", viewname} : view_suffix{"", ""};
}

/* How filter-aaaa-on-v4 is set. */
enum filter_mode { FILTER_OFF = 0, FILTER_ON = 1, FILTER_BREAK_DNSSEC = 2 };

filter_mode filter_mode_of(const cfg_obj *obj) {
	if (obj == nullptr) return FILTER_OFF;
	// The word itself is not compared: whatever is not a boolean counts as break-dnssec.
	if (!cfg_obj_isboolean(obj)) return FILTER_BREAK_DNSSEC;
	return cfg_obj_asboolean(obj) ? FILTER_ON : FILTER_OFF;
}

// Clears *aclp before the build so that callers can test the pointer whatever the result. A
// non-null ACL is the caller's to detach.
oru_result build_acl(const cfg_obj *aclobj, const cfg_obj *config, cfg_aclconfctx *actx,
                     oru_log *logctx, oru_mem *mctx, dns_acl **aclp) {
	*aclp = nullptr;
	return cfg_acl_fromconfig(aclobj, config, logctx, actx, mctx, 0, aclp);
}

} // namespace

// Takes the first setting found in zone, view and global order, and builds it only to learn
// whether it builds; the ACL is dropped at once. A null zconfig leaves the zone out, and an option
// set nowhere succeeds.
oru_result verify_acl_option(const char *aclname, cfg_aclconfctx *actx, const cfg_obj *zconfig,
                             const cfg_obj *voptions, const cfg_obj *config, oru_log *logctx,
                             oru_mem *mctx) {
	const cfg_obj *aclobj = nullptr;
	if (zconfig != nullptr)
		(void)cfg_map_get(cfg_tuple_get(zconfig, "options"), aclname, &aclobj);
	if (aclobj == nullptr) aclobj = view_or_global(voptions, config, aclname);
	if (aclobj == nullptr) return RESULT_SUCCESS;

	dns_acl *acl = nullptr;
	oru_result result = build_acl(aclobj, config, actx, logctx, mctx, &acl);
	if (acl != nullptr) dns_acl_detach(&acl);
	return result;
}

// Only warns and returns nothing, so it cannot fail the view. The two settings are resolved
// separately: "dnssec-enable no;" in the view clashes with a "dnssec-validation yes;" inherited
// from the global options.
void verify_dnssec_validation(const cfg_obj *voptions, const cfg_obj *options, oru_log *logctx) {
	const cfg_obj *obj = nullptr;
	bool dnssec_enabled = true;
	if (voptions != nullptr) (void)cfg_map_get(voptions, "dnssec-enable", &obj);
	if (obj == nullptr && options != nullptr) (void)cfg_map_get(options, "dnssec-enable", &obj);
	if (obj != nullptr) dnssec_enabled = cfg_obj_asboolean(obj);

	// Must be cleared before reuse: a dnssec-enable value left here would stop the global lookup
	// below and be taken for the validation setting.
	obj = nullptr;
	if (voptions != nullptr) (void)cfg_map_get(voptions, "dnssec-validation", &obj);
	if (obj == nullptr && options != nullptr)
		(void)cfg_map_get(options, "dnssec-validation", &obj);
	if (obj == nullptr) return;

	const char *setting = "auto";
	if (cfg_obj_isboolean(obj)) {
		if (!cfg_obj_asboolean(obj)) return;
		setting = "yes";
	}
	if (!dnssec_enabled)
		cfg_obj_log(obj, logctx, LEVEL_WARNING,
		            "'dnssec-validation %s;' and 'dnssec-enable no;'", setting);
}

oru_result verify_view_acls(cfg_aclconfctx *actx, const cfg_obj *voptions, const cfg_obj *config,
                            oru_log *logctx, oru_mem *mctx) {
	oru_result result = RESULT_SUCCESS;
	// A list that fails does not end the loop, so one run reports the errors of the later lists
	// too.
	for (const char *name : view_acl_options) {
		oru_result tresult =
		    verify_acl_option(name, actx, nullptr, voptions, config, logctx, mctx);
		check_fold_latest(&result, tresult);
	}
	return result;
}

oru_result verify_recursion_acls(cfg_aclconfctx *actx, const cfg_obj *voptions,
                                 const cfg_obj *config, const char *viewname, oru_log *logctx,
                                 oru_mem *mctx) {
	const cfg_obj *obj = view_or_global(voptions, config, "recursion");
	// Recursion counts as on when it is set nowhere, so only an explicit "no" can lead to the
	// warning below.
	bool recursion = obj == nullptr || cfg_obj_asboolean(obj);
	view_suffix suffix = suffix_for(viewname);

	oru_result result = RESULT_SUCCESS;
	for (const char *name : recursion_acl_options) {
		const cfg_obj *aclobj = view_or_global(voptions, config, name);
		if (aclobj == nullptr) continue;

		dns_acl *acl = nullptr;
		oru_result tresult = build_acl(aclobj, config, actx, logctx, mctx, &acl);
		check_fold_latest(&result, tresult);
		if (acl != nullptr) {
			// An ACL of none agrees with recursion being off. The clash is only logged; the result
			// still comes from the builds alone.
			if (!recursion && !dns_acl_isnone(acl))
				cfg_obj_log(aclobj, logctx, LEVEL_WARNING,
				            "both \"recursion no;\" and \"%s\" active%s%s", name,
				            suffix.lead, suffix.name);
			dns_acl_detach(&acl);
		}
	}
	return result;
}

oru_result verify_filter_aaaa(cfg_aclconfctx *actx, const cfg_obj *voptions, const cfg_obj *config,
                              const char *viewname, oru_log *logctx, oru_mem *mctx) {
	filter_mode mode = filter_mode_of(view_or_global(voptions, config, "filter-aaaa-on-v4"));
	const cfg_obj *aclobj = view_or_global(voptions, config, "filter-aaaa");
	if (aclobj == nullptr) return RESULT_SUCCESS;

	dns_acl *acl = nullptr;
	oru_result result = build_acl(aclobj, config, actx, logctx, mctx, &acl);
	if (result != RESULT_SUCCESS || acl == nullptr) {
		if (acl != nullptr) dns_acl_detach(&acl);
		return result;
	}

	view_suffix suffix = suffix_for(viewname);
	bool none = dns_acl_isnone(acl);
	/* These contradictions are warnings by level and still fail the view;
	 * none is told against a mode that may have been lost. */
	bool known = setting_known(voptions, config, "filter-aaaa-on-v4");
	if (known && mode != FILTER_OFF && none) {
		cfg_obj_log(aclobj, logctx, LEVEL_WARNING,
		            "both \"filter-aaaa-on-v4 %s;\" and \"filter-aaaa\" is 'none;'%s%s",
		            mode == FILTER_BREAK_DNSSEC ? "break-dnssec" : "yes", suffix.lead,
		            suffix.name);
		result = RESULT_FAILURE;
	} else if (known && mode == FILTER_OFF && !none) {
		cfg_obj_log(aclobj, logctx, LEVEL_WARNING,
		            "both \"filter-aaaa-on-v4 no;\" and \"filter-aaaa\" is set%s%s",
		            suffix.lead, suffix.name);
		result = RESULT_FAILURE;
	}
	dns_acl_detach(&acl);
	return result;
}
