// Fuzz target: the parser alone. Any input must parse or fail with at least
// one error that names the file and a line, and leave nothing allocated;
// parsed again with one of its allocations failing (chosen from the input),
// it must fail cleanly too. And no message may show the text that follows a
// `secret` word up to the end of its statement: parsed with a marker in
// every such word and string, no message holds the marker.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <oru/mem_internal.h>
#include <orucfg/cfg.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string_view text(reinterpret_cast<const char *>(data), size);
	const cfg_parseopts *opts = tolm9fuzz::sandbox_options();
	if (tolm9fuzz::escapes_sandbox(text)) return 0;

	tolm9fuzz::Context ctx;
	cfg_obj *tree = nullptr;
	oru_result r = cfg_parse_buffer(text.data(), text.size(), "fuzz.conf", opts, ctx.log(),
	                                ctx.mem(), &tree);
	if (r == RESULT_SUCCESS) {
		if (tree == nullptr) tolm9fuzz::fail("success without a tree");
		cfg_obj_destroy(&tree);
	} else {
		if (tree != nullptr) tolm9fuzz::fail("a failed parse left a tree");
		bool located_error = false;
		for (const tolm9fuzz::Message &m : ctx.messages)
			if (m.level == LEVEL_ERROR && !m.file.empty() && m.line > 0)
				located_error = true;
		if (!located_error)
			tolm9fuzz::fail("a failed parse without an error naming its line");
	}

	constexpr std::string_view kMarker = "Qz9SecretTextQz";
	size_t marked = 0;
	std::string with_markers = tolm9fuzz::mark_secret_statements(text, kMarker, &marked);
	if (marked != 0 && text.find(kMarker) == std::string_view::npos) {
		tolm9fuzz::Context secret;
		r = cfg_parse_buffer(with_markers.data(), with_markers.size(), "fuzz.conf", opts,
		                     secret.log(), secret.mem(), &tree);
		if (r == RESULT_SUCCESS) cfg_obj_destroy(&tree);
		for (const tolm9fuzz::Message &m : secret.messages)
			if (m.text.find(kMarker) != std::string::npos)
				tolm9fuzz::fail("a message shows the text of a secret statement",
				                m.text);
	}

	const size_t allocations = oru_mem_allocations(ctx.mem());
	if (allocations == 0) return 0;
	const uint64_t h = tolm9fuzz::input_hash(text);
	const bool sticky = ((h >> 40) & 1) != 0;
	tolm9fuzz::Context failing;
	oru_mem_failafter(failing.mem(), 1 + h % allocations, sticky ? 1 : 0);
	r = cfg_parse_buffer(text.data(), text.size(), "fuzz.conf", opts, failing.log(),
	                     failing.mem(), &tree);
	if (r == RESULT_SUCCESS) {
		if (sticky) tolm9fuzz::fail("a parse succeeded although its allocations failed");
		cfg_obj_destroy(&tree);
	} else if (tree != nullptr) {
		tolm9fuzz::fail("a failed parse left a tree");
	}
	return 0;
}
