// Completion: the clauses, words and names that may stand at the cursor.
#include <cstring>
#include <unordered_set>

#include <dns/acl_builtin.h>

#include "grammar.h"
#include "server.h"

namespace checkconf::lsp {

// Collects each name of one kind that the files in the document's scope define, once, main
// configuration first and then in text order. A file that belongs to no configuration sees only
// its own names.
std::vector<std::string> server::names_of(const std::string &path, name_kind kind) {
	std::vector<std::string> out;
	std::unordered_set<std::string_view> seen; // views of the texts held below
	std::vector<std::shared_ptr<source_text>> held;
	for (const std::string &p : scope_of(path)) {
		std::shared_ptr<source_text> s = source_of(p);
		if (!s) continue;
		const text_walk &w = s->walk_of();
		for (const name_use &o : w.occurrences) {
			// Uses are recorded beside definitions; skipping them keeps a half-typed or undefined
			// reference from being offered back.
			if (o.kind != kind || !o.definition) continue;
			if (seen.insert(w.tokens[o.token].text).second)
				out.emplace_back(w.tokens[o.token].text);
		}
		// Reading a later file may empty the disk cache and drop its reference to this text, so
		// holding it here keeps the views in the set valid.
		held.push_back(std::move(s));
	}
	return out;
}

// The protocol's completion item kinds.
constexpr int ITEM_VALUE = 12, ITEM_KEYWORD = 14, ITEM_REFERENCE = 18;

json server::completion(const document_position &at) {
	const std::string &path = at.document.path;
	std::shared_ptr<source_text> s = source_of(path);
	json items = json::array();
	if (!s) return items;
	size_t offset = s->lines->offset(at.position);
	if (in_comment(s->walk_of(), s->text, offset))
		return json{{"isIncomplete", false}, {"items", items}};
	std::string_view prefix;
	expectation e = expect_at(s->walk_of(), s->text, offset, prefix);
	auto add = [&items](const std::string &label, int kind, const std::string &detail) {
		json item = {{"label", label}, {"kind", kind}};
		if (!detail.empty()) item["detail"] = detail;
		items.push_back(std::move(item));
	};
	auto add_names = [&](name_kind kind) {
		for (const std::string &n : names_of(path, kind))
			add(n, ITEM_REFERENCE, name_kind_word(kind));
	};
	switch (e.what) {
	case EXPECT_STATEMENT:
		for (const std::string &name : clause_names(e.block)) {
			int row = orucfg::block_find(e.block, name.data(), name.size());
			// A negative row means the name was not found; the empty detail is then left out of
			// the item.
			add(name, ITEM_KEYWORD,
			    row >= 0 ? clause_shape(e.block->rows[static_cast<size_t>(row)]) : "");
		}
		add("include", ITEM_KEYWORD, "include <string>;");
		break;
	case EXPECT_FIRST_VALUE:
		if (e.clause == nullptr) break;
		if (std::strcmp(e.clause->name, "attach-cache") == 0) add_names(NAME_VIEW);
		if (e.clause->type->kind == orucfg::TK_SERVERKEY) add_names(NAME_KEY);
		for (const std::string &w : value_words(*e.clause))
			add(w, ITEM_VALUE, "");
		break;
	case EXPECT_AML_ELEMENT:
		add_names(NAME_ACL);
		// Built-in lists have no definition in any text, so the walk cannot find them and they
		// come from their table.
		for (const dns_acl_builtin &b : dns_acl_builtins)
			add(b.name, ITEM_KEYWORD, "");
		add("key", ITEM_KEYWORD, "");
		break;
	case EXPECT_MASTERS_ELEMENT:
		add_names(NAME_MASTERS);
		break;
	case EXPECT_NAME_REF:
		add_names(e.kind);
		break;
	// Later words of a value end here too, with an empty list.
	default:
		break;
	}
	// A complete list lets the client narrow it as the user types without asking again.
	json list = {{"isIncomplete", false}};
	list["items"] = std::move(items);
	return list;
}

} // namespace checkconf::lsp
