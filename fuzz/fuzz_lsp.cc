// Fuzz target: the language server's reading of a text that an editor holds,
// whatever it is. The tolerant token walk, what may stand at every place,
// the token under every place, and the conversions between byte offsets and
// the protocol's positions: tokens lie in the text in order, every index the
// walk gives points at one of its tokens, and a position converted back
// gives the offset it came from. And the same bytes as the body of a
// message: the nesting limit's scan, which refuses a message before it is
// parsed, says of every valid JSON document what its depth is. The text
// with its secrets hidden, as a hover shows its lines, holds none of them.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checkconf.h"
#include "fuzz_support.h"
#include "grammar.h"
#include "lsp.h"
#include "lsp_rpc.h"

using namespace checkconf::lsp;

namespace {

// How deeply a parsed value nests arrays and objects (a scalar 0), without
// recursion.
size_t depth_of(const nlohmann::json &value) {
	size_t deepest = 0;
	std::vector<std::pair<const nlohmann::json *, size_t>> pending{{&value, 0}};
	while (!pending.empty()) {
		auto [v, depth] = pending.back();
		pending.pop_back();
		if (!v->is_structured()) continue;
		deepest = std::max(deepest, depth + 1);
		for (const nlohmann::json &member : *v)
			pending.emplace_back(&member, depth + 1);
	}
	return deepest;
}

void check_depth_limit(std::string_view body) {
	// The parser ends the input at a NUL byte (the server's scan looks past
	// it, refusing more, never less).
	body = body.substr(0, body.find('\0'));
	nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
	if (parsed.is_discarded()) {
		(void)json_depth_within(body, JSON_DEPTH_MAX);
		return;
	}
	size_t depth = depth_of(parsed);
	for (size_t limit : {size_t{0}, size_t{1}, size_t{2}, size_t{4}, JSON_DEPTH_MAX})
		if (json_depth_within(body, limit) != (depth <= limit))
			tolm9fuzz::fail("the nesting scan disagrees with the parse",
			                body.substr(0, 64));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string_view text(reinterpret_cast<const char *>(data), size);
	check_depth_limit(text);
	text_walk w = walk_text(text);
	size_t n = w.tokens.size();
	if (w.at.size() != n || w.after.size() != n || w.clause_of.size() != n)
		tolm9fuzz::fail("the walk's tables do not match its tokens");
	uint32_t previous_end = 0;
	for (size_t k = 0; k < n; k++) {
		const text_token &t = w.tokens[k];
		if (t.begin < previous_end || t.end <= t.begin || t.end > size)
			tolm9fuzz::fail("a token out of place", text.substr(t.begin, 16));
		previous_end = t.end;
		if (w.clause_of[k] != nullptr && clause_shape(*w.clause_of[k]).empty())
			tolm9fuzz::fail("a clause without a shape");
	}
	for (const name_use &o : w.occurrences)
		if (o.token >= n || !w.tokens[o.token].is_value())
			tolm9fuzz::fail("a name that is no word");
	for (uint32_t include : w.includes)
		if (include >= n) tolm9fuzz::fail("an include path past the tokens");

	// The lines a hover shows are the text with its secrets hidden: none of
	// the words and strings no message may show is left in them.
	constexpr std::string_view kMarker = "Qz9SecretTextQz";
	size_t marked = 0;
	std::string shown = tolm9fuzz::mark_secret_statements(text, kMarker, &marked);
	if (marked != 0 && text.find(kMarker) == std::string_view::npos) {
		checkconf::hide_secrets(shown);
		if (shown.find(kMarker) != std::string::npos)
			tolm9fuzz::fail("a shown line holds the text of a secret", shown);
	}

	line_index lines(text);
	// Every place of a short text, a sample of a long one (each conversion
	// walks its line).
	size_t step = size <= 64 ? 1 : size / 64;
	for (size_t offset = 0; offset <= size; offset += step) {
		std::string_view prefix;
		expectation e = expect_at(w, text, offset, prefix);
		if (e.what == EXPECT_STATEMENT && e.block == nullptr)
			tolm9fuzz::fail("a statement expected in no block");
		if (e.what == EXPECT_FIRST_VALUE && e.clause != nullptr)
			(void)value_words(*e.clause);
		if (prefix.size() > offset)
			tolm9fuzz::fail("a prefix longer than the text before it");
		(void)in_comment(w, text, offset);
		int k = token_at(w, offset);
		if (k >= static_cast<int>(n)) tolm9fuzz::fail("token_at past the tokens");
		size_t end = token_end(text, offset);
		if (end < offset && offset <= size)
			tolm9fuzz::fail("a token that ends before it starts");
		lsp_position p = lines.position(offset);
		size_t back = lines.offset(p);
		// Inside a UTF-8 sequence the position is that of the next character.
		if (back < offset || back > size || lines.position(back) != p)
			tolm9fuzz::fail("a position that does not convert back");
	}
	return 0;
}
