// Domain names: parsing a zone name from text and printing it back, the two
// calls every zone's name check makes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <dns/name.h>

namespace {

// "<prefix><number>.example"; built with snprintf, which keeps gcc's
// overlap warning about chained string concatenation quiet.
std::string numbered_name(const char *prefix, std::size_t number) {
	char text[64];
	std::snprintf(text, sizeof text, "%s%zu.example", prefix, number);
	return text;
}

// Zone names as the generator writes them, cycled through so the branch
// predictor does not learn one name.
std::vector<std::string> zone_names() {
	std::vector<std::string> names;
	for (unsigned i = 0; i < 4096; i++)
		names.push_back(numbered_name("z", i * 241u));
	return names;
}

struct NameStorage {
	dns_name name;
	unsigned char wire[DNS_NAME_MAXWIRE];
	oru_buffer target;
	void reset() {
		dns_name_init(&name, nullptr);
		oru__buffer_init(&target, wire, sizeof wire);
		dns_name_setbuffer(&name, &target);
	}
};

bool from_text(NameStorage &storage, const std::string &text, unsigned options) {
	oru_buffer source;
	oru__buffer_init(&source, text.data(), static_cast<unsigned>(text.size()));
	oru__buffer_add(&source, static_cast<unsigned>(text.size()));
	storage.reset();
	return dns_name_fromtext(&storage.name, &source, dns_rootname, options, nullptr) ==
	       RESULT_SUCCESS;
}

void fromtext_loop(benchmark::State &state, unsigned options) {
	const auto names = zone_names();
	NameStorage storage;
	std::size_t i = 0;
	for (auto _ : state) {
		if (!from_text(storage, names[i++ & 4095], options)) {
			state.SkipWithError("dns_name_fromtext failed");
			break;
		}
		benchmark::DoNotOptimize(storage.name.length);
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_NameFromText(benchmark::State &state) {
	fromtext_loop(state, 0);
}
void BM_NameFromTextDowncase(benchmark::State &state) {
	fromtext_loop(state, DNS_NAME_DOWNCASE);
}

void BM_NameFormat(benchmark::State &state) {
	const auto names = zone_names();
	std::vector<NameStorage> parsed(names.size());
	for (std::size_t i = 0; i < names.size(); i++) {
		if (!from_text(parsed[i], names[i], 0)) {
			state.SkipWithError("dns_name_fromtext failed");
			return;
		}
	}
	char text[DNS_NAME_FORMATSIZE];
	std::size_t i = 0;
	for (auto _ : state) {
		dns_name_format(&parsed[i++ & 4095].name, text, sizeof text);
		benchmark::DoNotOptimize(text[0]);
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Parse and print: what a zone check does with each zone name.
void BM_NameRoundTrip(benchmark::State &state) {
	const auto names = zone_names();
	NameStorage storage;
	char text[DNS_NAME_FORMATSIZE];
	std::size_t i = 0;
	for (auto _ : state) {
		if (!from_text(storage, names[i++ & 4095], 0)) {
			state.SkipWithError("dns_name_fromtext failed");
			break;
		}
		dns_name_format(&storage.name, text, sizeof text);
		benchmark::DoNotOptimize(text[0]);
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

} // namespace

BENCHMARK(BM_NameFromText);
BENCHMARK(BM_NameFromTextDowncase);
BENCHMARK(BM_NameFormat);
BENCHMARK(BM_NameRoundTrip);
