// Definitions, references and the outline.
#include <algorithm>

#include <oru/ascii.h>

#include "server.h"

namespace checkconf::lsp {
namespace {

json symbols_json(const source_text &s, const std::vector<outline_symbol> &symbols) {
	const text_walk &w = *s.walked;
	json out = json::array();
	for (const outline_symbol &sym : symbols) {
		const text_token &first = w.tokens[sym.first_token];
		const text_token &last = w.tokens[sym.last_token];
		const text_token &name = w.tokens[sym.name_token];
		// The protocol does not allow an empty symbol name, so a symbol without one is shown as a
		// pair of quotes.
		json item = {{"name", sym.name.empty() ? std::string("\"\"") : sym.name},
		             {"kind", sym.kind},
		             {"range", s.range_of(first.begin, std::max(first.end, last.end))},
		             {"selectionRange", s.token_range(name)}};
		if (!sym.detail.empty()) item["detail"] = sym.detail;
		if (!sym.children.empty()) item["children"] = symbols_json(s, sym.children);
		out.push_back(std::move(item));
	}
	return out;
}

} // namespace

// Callers test has_occurrence, which stays false when there is no source, no token at the
// position, or a token that is not a recorded use of a name.
server::request_target server::target_at(const document_position &at) {
	request_target t;
	t.source = source_of(at.document.path);
	if (!t.source) return t;
	size_t offset = t.source->lines->offset(at.position);
	const text_walk &w = t.source->walk_of();
	t.token = token_at(w, offset);
	if (t.token >= 0) {
		for (const name_use &o : w.occurrences)
			if (o.token == static_cast<uint32_t>(t.token)) {
				t.has_occurrence = true;
				t.occurrence = o;
			}
	}
	return t;
}

// Collects the uses of one name over every file in the scope of 'path'. The kind must match as
// well as the text, so equal names of different kinds stay apart. A file with no source is
// skipped.
std::vector<server::found_use> server::occurrences(const std::string &path, name_kind kind,
                                                   std::string_view name, bool definitions_only) {
	std::vector<found_use> out;
	for (const std::string &p : scope_of(path)) {
		std::shared_ptr<source_text> s = source_of(p);
		if (!s) continue;
		const text_walk &w = s->walk_of();
		for (const name_use &o : w.occurrences) {
			if (o.kind != kind || (definitions_only && !o.definition)) continue;
			if (!oru_ascii_same_view(w.tokens[o.token].text, name)) continue;
			// The source is kept with the use because the use holds only a token index, which
			// means nothing without that source's walk.
			out.push_back(found_use{s, o});
		}
	}
	return out;
}

json server::location(const found_use &f) const {
	const text_token &t = f.source->walk_of().tokens[f.occurrence.token];
	return json{{"uri", uri_of(f.source->path)}, {"range", f.source->token_range(t)}};
}

json server::definition(const document_position &at) {
	request_target t = target_at(at);
	json out = json::array();
	if (!t.has_occurrence) return out;
	const std::string &path = at.document.path;
	// 'tok' refers into the walk owned by t.source, so 't' has to live until the search is done.
	const text_token &tok = t.source->walk_of().tokens[static_cast<size_t>(t.token)];
	for (const found_use &f : occurrences(path, t.occurrence.kind, tok.text, true))
		out.push_back(location(f));
	return out;
}

// Works like definition but takes every use, then drops the defining ones when the client asked
// for no declarations.
json server::references(const reference_params &params) {
	request_target t = target_at(params.at);
	json out = json::array();
	if (!t.has_occurrence) return out;
	bool declarations = params.include_declaration;
	const std::string &path = params.at.document.path;
	const text_token &tok = t.source->walk_of().tokens[static_cast<size_t>(t.token)];
	for (const found_use &f : occurrences(path, t.occurrence.kind, tok.text, false))
		if (declarations || !f.occurrence.definition) out.push_back(location(f));
	return out;
}

json server::document_symbols(const text_document_id &document) {
	std::shared_ptr<source_text> s = source_of(document.path);
	if (!s) return json::array();
	const text_walk &w = s->walk_of();
	return symbols_json(*s, w.symbols);
}

} // namespace checkconf::lsp
