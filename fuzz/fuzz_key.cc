// Fuzz target: the key check on a one-key configuration. The input is the
// algorithm text, a line feed, and the secret text (no line feed: no secret
// clause). The secret must never reach a message: the same key with every
// letter and digit of its secret rotated must give the same messages
// whenever it gives the same result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <orucfg/cfg.h>
#include <tolm9/check.h>

#include "fuzz_support.h"

namespace {

std::string quoted(std::string_view text) {
	std::string out = "\"";
	for (char c : text) {
		if (c == '"' || c == '\\') out.push_back('\\');
		out.push_back(c);
	}
	return out + "\"";
}

// Rotates letters and digits within their class; length, white space and
// padding stay where they were, so validity rarely changes.
std::string rotated(std::string_view secret) {
	std::string out(secret);
	for (char &c : out) {
		if (c >= 'a' && c <= 'z')
			c = static_cast<char>('a' + (c - 'a' + 7) % 26);
		else if (c >= 'A' && c <= 'Z')
			c = static_cast<char>('A' + (c - 'A' + 7) % 26);
		else if (c >= '0' && c <= '9')
			c = static_cast<char>('0' + (c - '0' + 3) % 10);
	}
	return out;
}

struct KeyRun {
	bool parsed = false;
	oru_result result = RESULT_SUCCESS;
	std::vector<tolm9fuzz::Message> messages; // of the check only
};

KeyRun check_one_key(std::string_view algorithm, const std::string *secret) {
	std::string text = "key \"fuzzkey\" {\n\talgorithm " + quoted(algorithm) + ";\n";
	if (secret != nullptr) text += "\tsecret " + quoted(*secret) + ";\n";
	text += "};\n";

	KeyRun run;
	tolm9fuzz::Context ctx;
	cfg_obj *tree = nullptr;
	if (cfg_parse_buffer(text.data(), text.size(), "key.conf", nullptr, ctx.log(), ctx.mem(),
	                     &tree) != RESULT_SUCCESS)
		return run;
	run.parsed = true;
	const cfg_obj *keys = nullptr;
	if (cfg_map_get(tree, "key", &keys) != RESULT_SUCCESS || cfg_list_first(keys) == nullptr)
		tolm9fuzz::fail("a parsed key statement is not in the tree");
	const cfg_obj *key = cfg_listelt_value(cfg_list_first(keys));
	size_t before = ctx.messages.size();
	run.result = tolm9_check_key(key, ctx.log());
	run.messages.assign(ctx.messages.begin() + static_cast<std::ptrdiff_t>(before),
	                    ctx.messages.end());
	cfg_obj_destroy(&tree);
	if (run.messages.size() > 1) tolm9fuzz::fail("the key check logged more than one message");
	return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string_view input(reinterpret_cast<const char *>(data), size);
	size_t nl = input.find('\n');
	std::string_view algorithm = input.substr(0, nl);
	if (nl == std::string_view::npos) {
		(void)check_one_key(algorithm, nullptr);
		return 0;
	}
	std::string secret(input.substr(nl + 1));
	KeyRun first = check_one_key(algorithm, &secret);
	if (!first.parsed) return 0;
	std::string other = rotated(secret);
	if (other == secret) return 0;
	KeyRun second = check_one_key(algorithm, &other);
	if (!second.parsed) tolm9fuzz::fail("a rotated secret does not parse");
	if (first.result == second.result && first.messages != second.messages)
		tolm9fuzz::fail("a message depends on the secret's text", secret);
	return 0;
}
