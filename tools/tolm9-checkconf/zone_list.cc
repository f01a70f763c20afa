// -l: the zones of a configuration for scripts, one "NAME CLASS VIEW TYPE"
// line each, in the order of the configuration. Names and words are shown as
// written; a zone without a class has its view's, and a view without one IN.
#include "checkconf.h"

namespace checkconf {
namespace {

constexpr const char *kDefaultView = "_default";
constexpr const char *kDefaultClass = "IN";

const char *class_or(const cfg_obj *field, const char *fallback) {
	return cfg_obj_isstring(field) ? cfg_obj_asstring(field) : fallback;
}

void append_zones(const cfg_obj *scope, const char *view, const char *view_class,
                  std::string &out) {
	const cfg_obj *zones = nullptr;
	if (cfg_map_get(scope, "zone", &zones) != RESULT_SUCCESS) return;
	for (const cfg_listelt *e = cfg_list_first(zones); e != nullptr; e = cfg_list_next(e)) {
		const cfg_obj *zone = cfg_listelt_value(e);
		const cfg_obj *type = nullptr;
		cfg_map_get(cfg_tuple_get(zone, "options"), "type", &type);
		out += cfg_obj_asstring(cfg_tuple_get(zone, "name"));
		out += ' ';
		out += class_or(cfg_tuple_get(zone, "class"), view_class);
		out += ' ';
		out += view;
		out += ' ';
		out += cfg_obj_asstring(type);
		out += '\n';
	}
}

} // namespace

void write_zone_list(const cfg_obj *config, std::string &out) {
	const cfg_obj *views = nullptr;
	if (cfg_map_get(config, "view", &views) != RESULT_SUCCESS) {
		append_zones(config, kDefaultView, kDefaultClass, out);
		return;
	}
	for (const cfg_listelt *e = cfg_list_first(views); e != nullptr; e = cfg_list_next(e)) {
		const cfg_obj *view = cfg_listelt_value(e);
		append_zones(cfg_tuple_get(view, "options"),
		             cfg_obj_asstring(cfg_tuple_get(view, "name")),
		             class_or(cfg_tuple_get(view, "class"), kDefaultClass), out);
	}
}

} // namespace checkconf
