// Messages people can act on: the closest allowed names for a typo, where a
// misplaced clause belongs, and clauses of later versions of the language.
#include <gtest/gtest.h>

#include "shape.h"
#include <map>
#include <set>

#include <tolm9/version.h>

#include "later_versions.h"
#include "suggest.h"

namespace tolm9test {
namespace {

// Runs short configurations through the parser and compares the messages it gives, word for word,
// with the expected ones. A table of text and message pairs drives the parameterized test. Two
// other tests build configurations around the words listed for later versions, and a third
// searches the grammar's blocks to prove that the list and the grammar do not overlap. The final
// tests call the suggestion functions directly, so that the edit limit and the order of equal
// candidates are pinned down apart from the parser.
struct HintCase {
	const char *text;
	const char *message;
};

// GoogleTest finds this operator by the type's namespace and uses it to print the parameter of a
// failing case. Without it the struct would be shown as raw bytes, which are two pointers here.
std::ostream &operator<<(std::ostream &os, const HintCase &c) {
	return os << c.text;
}

// Belongs to the TEST_P below and its table. The plain TEST(Hints, ...) cases share the name but
// derive from ::testing::Test; the table runs as suite "Parser/Hints", so the two do not collide.
class Hints : public ::testing::TestWithParam<HintCase> {};

TEST_P(Hints, NameWhatWasMeant) {
	Parsed p(GetParam().text);
	EXPECT_EQ(p.result, RESULT_FAILURE);
	// Must be ASSERT, because the next line indexes the first message. Exactly one message is also
	// part of the rule: a misspelt word must not set off further errors from the rest of its
	// clause.
	ASSERT_EQ(p.messages().size(), 1u) << ::testing::PrintToString(p.messages());
	EXPECT_EQ(p.messages()[0].text, GetParam().message);
}

// The rows fix the distances at which a name is offered. 'notify-source-v' is one edit from
// 'notify-source-v6' and two from 'notify-source', so both appear in that order. 'listen-one' is
// one edit from 'listen-on' but three from 'listen-on-v6', so the second is left out. 'drectry'
// lacks two letters of 'directory' and gets the hint; 'drctry' lacks three and gets none. For
// short words the limit is tighter: 'noo' is one edit from 'no', while 'nooo' is two and gets the
// list of valid values instead.
const HintCase hint_cases[] = {
    // unknown clauses: at most two edits away, at most three, best first
    {"options { versions \"x\"; };", "unknown option 'versions' (did you mean 'version'?)"},
    {"options { directry \"/d\"; };", "unknown option 'directry' (did you mean 'directory'?)"},
    {"options { allow-qeury { any; }; };",
     "unknown option 'allow-qeury' (did you mean 'allow-query'?)"},
    {"options { Recursoin no; };", "unknown option 'Recursoin' (did you mean 'recursion'?)"},
    {"options { notify-source-v 1.2.3.4; };",
     "unknown option 'notify-source-v' (did you mean 'notify-source-v6' or 'notify-source'?)"},
    {"options { transfers-on 3; };",
     "unknown option 'transfers-on' (did you mean 'transfers-in' or 'transfers-out'?)"},
    {"options { session-keyale \"k\"; };",
     "unknown option 'session-keyale' (did you mean 'session-keyalg', 'session-keyfile' or "
     "'session-keyname'?)"},
    {"options { listen-one { any; }; };",
     "unknown option 'listen-one' (did you mean 'listen-on'?)"},
    {"options { xyzzy 1; };", "unknown option 'xyzzy'"},
    // two edits are offered, three are not
    {"options { drectry \"/d\"; };", "unknown option 'drectry' (did you mean 'directory'?)"},
    {"options { drctry \"/d\"; };", "unknown option 'drctry'"},
    {"zone \"z\" { tpye master; };", "unknown option 'tpye' (did you mean 'type'?)"},
    {"zone \"z\" { type master; fiel \"f\"; };", "unknown option 'fiel' (did you mean 'file'?)"},
    {"key k { algorithim hmac-md5; };", "unknown option 'algorithim' (did you mean 'algorithm'?)"},
    {"logging { chanel c { null; }; };", "unknown option 'chanel' (did you mean 'channel'?)"},
    // unknown statements at the top level
    {"zoen \"z\" { };", "unknown option 'zoen' (did you mean 'zone'?)"},
    {"optoins { };", "unknown option 'optoins' (did you mean 'options'?)"},
    {"viwe \"v\" { };", "unknown option 'viwe' (did you mean 'view'?)"},
    {"trusted-key { };", "unknown option 'trusted-key' (did you mean 'trusted-keys'?)"},
    // clauses in the wrong block say where they belong
    {"zone \"z\" { type master; match-clients { any; }; };",
     "option 'match-clients' is not allowed in 'zone' (it belongs in 'view')"},
    {"recursion yes;",
     "option 'recursion' is not allowed at the top level (it belongs in 'options' or 'view')"},
    {"view v { directory \"/d\"; };",
     "option 'directory' is not allowed in 'view' (it belongs in 'options')"},
    {"options { type master; };",
     "option 'type' is not allowed in 'options' (it belongs in 'zone')"},
    {"options { key k { }; };",
     "option 'key' is not allowed in 'options' (it belongs at the top level or in 'view')"},
    {"zone z { type master; inet 127.0.0.1 allow { any; }; };",
     "option 'inet' is not allowed in 'zone' (it belongs in 'controls' or 'statistics-channels')"},
    // misspelt keywords inside values
    {"options { forward onyl; };", "invalid value 'onyl' for 'forward' (did you mean 'only'?)"},
    {"options { transfer-format many-answer; };",
     "invalid value 'many-answer' for 'transfer-format' (did you mean 'many-answers'?)"},
    {"options { check-names master wrn; };",
     "invalid value 'wrn' for 'check-names' (did you mean 'warn'?)"},
    {"options { check-names mastr warn; };",
     "invalid value 'mastr' for 'check-names' (did you mean 'master'?)"},
    {"options { notify explict; };",
     "invalid value 'explict' for 'notify' (did you mean 'explicit'?)"},
    {"options { dnssec-validation atuo; };",
     "invalid value 'atuo' for 'dnssec-validation' (did you mean 'auto'?)"},
    {"options { auto-dnssec maintian; };",
     "invalid value 'maintian' for 'auto-dnssec' (did you mean 'maintain'?)"},
    {"options { recursion noo; };", "invalid value 'noo' for 'recursion' (did you mean 'no'?)"},
    // two-letter words and names: one edit is offered, two are all of it
    {"options { recursion ys; };", "invalid value 'ys' for 'recursion' (did you mean 'yes'?)"},
    {"options { recursion ya; };", "invalid value 'ya' for 'recursion' (expected 'yes' or 'no')"},
    {"options { recursion nooo; };",
     "invalid value 'nooo' for 'recursion' (expected 'yes' or 'no')"},
    {"logging { channel c { syslog deamon; }; };",
     "invalid value 'deamon' for 'syslog' (did you mean 'daemon'?)"},
    {"logging { channel c { severity infoo; }; };",
     "invalid value 'infoo' for 'severity' (did you mean 'info'?)"},
    {"options { response-policy { zone r policy nxdomian; }; };",
     "invalid value 'nxdomian' for 'response-policy' (did you mean 'nxdomain'?)"},
    {"zone z { type master; update-policy { grant k zonesbu ANY; }; };",
     "invalid match type 'zonesbu' (did you mean 'zonesub'?)"},
    {"zone z { type master; update-policy { grnt k zonesub ANY; }; };",
     "invalid value 'grnt' for 'update-policy' (did you mean 'grant'?)"},
    // time values with units belong to later versions
    {"options { max-cache-ttl 60s; };",
     "'60s': time values with units are not supported by this version"},
    {"options { max-cache-ttl 1h; };",
     "'1h': time values with units are not supported by this version"},
    {"options { max-cache-ttl 1h30m; };",
     "'1h30m': time values with units are not supported by this version"},
    {"options { max-cache-ttl P1D; };",
     "'P1D': time values with units are not supported by this version"},
    {"options { max-cache-ttl PT1H; };",
     "'PT1H': time values with units are not supported by this version"},
    {"options { max-cache-ttl 1x; };", "expected a number near '1x'"},
};
// Makes one test per row, named by the row's index, so a row inserted in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(Parser, Hints, ::testing::ValuesIn(hint_cases));

TEST(Hints, ClausesOfLaterVersions) {
	// Counts the words really tried. If the list were empty or no entry had the flag, the loop
	// would check nothing, and the comparison with zero after it turns that into a failure.
	size_t walked = 0;
	for (const orucfg::later_word &w : orucfg::later_words()) {
		// The places are bit flags, so an entry that carries both flags is walked here and in the
		// settings test as well.
		if ((w.places & orucfg::LATER_CLAUSE) == 0) continue;
		walked++;
		std::string name = w.word;
		// The same word is put in options, a zone, a view and at the top level, each time with a
		// different kind of value. The answer must depend on the name alone, wherever it stands
		// and whatever follows it.
		for (std::string text :
		     {"options { " + name + " yes; };", "zone z { type master; " + name + " x; };",
		      "view v { " + name + " { a; }; };", name + " { };"}) {
			Parsed p(text);
			EXPECT_EQ(p.messages(),
			          (std::vector<Message>{E(
			              1, "'" + name + "' is not supported by this version (9.9)")}))
			    << text;
		}
	}
	EXPECT_GT(walked, 0u);
	// Names are matched without regard to case but quoted as the user wrote them. The two numbers
	// after the name must be skipped without a second message.
	Parsed p("options { Prefetch 2 9; };");
	EXPECT_EQ(p.messages(), (std::vector<Message>{
	                            E(1, "'Prefetch' is not supported by this version (9.9)")}));
}

/* The settings that later versions allow after response-policy's list or
 * beside a policy zone, and the transports of listen-on, are named as such,
 * not as a missing ';' or a bad value; the clause is skipped and the parser
 * goes on. */
TEST(Hints, SettingsOfLaterVersions) {
	size_t walked = 0;
	for (const orucfg::later_word &w : orucfg::later_words()) {
		if ((w.places & orucfg::LATER_SETTING) == 0) continue;
		walked++;
		std::string name = w.word, within = w.within;
		// Stays empty for a clause that has no branch below; the ADD_FAILURE there reports it, so
		// a new entry in the list cannot go untested in silence.
		std::vector<std::string> texts;
		if (within == "response-policy")
			texts = {
			    "options {\n\tresponse-policy { zone \"rpz\"; } " + name +
			        " yes;\n\trecursion maybe;\n};",
			    "options {\n\tresponse-policy { zone \"rpz\"; } break-dnssec yes " +
			        name + " 5;\n\trecursion maybe;\n};",
			    "options {\n\tresponse-policy { zone \"rpz\" policy given " + name +
			        " no; };\n\trecursion maybe;\n};"};
		else if (within == "listen-on" || within == "listen-on-v6")
			texts = {"options {\n\t" + within + " " + name +
			             " x { any; };\n\trecursion maybe;\n};",
			         "options {\n\t" + within + " port 853 " + name +
			             " x { any; };\n\trecursion maybe;\n};"};
		else
			ADD_FAILURE() << "no configuration for the settings of " << within;
		for (const std::string &text : texts) {
			Parsed p(text);
			EXPECT_EQ(
			    p.messages(),
			    (std::vector<Message>{
			        E(2, "'" + name + "' is not supported by this version (9.9)"),
			        E(3, "invalid value 'maybe' for 'recursion' (expected 'yes' or "
			             "'no')")}))
			    << text;
		}
	}
	EXPECT_GT(walked, 0u);
	/* A word of this version after the list is still a missing ';'. */
	Parsed p("options { response-policy { zone \"rpz\"; } recursion yes; };");
	// 'recursion' is a clause this version knows, so it must not be taken for a later setting.
	// Only the missing separator is reported.
	EXPECT_EQ(p.messages(), (std::vector<Message>{E(1, "expected ';' near 'recursion'")}));
}

/* Every keyword a value of 'type' may hold: the words of its fields, its
 * keyword sets, and those of the types inside it. */
void collect_keywords(const orucfg::cfg_type *type, std::set<std::string> &out) {
	// Ends the recursion for a field or element that has no type, so the callers below need not
	// test for null.
	if (type == nullptr) return;
	for (const orucfg::cfg_field &f : type->fields) {
		// A field's word is taken in these two modes alone, but its type is searched in every
		// mode, since keywords may lie deeper.
		if (f.mode == orucfg::F_KW || f.mode == orucfg::F_OPT_KW) out.insert(f.word());
		collect_keywords(f.type, out);
	}
	for (const char *w : type->words)
		out.insert(w);
	for (const orucfg::cfg_type *alt : type->alts)
		collect_keywords(alt, out);
	if (type->keyword != nullptr) out.insert(type->keyword);
	// The element of a TK_NAMEDMAP is not entered, so words found inside it are not counted as
	// settings of the outer clause. No visited types are remembered, so the links followed here
	// must not lead back to the same type.
	if (type->kind != orucfg::TK_NAMEDMAP) collect_keywords(type->elem, out);
}

TEST(Hints, NoWordOfLaterVersionsIsInTheGrammar) {
	std::set<std::string> clauses;
	std::map<std::string, std::set<std::string>> settings; /* clause: its keywords */
	for (const orucfg::cfg_block *b : orucfg::all_blocks()) {
		for (const orucfg::cfg_clause &row : b->rows) {
			clauses.insert(row.name);
			// Indexing creates the entry even when the type has no keywords, so the map also
			// records which clauses exist. A clause found in several blocks gathers the keywords
			// of all of them in one set.
			collect_keywords(row.type, settings[row.name]);
		}
	}
	for (const orucfg::later_word &w : orucfg::later_words()) {
		EXPECT_EQ(clauses.count(w.word), 0u) << w.word << " is a clause of the grammar";
		if ((w.places & orucfg::LATER_SETTING) == 0) continue;
		// Has to come before the lookup below: indexing with an unknown clause name would add an
		// empty set, and the check for the word would then pass without testing anything.
		ASSERT_EQ(settings.count(w.within), 1u) << w.within << " is no clause";
		EXPECT_EQ(settings[w.within].count(w.word), 0u)
		    << w.word << " is a setting of '" << w.within << "' in the grammar";
	}
	/* The version named is the library's. */
	EXPECT_EQ(std::string(tolm9_version).rfind(std::string(orucfg::LANGUAGE_VERSION) + ".", 0),
	          0u);
}

TEST(Hints, ZoneTypesAreStringsForTheChecks) {
	/* The type word is judged by the zone check, not by the parser. */
	Parsed p("zone z { type mastr; };");
	EXPECT_EQ(p.result, RESULT_SUCCESS);
	// The value has the quoted form of a string although the input had a bare word, and the
	// misspelling is kept, so the later check sees what the user wrote.
	EXPECT_EQ(shape(at(p.root(), "zone/type")), "\"mastr\"");
}

TEST(Hints, AtMostThreeBestFirst) {
	const char *words[] = {"abcz", "abyy", "abcd", "abce", "abcf"};
	char out[128];
	// 'abcz', 'abcd', 'abce' and 'abcf' are each one edit from 'abcx', and 'abyy' is two. The
	// nearer four win over 'abyy' although it is second in the array; ties keep the array's order,
	// and the limit of three drops 'abcf'.
	ASSERT_TRUE(orucfg::suggest_word(words, "abcx", 4, out, sizeof(out)));
	EXPECT_STREQ(out, "'abcz', 'abcd' or 'abce'");
	// The nearest word, 'abcz', is still three edits from 'zzzz', so the call returns false.
	EXPECT_FALSE(orucfg::suggest_word(words, "zzzz", 4, out, sizeof(out)));
	/* A short word is near everything short: nothing is offered for it. */
	const char *short_words[] = {"ab", "xy"};
	// 'q' is two edits from either word, which would be near enough for a longer name, but those
	// edits replace everything that was typed.
	EXPECT_FALSE(orucfg::suggest_word(short_words, "q", 1, out, sizeof(out)));
}

TEST(Hints, EditDistance) {
	struct {
		const char *a, *b;
		// The true distance. The rows show that letter case costs nothing ('ONLY') and that
		// swapping two neighbours counts as one edit ('onyl', 'fiel').
		unsigned d;
	} cases[] = {{"only", "only", 0}, {"onyl", "only", 1},
	             {"ONLY", "only", 0}, {"versions", "version", 1},
	             {"fiel", "file", 1}, {"abc", "xyz", 3},
	             {"", "ab", 2},       {"kitten", "sitting", 3}};
	// The last argument is the limit: up to 2 the exact distance is returned, and beyond it the
	// result is 3, meaning too far.
	for (const auto &c : cases)
		EXPECT_EQ(orucfg::edit_distance(c.a, strlen(c.a), c.b, strlen(c.b), 2),
		          c.d > 2 ? 3u : c.d)
		    << c.a << " " << c.b;
}

} // namespace
} // namespace tolm9test
