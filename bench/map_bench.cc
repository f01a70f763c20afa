// Clause lookup: cfg_map_get on a zone's options map (clauses present and
// absent, as the zone check asks them) and on the top-level map.
#include <benchmark/benchmark.h>

#include "bench_support.h"

namespace {

using tolm9bench::Variant;

// The options map of the first zone of a one-zone configuration.
struct ZoneMap {
	tolm9bench::Contexts contexts;
	cfg_obj *tree = nullptr;
	const cfg_obj *zone_options = nullptr;
	// A failed parse or a missing zone leaves zone_options null instead of raising an error;
	// get_loop tests for that. The pointer is borrowed from the tree, so it is valid only while
	// the tree lives.
	ZoneMap() {
		tree = tolm9bench::parse(tolm9bench::config_text(Variant::master, 1), contexts);
		const cfg_obj *zones = nullptr;
		if (tree != nullptr && cfg_map_get(tree, "zone", &zones) == RESULT_SUCCESS)
			zone_options =
			    cfg_tuple_get(cfg_listelt_value(cfg_list_first(zones)), "options");
	}
	// This body runs before the members are destroyed, so the tree goes while its memory context
	// still exists.
	~ZoneMap() {
		if (tree != nullptr) cfg_obj_destroy(&tree);
	}
};

void get_loop(benchmark::State &state, bool top_level, const char *clause) {
	ZoneMap zone;
	const cfg_obj *map = top_level ? zone.tree : zone.zone_options;
	if (map == nullptr) {
		state.SkipWithError(("no map to read: " + zone.contexts.first_error).c_str());
		return;
	}
	for (auto _ : state) {
		// Declared inside the loop so that each lookup starts from a null result, as the first one
		// did.
		const cfg_obj *obj = nullptr;
		benchmark::DoNotOptimize(cfg_map_get(map, clause, &obj));
		benchmark::DoNotOptimize(obj);
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_MapGetZoneType(benchmark::State &state) {
	get_loop(state, false, "type");
}
void BM_MapGetZoneFile(benchmark::State &state) {
	get_loop(state, false, "file");
}
void BM_MapGetZoneAbsent(benchmark::State &state) {
	// master_zone writes just type and file, so this lookup finds nothing.
	get_loop(state, false, "masters");
}
void BM_MapGetZoneAbsentLate(benchmark::State &state) {
	get_loop(state, false, "zero-no-soa-ttl");
}
void BM_MapGetTopZone(benchmark::State &state) {
	get_loop(state, true, "zone");
}
void BM_MapGetTopAbsent(benchmark::State &state) {
	// The master variant puts its zones at top level and writes no view, which makes this a miss.
	get_loop(state, true, "view");
}

} // namespace

BENCHMARK(BM_MapGetZoneType);
BENCHMARK(BM_MapGetZoneFile);
BENCHMARK(BM_MapGetZoneAbsent);
BENCHMARK(BM_MapGetZoneAbsentLate);
BENCHMARK(BM_MapGetTopZone);
BENCHMARK(BM_MapGetTopAbsent);
