// The whole check on an N-zone (or N-statement) tree parsed once: the cost
// of tolm9_check_morvaconf alone, per zone or statement.
#include <benchmark/benchmark.h>

#include <tolm9/check.h>

#include "bench_support.h"

namespace {

using tolm9bench::Variant;

// The tree is built once, outside the timed loop, and every iteration checks that same tree.
// Messages add up in one Contexts over all iterations, so first_error is the earliest error of the
// whole run.
void check_loop(benchmark::State &state, Variant variant) {
	const auto count = static_cast<std::size_t>(state.range(0));
	tolm9bench::Contexts contexts;
	// The text is a temporary that is gone after this statement; the tree must not point into it.
	cfg_obj *tree = tolm9bench::parse(tolm9bench::config_text(variant, count), contexts);
	if (tree == nullptr) {
		state.SkipWithError(("parse failed: " + contexts.first_error).c_str());
		return;
	}
	for (auto _ : state) {
		oru_result result = tolm9_check_morvaconf(tree, contexts.log(), contexts.mem());
		if (result != RESULT_SUCCESS) {
			state.SkipWithError(("check failed: " + contexts.first_error).c_str());
			// Leaving by break rather than return still reaches the release of the tree, which has
			// to come before contexts is destroyed.
			break;
		}
	}
	cfg_obj_destroy(&tree);
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

void BM_CheckMaster(benchmark::State &state) {
	check_loop(state, Variant::master);
}
void BM_CheckViews(benchmark::State &state) {
	check_loop(state, Variant::views);
}
void BM_CheckSlaves(benchmark::State &state) {
	check_loop(state, Variant::slaves);
}
void BM_CheckServers(benchmark::State &state) {
	check_loop(state, Variant::servers);
}
void BM_CheckAcls(benchmark::State &state) {
	check_loop(state, Variant::acls);
}

} // namespace

BENCHMARK(BM_CheckMaster)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckViews)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckSlaves)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckServers)->Arg(10000)->Unit(benchmark::kMillisecond);
// The 10000 acls make 625 chains of 16, all reached from the one allow-query list.
BENCHMARK(BM_CheckAcls)->Arg(10000)->Unit(benchmark::kMillisecond);
