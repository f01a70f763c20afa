/*
 * The logging statement: each channel has exactly one output clause, each
 * category is one the log context knows, and each destination is a channel
 * of the statement or a builtin one.
 */
#include "check/internal.h"

namespace {

/* Channels the server always has; registered before the statement's own. */
constexpr const char *builtin_channels[] = {"default_syslog", "default_stderr", "default_debug",
                                            "null"};

/* A channel writes to exactly one of these. */
constexpr const char *channel_outputs[] = {"file", "syslog", "null", "stderr"};

constexpr unsigned int CHANNEL_TYPE = 1;

unsigned int count_outputs(const cfg_obj *channel) {
	unsigned int count = 0;
	for (const char *clause : channel_outputs) {
		const cfg_obj *obj = nullptr;
		if (cfg_map_get(channel, clause, &obj) == RESULT_SUCCESS) count++;
	}
	return count;
}

} // namespace

oru_result verify_logging(const cfg_obj *logging, oru_log *logctx, oru_mem *mctx) {
	oru_symtab *symtab = nullptr;
	/* Channel names compare without regard to case; the tree holds the keys. */
	oru_result result = oru_symtab_create(mctx, NAME_TABLE_SIZE, nullptr, nullptr, 0, &symtab);
	if (result != RESULT_SUCCESS) return result;

	for (const char *name : builtin_channels) {
		oru_result tresult = oru_symtab_define(symtab, name, CHANNEL_TYPE, nullptr, 1);
		check_fold_latest(&result, tresult);
	}

	const cfg_obj *channels = nullptr;
	(void)cfg_map_get(logging, "channel", &channels);
	for (const cfg_listelt *elt = cfg_list_first(channels); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const cfg_obj *channel = cfg_listelt_value(elt);
		const char *name = cfg_obj_asstring(cfg_map_getname(channel));
		/* None may mean that the output is in an include not read. */
		unsigned outputs = count_outputs(channel);
		if (outputs > 1 || (outputs == 0 && !cfg_map_unread(channel))) {
			cfg_obj_log(channel, logctx, LEVEL_ERROR,
			            "channel '%s': exactly one of file, syslog, null, and stderr "
			            "must be present",
			            name);
			result = RESULT_FAILURE;
		}
		/* Registered even when wrong, so its categories are not reported too. */
		oru_result tresult = oru_symtab_define(symtab, name, CHANNEL_TYPE, nullptr, 1);
		check_fold_latest(&result, tresult);
	}

	const cfg_obj *categories = nullptr;
	(void)cfg_map_get(logging, "category", &categories);
	for (const cfg_listelt *elt = cfg_list_first(categories); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const cfg_obj *category = cfg_listelt_value(elt);
		const char *name = cfg_obj_asstring(cfg_tuple_get(category, "name"));
		if (oru_log_categorybyname(logctx, name) == nullptr) {
			cfg_obj_log(category, logctx, LEVEL_ERROR, "undefined category: '%s'",
			            name);
			result = RESULT_FAILURE;
		}
		const cfg_obj *destinations = cfg_tuple_get(category, "destinations");
		for (const cfg_listelt *d = cfg_list_first(destinations); d != nullptr;
		     d = cfg_list_next(d)) {
			const cfg_obj *destination = cfg_listelt_value(d);
			const char *channel = cfg_obj_asstring(destination);
			oru_result tresult =
			    oru_symtab_lookup(symtab, channel, CHANNEL_TYPE, nullptr);
			if (tresult != RESULT_SUCCESS) {
				/* It may be a channel of an include that was not read. */
				if (!cfg_map_unread(logging))
					cfg_obj_log(destination, logctx, LEVEL_ERROR,
					            "undefined channel: '%s'", channel);
				result = tresult;
			}
		}
	}

	oru_symtab_destroy(&symtab);
	return result;
}
