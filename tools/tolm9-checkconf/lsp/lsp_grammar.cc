// The grammar tables told to people: the shape of a clause's value, the
// blocks that take it, the words its value may be, the clauses of a block.
#include <cstring>

#include "grammar.h"
#include "lsp.h"

namespace checkconf::lsp {
namespace {

using namespace orucfg;

// One word stands bare, while two or more are joined as "( a | b )".
std::string words_choice(std::span<const char *const> words) {
	if (words.size() == 1) return words[0];
	std::string out = "( ";
	for (size_t i = 0; i < words.size(); i++) {
		if (i > 0) out += " | ";
		out += words[i];
	}
	return out + " )";
}

std::string sockaddr_shape(uint16_t flags) {
	std::string address;
	if ((flags & SA_V4) && (flags & SA_V6))
		address = "<ipaddr>";
	else if (flags & SA_V4)
		address = "<ipv4>";
	else
		address = "<ipv6>";
	// The order of these steps shows in the text: the wildcard is grouped with the address first,
	// so the optional keyword lands outside the parentheses. SA_V4 with SA_WILDCARD, SA_ADDRESS_KW
	// and SA_PORT gives "[ address ] ( <ipv4> | * ) [ port <port> ]".
	if (flags & SA_WILDCARD) address = "( " + address + " | * )";
	if (flags & SA_ADDRESS_KW) address = "[ address ] " + address;
	if (flags & SA_PORT)
		address +=
		    (flags & SA_PORT_WILDCARD) ? " [ port ( <port> | * ) ]" : " [ port <port> ]";
	return address;
}

// Declared ahead because block_shape and shape call each other.
std::string shape(const cfg_type *t, unsigned depth);

std::string block_shape(const cfg_block *b, unsigned depth) {
	// A block that is the clause's own value comes in at depth 0 and one directly inside it at
	// depth 1, so both are spelled out; a block inside that one arrives at depth 2 and is cut
	// short.
	if (depth > 1) return "{ ... }";
	std::string out = "{ ";
	size_t shown = 0;
	for (const cfg_clause &row : b->rows) {
		// A block with a nonzero 'where' shows just the rows sharing a flag with it; skipped rows
		// do not use up the six places.
		if (b->where != 0 && (row.flags & b->where) == 0) continue;
		// The seventh matching row only adds the dots, so a block of exactly six rows shows none.
		if (shown++ == 6) {
			out += "... ";
			break;
		}
		std::string value = shape(row.type, depth + 1);
		out += row.name;
		if (!value.empty()) out += " " + value;
		out += "; ";
	}
	return out + "}";
}

std::string shape(const cfg_type *t, unsigned depth) {
	// Each nested type adds to the depth, which ends the recursion even for a type that contains
	// itself.
	if (t == nullptr || depth > 6) return "...";
	switch (t->kind) {
	case TK_STRING:
		return "<string>";
	case TK_UINT32:
		return "<integer>";
	case TK_BOOLEAN:
		return "<boolean>";
	case TK_SIZE:
		return "<size>";
	case TK_ENUM:
	case TK_KEYWORDS:
		return words_choice(t->words);
	case TK_SOCKADDR:
		return sockaddr_shape(t->flags);
	case TK_NETPREFIX:
		return "<prefix>";
	case TK_AML:
		return "{ <address_match_element>; ... }";
	case TK_LIST:
		return "{ " + shape(t->elem, depth + 1) + "; ... }";
	case TK_TUPLE: {
		std::string out;
		for (const cfg_field &f : t->fields) {
			std::string value = shape(f.type, depth + 1);
			std::string part;
			// With the word w and an integer value, F_KW gives "w <integer>" and F_OPT_KW gives "[
			// w <integer> ]".
			switch (f.mode) {
			case F_POS:
				part = value;
				break;
			case F_OPT_POS:
				part = "[ " + value + " ]";
				break;
			case F_KW:
				part = std::string(f.word()) + " " + value;
				break;
			case F_OPT_KW:
				part = "[ " + std::string(f.word()) + " " + value + " ]";
				break;
			}
			if (!out.empty()) out += " ";
			out += part;
		}
		return out;
	}
	case TK_MAP:
		return block_shape(t->block, depth);
	case TK_NAMEDMAP:
		return shape(t->elem, depth + 1) + " " + block_shape(t->block, depth);
	case TK_UNION: {
		std::string out = "( ";
		for (size_t i = 0; i < t->alts.size(); i++) {
			if (i > 0) out += " | ";
			out += shape(t->alts[i], depth + 1);
		}
		return out + " )";
	}
	// The empty result tells clause_shape and block_shape to put the semicolon right after the
	// name, without a space.
	case TK_VOID:
		return "";
	case TK_OPTIONAL:
		return "[ " + shape(t->elem, depth + 1) + " ]";
	case TK_KWVALUE:
		return std::string(t->keyword) + " " + shape(t->elem, depth + 1);
	case TK_UPDATERULE:
		return "( grant | deny ) <string> <string> [ <string> ] <string> ...";
	case TK_SERVERKEY:
		return "( <string> | { <string>; } )";
	}
	return "...";
}

} // namespace

std::string clause_shape(const cfg_clause &clause) {
	std::string value = shape(clause.type, 0);
	std::string out = clause.name;
	if (!value.empty()) out += " " + value;
	return out + ";";
}

std::string blocks_taking(std::string_view name) {
	std::string out;
	for (const cfg_block *b : all_blocks()) {
		// The length goes along with the pointer because a string_view need not end in a NUL.
		if (block_find(b, name.data(), name.size()) < 0) continue;
		if (!out.empty()) out += ", ";
		out += b->name;
	}
	return out;
}

std::vector<std::string> value_words(const cfg_clause &clause) {
	std::vector<std::string> out;
	// This clause is typed as a plain string, for which the walk below would find no words, so its
	// choices come from a table of their own.
	if (std::strcmp(clause.name, "type") == 0 && clause.type->kind == TK_STRING &&
	    (clause.flags & W_Z) != 0) {
		for (const char *z : zone_type_words)
			out.emplace_back(z);
		return out;
	}
	// A lambda declared with auto cannot name itself in its body, so it is handed itself as
	// 'self'. The depth limit stops types that nest in themselves.
	auto add = [&out](const cfg_type *t, auto &self, unsigned depth) -> void {
		if (t == nullptr || depth > 4) return;
		switch (t->kind) {
		case TK_BOOLEAN:
			out.emplace_back("yes");
			out.emplace_back("no");
			break;
		case TK_ENUM:
		case TK_KEYWORDS:
			for (const char *w : t->words)
				out.emplace_back(w);
			break;
		case TK_UNION:
			for (const cfg_type *alt : t->alts)
				self(alt, self, depth + 1);
			break;
		case TK_SIZE:
			out.emplace_back("unlimited");
			out.emplace_back("default");
			break;
		case TK_OPTIONAL:
			self(t->elem, self, depth + 1);
			break;
		// Just the keyword is offered, since the inner value can come only after it.
		case TK_KWVALUE:
			out.emplace_back(t->keyword);
			break;
		case TK_TUPLE:
			// Later fields are left out because completion asks for these words where the clause's
			// first value stands.
			if (!t->fields.empty()) {
				const cfg_field &f = t->fields[0];
				if (f.mode == F_POS)
					self(f.type, self, depth + 1);
				else if (f.mode == F_KW)
					out.emplace_back(f.word());
			}
			break;
		default:
			break;
		}
	};
	add(clause.type, add, 0);
	return out;
}

std::vector<std::string> clause_names(const cfg_block *block) {
	std::vector<std::string> out;
	block_each_name(block, [&out](const char *name) {
		// Names keep the order of their first appearance; this return skips one repeated name and
		// not the rest of the walk.
		for (const std::string &seen : out)
			if (seen == name) return;
		out.emplace_back(name);
	});
	return out;
}

} // namespace checkconf::lsp
