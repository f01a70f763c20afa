// Hover: the shape of a clause, or the definition of a name.
#include "../checkconf.h"
#include "grammar.h"
#include "server.h"

namespace checkconf::lsp {

json server::hover(const document_position &at) {
	request_target t = target_at(at);
	if (!t.source || t.token < 0) return nullptr;
	const text_walk &w = t.source->walk_of();
	const text_token &tok = w.tokens[static_cast<size_t>(t.token)];
	std::string text;
	if (const orucfg::cfg_clause *c = w.clause_of[static_cast<size_t>(t.token)]) {
		text = "```\n" + clause_shape(*c) + "\n```\n\nTaken by: " + blocks_taking(c->name) +
		       ".";
		if (c->flags & orucfg::C_OBSOLETE)
			text += " Obsolete: it parses and has no effect.";
	} else if (t.has_occurrence) {
		const std::string &path = at.document.path;
		std::vector<found_use> defs = occurrences(path, t.occurrence.kind, tok.text, true);
		if (defs.empty()) {
			text = std::string(name_kind_word(t.occurrence.kind)) + " '" +
			       std::string(tok.text) + "' is not defined";
		} else {
			const found_use &f = defs.front();
			const text_walk &dw = f.source->walk_of();
			// The definition starts at its statement's keyword, the token before the
			// name.
			uint32_t first = f.occurrence.token > 0 ? f.occurrence.token - 1 : 0;
			lsp_position at = f.source->lines->position(dw.tokens[first].begin);
			// A key written on one line shows its secret there: hidden, as
			// under the command's messages.
			std::string shown = f.source->text;
			hide_secrets(shown);
			std::string line(line_index(shown).line_text(at.line));
			text = "```\n" + line + "\n```\n\n" + name_kind_word(t.occurrence.kind) +
			       " defined in " + f.source->path + ":" + std::to_string(at.line + 1);
		}
	} else {
		return nullptr;
	}
	return json{{"contents", json{{"kind", "markdown"}, {"value", text}}},
	            {"range", t.source->token_range(tok)}};
}

} // namespace checkconf::lsp
