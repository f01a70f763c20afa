// Fuzz target: parse, check, print. Whatever parsed (also the tree of what
// parsed after errors the parser recovered from) is checked, also with
// one of the check's allocations failing (chosen from the input); its print
// must parse again (also with secrets hidden) and print the same text. No
// message shows a secret, however it is written: the text is checked again
// with a marker planted in every word and string no message may show; nor
// does a print with secrets hidden, as text or JSON.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <oru/mem_internal.h>
#include <orucfg/cfg.h>
#include <orucfg/script.h>
#include <tolm9/check.h>

#include "fuzz_support.h"

namespace {

// The tree printed as text (flags as for cfg_print).
std::string print_tree(const cfg_obj *tree, unsigned int flags) {
	std::string out;
	cfg_print(
	    tree, flags,
	    [](void *closure, const char *text, size_t length) {
		    static_cast<std::string *>(closure)->append(text, length);
	    },
	    &out);
	return out;
}

// Parses 'text' in a fresh context; aborts when it does not parse.
std::string reparse_and_print(const std::string &text, const char *what) {
	tolm9fuzz::Context ctx;
	cfg_obj *tree = nullptr;
	oru_result r = cfg_parse_buffer(text.data(), text.size(), "printed.conf",
	                                tolm9fuzz::sandbox_options(), ctx.log(), ctx.mem(), &tree);
	if (r != RESULT_SUCCESS || tree == nullptr) {
		std::string detail = text;
		for (const tolm9fuzz::Message &m : ctx.messages)
			detail += "\n" + m.file + ":" + std::to_string(m.line) + ": " + m.text;
		tolm9fuzz::fail(what, detail);
	}
	std::string again = print_tree(tree, 0);
	cfg_obj_destroy(&tree);
	return again;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string_view text(reinterpret_cast<const char *>(data), size);
	const cfg_parseopts *opts = tolm9fuzz::sandbox_options();
	if (tolm9fuzz::escapes_sandbox(text)) return 0;

	tolm9fuzz::Context ctx;
	cfg_obj *tree = nullptr;
	// What parsed after errors recovered inside statements is checked and
	// printed too: its print is a configuration without those errors.
	cfg_parseopts partial = *opts;
	partial.flags |= CFG_PARSE_PARTIAL;
	oru_result parsed = cfg_parse_buffer(text.data(), text.size(), "fuzz.conf", &partial,
	                                     ctx.log(), ctx.mem(), &tree);
	if (parsed == RESULT_SUCCESS && tree == nullptr) tolm9fuzz::fail("success without a tree");
	if (tree == nullptr) return 0;

	const size_t after_parse = oru_mem_allocations(ctx.mem());
	(void)tolm9_check_morvaconf(tree, ctx.log(), ctx.mem());
	for (const tolm9fuzz::Message &m : ctx.messages)
		if (m.text.empty()) tolm9fuzz::fail("an empty message");
	const size_t in_check = oru_mem_allocations(ctx.mem()) - after_parse;
	if (in_check > 0) {
		// No crash and no leak; some failures the check may pass over (a
		// masters expansion that cannot grow its stack just stops).
		const uint64_t h = tolm9fuzz::input_hash(text);
		tolm9fuzz::Context failing;
		oru_mem_failafter(failing.mem(), 1 + h % in_check, ((h >> 40) & 1) != 0 ? 1 : 0);
		(void)tolm9_check_morvaconf(tree, failing.log(), failing.mem());
	}

	// No message of the parse or the check shows the text of a secret: the
	// same run with a marker planted in every such word and string.
	constexpr std::string_view kMarker = "Qz9SecretTextQz";
	size_t marked = 0;
	std::string with_markers = tolm9fuzz::mark_secret_statements(text, kMarker, &marked);
	if (marked != 0 && text.find(kMarker) == std::string_view::npos) {
		tolm9fuzz::Context secret;
		cfg_obj *marked_tree = nullptr;
		(void)cfg_parse_buffer(with_markers.data(), with_markers.size(), "fuzz.conf",
		                       &partial, secret.log(), secret.mem(), &marked_tree);
		if (marked_tree != nullptr) {
			(void)tolm9_check_morvaconf(marked_tree, secret.log(), secret.mem());
			cfg_obj_destroy(&marked_tree);
		}
		for (const tolm9fuzz::Message &m : secret.messages)
			if (m.text.find(kMarker) != std::string::npos)
				tolm9fuzz::fail("a message shows the text of a secret", m.text);
	}

	// Printed with secrets hidden, as text and as JSON, the tree shows no
	// secret clause's value: the same parse with a marker planted in every
	// token of the key and dlz statements, of which only those values reach
	// the tree.
	size_t planted = 0;
	std::string with_planted =
	    tolm9fuzz::mark_secret_statements(text, kMarker, &planted, false);
	if (planted != 0 && text.find(kMarker) == std::string_view::npos) {
		tolm9fuzz::Context secret;
		cfg_obj *planted_tree = nullptr;
		(void)cfg_parse_buffer(with_planted.data(), with_planted.size(), "fuzz.conf",
		                       &partial, secret.log(), secret.mem(), &planted_tree);
		if (planted_tree != nullptr) {
			std::string shown = print_tree(planted_tree, CFG_PRINTER_XKEY);
			(void)cfg_print_json(
			    planted_tree, nullptr, CFG_PRINTER_XKEY,
			    [](void *closure, const char *t, size_t length) {
				    static_cast<std::string *>(closure)->append(t, length);
			    },
			    &shown);
			cfg_obj_destroy(&planted_tree);
			if (shown.find(kMarker) != std::string::npos)
				tolm9fuzz::fail("a print with secrets hidden shows one", shown);
		}
	}

	std::string printed = print_tree(tree, 0);
	std::string hidden = print_tree(tree, CFG_PRINTER_XKEY);
	cfg_obj_destroy(&tree);

	std::string again = reparse_and_print(printed, "the printed tree does not parse");
	if (again != printed)
		tolm9fuzz::fail("printing the reparsed tree gives another text",
		                printed + "\n----\n" + again);
	(void)reparse_and_print(hidden, "the tree printed with hidden secrets does not parse");
	return 0;
}
