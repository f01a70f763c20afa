// Symbol table: defining a million keys in a table created small (as the
// checks create theirs, size 1000) and looking them up, in both key modes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <oru/mem.h>
#include <oru/symtab.h>

namespace {

// "<prefix><number>.example"; built with snprintf, which keeps gcc's
// overlap warning about chained string concatenation quiet.
std::string numbered_name(const char *prefix, std::size_t number) {
	// Room for the longest number: a one-letter prefix, 20 digits, the 8 characters of the suffix
	// and the terminator take 30 bytes.
	char text[64];
	std::snprintf(text, sizeof text, "%s%zu.example", prefix, number);
	return text;
}

std::vector<std::string> keys(std::size_t count, const char *prefix) {
	std::vector<std::string> out;
	out.reserve(count);
	for (std::size_t i = 0; i < count; i++)
		out.push_back(numbered_name(prefix, i));
	return out;
}

// Owns a symbol table and the memory context it is made from, and releases them in reverse order.
// The constructor reports no failure; a null table is the sign of one.
struct Table {
	oru_mem *mem = nullptr;
	oru_symtab *table = nullptr;
	Table(int case_sensitive) {
		oru_mem_create(&mem);
		oru_symtab_create(mem, 1000, nullptr, nullptr, case_sensitive, &table);
	}
	~Table() {
		// The table may already be gone: define_loop releases it early, and this test relies on
		// that call having cleared the pointer.
		if (table != nullptr) oru_symtab_destroy(&table);
		oru_mem_destroy(&mem);
	}
};

void define_loop(benchmark::State &state, int case_sensitive) {
	const auto count = static_cast<std::size_t>(state.range(0));
	const auto names = keys(count, "z");
	for (auto _ : state) {
		// A new table each iteration, so every pass starts empty at size 1000 and pays for the
		// same growth.
		Table t(case_sensitive);
		if (t.table == nullptr) {
			state.SkipWithError("oru_symtab_create failed");
			break;
		}
		for (const auto &name : names) {
			if (oru_symtab_define(t.table, name.c_str(), 1, nullptr, 0) !=
			    RESULT_SUCCESS) {
				state.SkipWithError("oru_symtab_define failed");
				break;
			}
		}
		state.PauseTiming(); // the release is not what is measured
		oru_symtab_destroy(&t.table);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

void lookup_loop(benchmark::State &state, int case_sensitive, const char *probe_prefix) {
	const auto count = static_cast<std::size_t>(state.range(0));
	const auto names = keys(count, "z");
	// Probes are separate strings even when the prefix equals that of the keys, so a hit cannot
	// rest on both being the same pointer. They are built before the loop to keep formatting out
	// of the timing.
	const auto probes = keys(count, probe_prefix);
	Table t(case_sensitive);
	for (const auto &name : names)
		oru_symtab_define(t.table, name.c_str(), 1, nullptr, 0);
	std::size_t i = 0;
	for (auto _ : state) {
		// The type argument 1 matches the one the keys were defined with.
		benchmark::DoNotOptimize(oru_symtab_lookup(t.table, probes[i].c_str(), 1, nullptr));
		// Wraps by comparison, which works for any count above zero, not just powers of two.
		if (++i == count) i = 0;
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_SymtabDefineNocase(benchmark::State &state) {
	define_loop(state, 0);
}
void BM_SymtabDefineCase(benchmark::State &state) {
	define_loop(state, 1);
}
void BM_SymtabLookupHitNocase(benchmark::State &state) {
	lookup_loop(state, 0, "z");
}
void BM_SymtabLookupHitUpper(benchmark::State &state) {
	// Probes such as Z7.example match the stored z7.example only because the table ignores case.
	lookup_loop(state, 0, "Z");
}
void BM_SymtabLookupMissNocase(benchmark::State &state) {
	// No key starts with y, so each probe misses, though it has the same length as a stored key.
	lookup_loop(state, 0, "y");
}
void BM_SymtabLookupHitCase(benchmark::State &state) {
	lookup_loop(state, 1, "z");
}

} // namespace

BENCHMARK(BM_SymtabDefineNocase)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SymtabDefineCase)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SymtabLookupHitNocase)->Arg(1000000);
BENCHMARK(BM_SymtabLookupHitUpper)->Arg(1000000);
BENCHMARK(BM_SymtabLookupMissNocase)->Arg(1000000);
BENCHMARK(BM_SymtabLookupHitCase)->Arg(1000000);
