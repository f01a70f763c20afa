// Fuzz target: the key check on a one-key configuration, and the parser on
// that secret wherever a secret clause can wrongly stand. The input is the
// algorithm text, a line feed, and the secret text (no line feed: no secret
// clause). The secret must never reach a message: the same configuration
// with every letter and digit of its secret rotated must give the same
// messages (of the check, whenever it gives the same result; of the parser,
// always). The secret stands quoted and, when it holds nothing that ends a
// statement, unquoted too: in a key, after an algorithm without its ';' (the
// parser skips it), in a key inside options, and in a zone.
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
	std::vector<tolm9fuzz::Message> parse_messages;
	std::vector<tolm9fuzz::Message> check_messages;
};

// Where the secret clause stands; 'secret' is its value as written.
enum class Placement { key, algorithm_without_semicolon, key_in_options, zone };
constexpr Placement kPlacements[] = {Placement::key, Placement::algorithm_without_semicolon,
                                     Placement::key_in_options, Placement::zone};

std::string config_text(Placement where, std::string_view algorithm, const std::string *secret) {
	std::string alg = quoted(algorithm);
	switch (where) {
	case Placement::key:
		return "key \"fuzzkey\" {\n\talgorithm " + alg + ";\n" +
		       (secret != nullptr ? "\tsecret " + *secret + ";\n" : std::string()) + "};\n";
	case Placement::algorithm_without_semicolon:
		return "key \"fuzzkey\" {\n\talgorithm " + alg + "\n\tsecret " + *secret +
		       ";\n};\n";
	case Placement::key_in_options:
		return "options {\n\tkey \"fuzzkey\" { algorithm " + alg + "; secret " + *secret +
		       "; };\n};\n";
	case Placement::zone:
		return "zone \"fuzz.example\" {\n\ttype master;\n\tfile \"fuzz.db\";\n\tsecret " +
		       *secret + ";\n};\n";
	}
	return {};
}

KeyRun run_one(Placement where, std::string_view algorithm, const std::string *secret) {
	std::string text = config_text(where, algorithm, secret);
	KeyRun run;
	tolm9fuzz::Context ctx;
	cfg_obj *tree = nullptr;
	oru_result r = cfg_parse_buffer(text.data(), text.size(), "key.conf", nullptr, ctx.log(),
	                                ctx.mem(), &tree);
	run.parse_messages = ctx.messages;
	if (r != RESULT_SUCCESS) return run;
	run.parsed = true;
	if (where != Placement::key) tolm9fuzz::fail("a misplaced secret clause parsed", text);
	const cfg_obj *keys = nullptr;
	if (cfg_map_get(tree, "key", &keys) != RESULT_SUCCESS || cfg_list_first(keys) == nullptr)
		tolm9fuzz::fail("a parsed key statement is not in the tree");
	const cfg_obj *key = cfg_listelt_value(cfg_list_first(keys));
	size_t before = ctx.messages.size();
	run.result = tolm9_check_key(key, ctx.log());
	run.check_messages.assign(ctx.messages.begin() + static_cast<std::ptrdiff_t>(before),
	                          ctx.messages.end());
	cfg_obj_destroy(&tree);
	if (run.check_messages.size() > 1)
		tolm9fuzz::fail("the key check logged more than one message");
	return run;
}

// A secret written without quotes stays within its statement.
bool can_stand_unquoted(std::string_view secret) {
	return !secret.empty() &&
	       secret.find_first_of(std::string_view(";{}\"\0", 5)) == std::string_view::npos;
}

void compare(Placement where, std::string_view algorithm, const std::string &secret,
             const std::string &other, const std::string &shown) {
	KeyRun first = run_one(where, algorithm, &secret);
	KeyRun second = run_one(where, algorithm, &other);
	if (first.parsed != second.parsed)
		tolm9fuzz::fail("a rotated secret parses otherwise", shown);
	if (first.parse_messages != second.parse_messages)
		tolm9fuzz::fail("a parser message depends on the secret's text", shown);
	if (first.result == second.result && first.check_messages != second.check_messages)
		tolm9fuzz::fail("a message depends on the secret's text", shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string_view input(reinterpret_cast<const char *>(data), size);
	size_t nl = input.find('\n');
	std::string_view algorithm = input.substr(0, nl);
	if (nl == std::string_view::npos) {
		(void)run_one(Placement::key, algorithm, nullptr);
		return 0;
	}
	std::string secret(input.substr(nl + 1));
	std::string other = rotated(secret);
	if (other == secret) return 0;
	for (Placement where : kPlacements) {
		compare(where, algorithm, quoted(secret), quoted(other), secret);
		if (can_stand_unquoted(secret)) compare(where, algorithm, secret, other, secret);
	}
	return 0;
}
