// Parser throughput: a generated configuration parsed from memory (bytes and
// statements per second), and the release of the tree it gives.
#include <benchmark/benchmark.h>

#include "bench_support.h"

namespace {

using tolm9bench::Variant;

// The text is generated once and parsed anew in each iteration. All iterations share one Contexts,
// so each tree is released before the next parse and memory does not pile up.
void parse_loop(benchmark::State &state, Variant variant) {
	const auto count = static_cast<std::size_t>(state.range(0));
	const std::string text = tolm9bench::config_text(variant, count);
	tolm9bench::Contexts contexts;
	for (auto _ : state) {
		cfg_obj *tree = tolm9bench::parse(text, contexts);
		if (tree == nullptr) {
			state.SkipWithError(("parse failed: " + contexts.first_error).c_str());
			break;
		}
		// Releasing the tree is kept out of the parse time; BM_DestroyTree measures it.
		state.PauseTiming();
		cfg_obj_destroy(&tree);
		state.ResumeTiming();
	}
	// Bytes and items are totals over all iterations, from which the library derives the rates: 3
	// iterations over 1000 zones count as 3000 items.
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

void BM_ParseMaster(benchmark::State &state) {
	parse_loop(state, Variant::master);
}
void BM_ParseSlaves(benchmark::State &state) {
	parse_loop(state, Variant::slaves);
}
void BM_ParseServers(benchmark::State &state) {
	parse_loop(state, Variant::servers);
}
void BM_ParseAcls(benchmark::State &state) {
	parse_loop(state, Variant::acls);
}

// Releasing a tree of 'count' zones.
void BM_DestroyTree(benchmark::State &state) {
	const auto count = static_cast<std::size_t>(state.range(0));
	const std::string text = tolm9bench::config_text(Variant::master, count);
	tolm9bench::Contexts contexts;
	for (auto _ : state) {
		// The reverse of parse_loop: here the parse is untimed and the release is timed. A fresh
		// tree is needed each time because the release consumes it.
		state.PauseTiming();
		cfg_obj *tree = tolm9bench::parse(text, contexts);
		// Resumed before the null test, so the timer runs again on the failing path too.
		state.ResumeTiming();
		if (tree == nullptr) {
			state.SkipWithError(("parse failed: " + contexts.first_error).c_str());
			break;
		}
		cfg_obj_destroy(&tree);
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

} // namespace

BENCHMARK(BM_ParseMaster)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSlaves)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseServers)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAcls)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DestroyTree)->Arg(100000)->Unit(benchmark::kMillisecond);
