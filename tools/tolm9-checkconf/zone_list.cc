// -l: the zones of a configuration for scripts, one "NAME CLASS VIEW TYPE"
// line each, in the order of the configuration. A name is shown as the name
// printer gives it (no final dot, the root as "."), a class as its mnemonic
// in capitals; a zone without a class has its view's, and a view without one
// IN. The view's name and the type are shown as written, but for their
// control characters ("\xNN"): each zone is one line.
#include "checkconf.h"

namespace checkconf {
namespace {

constexpr const char *DEFAULT_VIEW = "_default";
constexpr const char *DEFAULT_CLASS = "IN";

// Room for any printed name, and for any class mnemonic.
constexpr size_t NAME_SIZE = 1100;
constexpr size_t CLASS_SIZE = 32;

void append_zones(const cfg_obj *scope, const char *view, const char *view_class,
                  std::string &out) {
	char name[NAME_SIZE], cls[CLASS_SIZE];
	const cfg_obj *zones = nullptr;
	if (cfg_map_get(scope, "zone", &zones) != RESULT_SUCCESS) return;
	for (const cfg_listelt *e = cfg_list_first(zones); e != nullptr; e = cfg_list_next(e)) {
		const cfg_obj *zone = cfg_listelt_value(e);
		const cfg_obj *type = nullptr;
		cfg_map_get(cfg_tuple_get(zone, "options"), "type", &type);
		cfg_zone_name(zone, name, sizeof(name));
		append_escaped_line(out, name);
		out += ' ';
		append_escaped_line(out,
		                    cfg_statement_class(zone, cls, sizeof(cls)) ? cls : view_class);
		out += ' ';
		append_escaped_line(out, view);
		out += ' ';
		append_escaped_line(out, cfg_obj_asstring(type));
		out += '\n';
	}
}

} // namespace

void write_zone_list(const cfg_obj *config, std::string &out) {
	const cfg_obj *views = nullptr;
	if (cfg_map_get(config, "view", &views) != RESULT_SUCCESS) {
		append_zones(config, DEFAULT_VIEW, DEFAULT_CLASS, out);
		return;
	}
	for (const cfg_listelt *e = cfg_list_first(views); e != nullptr; e = cfg_list_next(e)) {
		const cfg_obj *view = cfg_listelt_value(e);
		char cls[CLASS_SIZE];
		append_zones(
		    cfg_tuple_get(view, "options"), cfg_obj_asstring(cfg_tuple_get(view, "name")),
		    cfg_statement_class(view, cls, sizeof(cls)) ? cls : DEFAULT_CLASS, out);
	}
}

} // namespace checkconf
