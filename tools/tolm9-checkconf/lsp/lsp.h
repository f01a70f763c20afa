// The language server of tolm9-checkconf (--lsp): what its parts share.
//
// The server reads the texts of the documents an editor has open, and finds
// its way in them with a tolerant token walk over the grammar tables (for
// completion, hover, definitions, references and the outline); diagnostics
// come from the command's own pipeline (pipeline.h), run on the main
// configuration with the unsaved texts in place of the files on disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orucfg {
struct cfg_block;
struct cfg_clause;
struct cfg_type;
} // namespace orucfg

namespace checkconf::lsp {

// Runs the server on standard input and output; the process's exit status.
int run_server();

// ---- positions --------------------------------------------------------

// A position as the protocol counts it: 0-based line, UTF-16 code units.
struct lsp_position {
	uint32_t line = 0;
	uint32_t character = 0;
	bool operator==(const lsp_position &) const = default;
};

// Byte offsets of a text's lines, and conversions between byte offsets and
// protocol positions. Bytes that are not UTF-8 count as one unit each.
class line_index {
      public:
	explicit line_index(std::string_view text);
	lsp_position position(size_t offset) const;
	// The same, found without a search when 'offset' is on line 'near' (0-
	// based): where messages point, whose lines are known.
	lsp_position position(size_t offset, size_t near) const;
	// A character past its line's end is the line's end, before "\n" or
	// "\r\n".
	size_t offset(lsp_position p) const;
	// The byte offset where a 1-based line and byte column start (clamped).
	size_t offset_of_column(uint32_t line, uint32_t column) const;
	size_t line_count() const { return starts_.size(); }
	// The line's bytes without its line end.
	std::string_view line_text(uint32_t line) const;

      private:
	std::string_view text_;
	std::vector<size_t> starts_;
};

// Where the token that starts at 'offset' ends, by the language's rules: a
// quoted string to its closing quote, a brace or semicolon its one byte, a
// word to the first byte that cannot be part of it; at white space, where
// no token starts, the offset itself.
size_t token_end(std::string_view text, size_t offset);

// ---- tokens -----------------------------------------------------------

enum token_kind : uint8_t { TOK_WORD, TOK_STRING, TOK_LBRACE, TOK_RBRACE, TOK_SEMI, TOK_BANG };

struct text_token {
	token_kind kind;
	uint32_t begin; // byte offsets of the whole token (a string with its quotes)
	uint32_t end;
	std::string_view text; // a word, or the inside of a string
	bool is_value() const { return kind == TOK_WORD || kind == TOK_STRING; }
};

// Never fails: an unterminated string or comment runs to the end.
std::vector<text_token> tokenize(std::string_view text);

// ---- the walk ---------------------------------------------------------

enum name_kind : uint8_t { NAME_ACL, NAME_KEY, NAME_MASTERS, NAME_VIEW };
const char *name_kind_word(name_kind kind);

// What may stand at a place in the text.
enum expected_kind : uint8_t {
	EXPECT_NOTHING,
	EXPECT_STATEMENT,   // a clause of 'block' (a statement start)
	EXPECT_FIRST_VALUE, // the first word of the value of 'clause'
	EXPECT_VALUE,       // a later word of the value of 'clause'
	EXPECT_AML_ELEMENT, // an address-match element: acl names, any, none, ...
	EXPECT_MASTERS_ELEMENT,
	EXPECT_NAME_REF, // a name of kind 'kind'
};
struct expectation {
	expected_kind what = EXPECT_NOTHING;
	name_kind kind = NAME_ACL;
	const orucfg::cfg_block *block = nullptr;
	const orucfg::cfg_clause *clause = nullptr;
};

// A name defined or used.
struct name_use {
	name_kind kind;
	bool definition;
	uint32_t token; // index into the tokens
};

// A statement for the outline.
struct outline_symbol {
	std::string name;
	std::string detail;
	int kind; // the protocol's SymbolKind
	uint32_t first_token, name_token, last_token;
	std::vector<outline_symbol> children;
};

struct text_walk {
	std::vector<text_token> tokens;
	// What may stand at each token, and in the space after it.
	std::vector<expectation> at, after;
	// The clause row that each clause-name token names (null for others).
	std::vector<const orucfg::cfg_clause *> clause_of;
	std::vector<const orucfg::cfg_block *> block_of; // the block of that clause
	std::vector<name_use> occurrences;
	std::vector<outline_symbol> symbols;
	std::vector<uint32_t> includes; // tokens of include paths
};

text_walk walk_text(std::string_view text);

// What may stand at byte offset 'offset'; 'prefix' becomes the part of the
// word before the offset that is being typed.
expectation expect_at(const text_walk &w, std::string_view text, size_t offset,
                      std::string_view &prefix);
// True when the offset stands in a comment.
bool in_comment(const text_walk &w, std::string_view text, size_t offset);
// The token under the offset (also when the offset is just past its end), or -1.
int token_at(const text_walk &w, size_t offset);

// ---- the grammar, for people ------------------------------------------

// The shape of a clause's value in the notation of the language's manual.
std::string clause_shape(const orucfg::cfg_clause &clause);
// The blocks that take a clause of this name ("options, view, zone").
std::string blocks_taking(std::string_view name);
// The words a value may be (yes/no, the words of a keyword choice, the zone
// types), at the first word of a clause's value.
std::vector<std::string> value_words(const orucfg::cfg_clause &clause);
// The clause names a block takes, in the order of its table.
std::vector<std::string> clause_names(const orucfg::cfg_block *block);
const orucfg::cfg_block *top_block();

} // namespace checkconf::lsp
