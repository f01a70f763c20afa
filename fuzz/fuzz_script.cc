// Fuzz target: what scripts read from a tree. For any input that parses: its
// JSON form is one valid JSON document, and so is the value at a pointer
// taken from the input; its canonical print, parsed again, differs from it
// in nothing, and so does the tree from itself; compared with a fixed
// configuration, every difference has a statement and the values its kind
// says; and with one of the comparison's allocations failing (chosen from
// the input) the comparison fails cleanly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <oru/mem_internal.h>
#include <orucfg/cfg.h>
#include <orucfg/script.h>

#include "fuzz_support.h"

namespace {

constexpr std::string_view kBase = R"(
options { directory "/var/lib/morva"; recursion yes; allow-query { 10/8; any; };
	listen-on port 53 { 127.0.0.1; }; rate-limit { window 5; }; };
key "k" { algorithm hmac-sha256; secret "c2VjcmV0"; };
acl internal { 10/8; };
controls { inet 127.0.0.1 allow { localhost; } keys { "k"; }; };
zone "example.com" { type master; file "db.example"; };
view "v" { zone "a.example" { type master; file "a"; }; };
)";

void append(void *closure, const char *text, size_t length) {
	static_cast<std::string *>(closure)->append(text, length);
}

void check_change(void *, const cfg_change *c) {
	if (c->statement == nullptr) tolm9fuzz::fail("a difference without its statement");
	bool has_old = c->old_json != nullptr, has_new = c->new_json != nullptr;
	if ((c->kind == CFG_CHANGE_ADDED && (has_old || !has_new)) ||
	    (c->kind == CFG_CHANGE_REMOVED && (!has_old || has_new)) ||
	    (c->kind == CFG_CHANGE_CHANGED && (!has_old || !has_new)))
		tolm9fuzz::fail("a difference without the values its kind says", c->statement);
	for (const char *json : {c->old_json, c->new_json})
		if (json != nullptr && !nlohmann::json::accept(json))
			tolm9fuzz::fail("a difference's value is not JSON", json);
}

size_t differences(const cfg_obj *a, const cfg_obj *b, oru_mem *mctx) {
	size_t n = 0;
	if (cfg_diff(a, b, mctx, check_change, nullptr, &n) != RESULT_SUCCESS)
		tolm9fuzz::fail("a comparison failed");
	return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string_view text(reinterpret_cast<const char *>(data), size);
	const cfg_parseopts *opts = tolm9fuzz::sandbox_options();
	if (tolm9fuzz::escapes_sandbox(text)) return 0;

	tolm9fuzz::Context ctx;
	cfg_obj *tree = nullptr;
	if (cfg_parse_buffer(text.data(), text.size(), "fuzz.conf", opts, ctx.log(), ctx.mem(),
	                     &tree) != RESULT_SUCCESS)
		return 0;

	std::string json;
	if (cfg_print_json(tree, nullptr, 0, append, &json) != RESULT_SUCCESS ||
	    !nlohmann::json::accept(json))
		tolm9fuzz::fail("the JSON form is not JSON", json);
	// A pointer from the input's first line.
	std::string pointer(text.substr(0, text.find('\n')));
	std::string value;
	oru_result r = cfg_print_json(tree, pointer.c_str(), 0, append, &value);
	if (r == RESULT_SUCCESS && !nlohmann::json::accept(value))
		tolm9fuzz::fail("a value of the JSON form is not JSON", value);
	if (r != RESULT_SUCCESS && (r != RESULT_NOTFOUND || !value.empty()))
		tolm9fuzz::fail("a pointer that names nothing wrote something", value);

	std::string printed;
	cfg_print(tree, 0, append, &printed);
	cfg_obj *again = nullptr;
	tolm9fuzz::Context reparse;
	if (cfg_parse_buffer(printed.data(), printed.size(), "printed.conf", nullptr, reparse.log(),
	                     reparse.mem(), &again) != RESULT_SUCCESS)
		tolm9fuzz::fail("the print does not parse", printed);
	if (differences(tree, again, ctx.mem()) != 0)
		tolm9fuzz::fail("the print differs from the tree", printed);
	cfg_obj_destroy(&again);
	if (differences(tree, tree, ctx.mem()) != 0) tolm9fuzz::fail("a tree differs from itself");

	tolm9fuzz::Context base_ctx;
	cfg_obj *base = nullptr;
	if (cfg_parse_buffer(kBase.data(), kBase.size(), "base.conf", nullptr, base_ctx.log(),
	                     base_ctx.mem(), &base) != RESULT_SUCCESS)
		tolm9fuzz::fail("the fixed configuration does not parse");
	size_t before = oru_mem_allocations(ctx.mem());
	differences(base, tree, ctx.mem());
	differences(tree, base, ctx.mem());
	size_t allocations = oru_mem_allocations(ctx.mem()) - before;
	if (allocations > 0) {
		const uint64_t h = tolm9fuzz::input_hash(text);
		oru_mem_failafter(ctx.mem(), 1 + h % allocations, ((h >> 40) & 1) != 0 ? 1 : 0);
		size_t n = 0;
		r = cfg_diff(base, tree, ctx.mem(), nullptr, nullptr, &n);
		oru_mem_failafter(ctx.mem(), 0, 0);
		if (r != RESULT_SUCCESS && r != RESULT_NOMEMORY)
			tolm9fuzz::fail("a comparison out of memory gave another failure");
	}
	cfg_obj_destroy(&base);
	cfg_obj_destroy(&tree);
	return 0;
}
