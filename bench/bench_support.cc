// Configuration texts for the benchmarks and the contexts they run in. The
// texts follow bench/gen so the micro-benchmarks measure what bench/run does.
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>

namespace tolm9bench {
namespace {

// The options block stays open here so that config_text can put an allow-query line inside it;
// kHeaderEnd closes it. That second text also defines the key k and the list m1 which the
// generated statements refer to.
constexpr const char *kHeader = "options {\n"
                                "\tdirectory \"/var/lib/morva\";\n"
                                "\tallow-transfer { key k; };\n";
// After the options' optional allow-query line.
constexpr const char *kHeaderEnd = "};\n"
                                   "key \"k\" {\n"
                                   "\talgorithm hmac-sha256;\n"
                                   "\tsecret \"AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=\";\n"
                                   "};\n"
                                   "masters m1 { 192.0.2.1; };\n";
constexpr std::size_t kViews = 4;
// acls per chain, as bench/gen writes them (lists nest at most 32 deep).
constexpr std::size_t kAclChain = 16;

// Each call must format fewer than 256 characters: n is the full length snprintf wanted, and it is
// the count copied from the buffer.
void append(std::string &out, const char *fmt, auto... args) {
	char line[256];
	int n = std::snprintf(line, sizeof line, fmt, args...);
	out.append(line, static_cast<std::size_t>(n));
}

void master_zone(std::string &out, std::size_t i, const char *indent) {
	append(out, "%szone \"z%zu.example\" { type master; file \"z%zu.example.db\"; };\n", indent,
	       i, i);
}

void slave_zone(std::string &out, std::size_t i) {
	append(
	    out,
	    "zone \"z%zu.example\" { type slave; file \"z%zu.example.db\"; masters { m1; }; };\n",
	    i, i);
}

void server_statement(std::string &out, std::size_t i) {
	// The two moduli are independent, so i = 49 gives an IPv6 statement that also names the key.
	// The index is split across the address to keep the prefixes distinct: 70000 fills the last
	// three octets with 1, 17 and 112.
	const char *keys = i % 7 == 0 ? " keys k;" : "";
	if (i % 10 == 9)
		append(out, "server 2001:db8::%zx:%zx/128 { transfers 2;%s };\n", i >> 16,
		       i & 0xffff, keys);
	else
		append(out, "server 10.%zu.%zu.%zu/32 { transfers 2;%s };\n", (i >> 16) & 255,
		       (i >> 8) & 255, i & 255, keys);
}

void acl_statement(std::string &out, std::size_t i, std::size_t count) {
	char address[32];
	std::snprintf(address, sizeof address, (i & 256) == 0 ? "192.0.2.%zu" : "198.51.100.%zu",
	              i & 255);
	// An acl names its successor, which is defined after it, unless it ends a chain or the list.
	// With count 20, a0 to a15 form one chain and a16 to a19 the next.
	if (i + 1 < count && (i + 1) % kAclChain != 0)
		append(out, "acl a%zu { a%zu; %s; };\n", i, i + 1, address);
	else
		append(out, "acl a%zu { %s; };\n", i, address);
}

} // namespace

std::string config_text(Variant variant, std::size_t count) {
	std::string out;
	out.reserve(count * 72 + 512);
	std::string allow_query;
	if (variant == Variant::acls) {
		allow_query = "\tallow-query {";
		// Listing the chain heads is enough, as a head reaches the rest of its chain by nesting:
		// count 20 gives a0 and a16.
		for (std::size_t i = 0; i < count; i += kAclChain)
			append(allow_query, " a%zu;", i);
		allow_query += " };\n";
	}
	out += kHeader;
	out += allow_query;
	out += kHeaderEnd;
	switch (variant) {
	case Variant::master:
		for (std::size_t i = 0; i < count; i++)
			master_zone(out, i, "");
		break;
	case Variant::views: {
		// Rounded up so no zone is left over: 10 zones split 3, 3, 3, 1. With 5 zones the split is
		// 2, 2, 1, 0, so a view may be empty.
		std::size_t per_view = (count + kViews - 1) / kViews;
		for (std::size_t v = 0; v < kViews; v++) {
			append(out, "view \"v%zu\" {\n", v);
			for (std::size_t i = v * per_view; i < count && i < (v + 1) * per_view; i++)
				master_zone(out, i, "\t");
			out += "};\n";
		}
		break;
	}
	case Variant::slaves:
		for (std::size_t i = 0; i < count; i++) {
			if (i % 5 == 4)
				slave_zone(out, i);
			else
				master_zone(out, i, "");
		}
		break;
	case Variant::servers:
		for (std::size_t i = 0; i < count; i++)
			server_statement(out, i);
		break;
	case Variant::acls:
		for (std::size_t i = 0; i < count; i++)
			acl_statement(out, i, count);
		break;
	}
	return out;
}

Contexts::Contexts() {
	// The order matters: the log context is created from mem_, and the || skips it when that
	// failed.
	if (oru_mem_create(&mem_) != RESULT_SUCCESS ||
	    oru_log_create(mem_, &log_) != RESULT_SUCCESS) {
		std::fprintf(stderr, "cannot create the memory or log context\n");
		std::abort();
	}
	oru_log_setsink(log_, sink, this);
}

Contexts::~Contexts() {
	// Reverse order of creation, because the log was made from the memory context.
	oru_log_destroy(&log_);
	oru_mem_destroy(&mem_);
}

void Contexts::sink(void *arg, const oru_logrecord *record) {
	auto *self = static_cast<Contexts *>(arg);
	if (record->level == LEVEL_WARNING) {
		self->warnings++;
		return;
	}
	// The increment runs only for records at error level, and the old value 0 marks the one whose
	// text is kept.
	if (record->level <= LEVEL_ERROR && self->errors++ == 0)
		self->first_error = std::to_string(record->line) + ": " + record->text;
}

cfg_obj *parse(const std::string &text, Contexts &contexts) {
	cfg_obj *tree = nullptr;
	if (cfg_parse_buffer(text.data(), text.size(), "bench.conf", nullptr, contexts.log(),
	                     contexts.mem(), &tree) != RESULT_SUCCESS)
		return nullptr;
	return tree;
}

} // namespace tolm9bench
