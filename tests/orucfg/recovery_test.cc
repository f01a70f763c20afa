// CFG_PARSE_PARTIAL: after errors the parser recovered from inside a
// statement (or an include it could not read) it still fails, but gives the
// tree of what parsed; after an error that lost a statement, a definition or
// a clause the checks require, it gives none. Without the option no tree
// comes with an error.
#include <gtest/gtest.h>

#include <oru/mem_internal.h>

#include "shape.h"

namespace tolm9test {
namespace {

// One row of the table below. 'text' is parsed twice, with and without the option, and both parses
// must give exactly 'messages': the vectors are compared whole, so a missing, extra or reordered
// message fails the row.
struct RecoveryCase {
	const char *name;
	const char *text;
	std::vector<Message> messages;
	const char *printed; /* the tree given, printed; null: no tree */
};

// gtest prints a parameter with this when a case fails, and finds it by argument-dependent lookup,
// so it has to stay in the namespace of RecoveryCase. Without it gtest falls back to dumping the
// bytes of the struct.
std::ostream &operator<<(std::ostream &os, const RecoveryCase &c) {
	return os << c.name;
}

// The instantiation below puts the prefix "Parser/" before this suite's name, so the plain
// TEST(Recovery, ...) cases further down form a suite of their own. That is why the two kinds can
// share the word Recovery although they have different fixtures.
class Recovery : public ::testing::TestWithParam<RecoveryCase> {};

// Shared by the parses here that ask for a tree despite errors. It is read-only, so the cases
// cannot influence each other through it.
const cfg_parseopts partial{nullptr, CFG_PARSE_PARTIAL};

// Each row runs as a test of its own. A tree that comes back does not turn the parse into a
// success: RESULT_FAILURE is expected whether 'printed' is null or not, so a caller has to look at
// the tree pointer as well as the result.
TEST_P(Recovery, TreeOfWhatParsed) {
	const RecoveryCase &c = GetParam();
	// The label is given only to reach the options argument behind it. It has to agree with the
	// default label that the second parse uses, because a message can contain it: the row with a
	// redefined port expects "test.conf:2" from both parses.
	Parsed p(c.text, kTestFile, &partial);
	EXPECT_EQ(p.result, RESULT_FAILURE);
	EXPECT_EQ(p.messages(), c.messages);
	if (c.printed == nullptr) {
		// The text after << is built only when the check fails, so print_tree is not called with
		// the null root that is expected here.
		EXPECT_EQ(p.root(), nullptr) << print_tree(p.root());
	} else {
		// This has to be an ASSERT: it leaves the test before print_tree is handed a null root.
		ASSERT_NE(p.root(), nullptr);
		EXPECT_EQ(print_tree(p.root()), c.printed);
	}
	/* The library's default is unchanged: no tree after an error. */
	Parsed plain(c.text);
	// The same text has to fail here too. A row whose text parses without errors does not belong
	// in this table.
	EXPECT_EQ(plain.result, RESULT_FAILURE);
	EXPECT_EQ(plain.root(), nullptr);
	// The option decides only whether a tree is given. The messages, with their lines and their
	// order, are the same without it.
	EXPECT_EQ(plain.messages(), c.messages);
}

// The first argument of E is the line the message is expected on, so the \n in a text matter.
// 'printed' is the canonical form, not the input: type master comes back as type "master". Whether
// a tree is given can hang on the suggestion. For 'notifyy' it is 'notify', which a master zone
// can do without, so the zone is printed without it; for 'fiel' it is 'file', which that zone
// needs, so the row expects null.
const RecoveryCase recovery_cases[] = {
    // a clause skipped inside a block that closed: the tree without it
    {"later_version_clause",
     "options {\n\tprefetch 2 9;\n\tdirectory \"/d\";\n};",
     {E(2, "'prefetch' is not supported by this version (9.9)")},
     "options {\n\tdirectory \"/d\";\n};\n"},
    {"later_version_setting",
     "options {\n\tresponse-policy { zone \"r\"; } nsip-wait-recurse no;\n\trecursion no;\n};",
     {E(2, "'nsip-wait-recurse' is not supported by this version (9.9)")},
     "options {\n\tresponse-policy {\n\t\tzone \"r\";\n\t};\n\trecursion no;\n};\n"},
    {"later_version_settings_each_named",
     "options {\n\tresponse-policy { zone \"r\"; } nsip-wait-recurse no\n\t\tmin-update-interval "
     "60 "
     "nsdname-wait-recurse no;\n\trecursion no;\n};",
     {E(2, "'nsip-wait-recurse' is not supported by this version (9.9)"),
      E(3, "'min-update-interval' is not supported by this version (9.9)"),
      E(3, "'nsdname-wait-recurse' is not supported by this version (9.9)")},
     "options {\n\tresponse-policy {\n\t\tzone \"r\";\n\t};\n\trecursion no;\n};\n"},
    // the settings after a later-version one are still read, each with its mistakes
    {"settings_after_a_later_version_setting",
     "options {\n\tresponse-policy { zone \"r\" log yes policy nxdomain; } nsip-wait-recurse "
     "no\n\t\tbreak-dnssec yes dnsrps-options { a b; } max-policy-ttl 60;\n\trecursion no;\n};",
     {E(2, "'log' is not supported by this version (9.9)"),
      E(2, "'nsip-wait-recurse' is not supported by this version (9.9)"),
      E(3, "'dnsrps-options' is not supported by this version (9.9)")},
     "options {\n\tresponse-policy {\n\t\tzone \"r\" policy nxdomain;\n\t} break-dnssec yes "
     "max-policy-ttl 60;\n\trecursion no;\n};\n"},
    {"bad_setting_after_a_later_version_setting",
     "options {\n\tresponse-policy { zone \"r\"; } nsip-wait-recurse no max-policy-ttl "
     "60s;\n\trecursion no;\n};",
     {E(2, "'nsip-wait-recurse' is not supported by this version (9.9)"),
      E(2, "'60s': time values with units are not supported by this version")},
     "options {\n\trecursion no;\n};\n"},
    {"misspelt_settings",
     "options {\n\tresponse-policy { zone \"r\" polcy nxdomain; } max-polcy-ttl 60 break-dnssec "
     "yes;\n\trecursion no;\n};",
     {E(2, "unknown setting 'polcy' for 'response-policy' (did you mean 'policy'?)"),
      E(2, "unknown setting 'max-polcy-ttl' for 'response-policy' (did you mean "
           "'max-policy-ttl'?)")},
     "options {\n\tresponse-policy {\n\t\tzone \"r\";\n\t} break-dnssec yes;\n\trecursion "
     "no;\n};\n"},
    {"later_transport_of_listen_on",
     "options {\n\tlisten-on port 853 tls t { any; };\n\trecursion no;\n};",
     {E(2, "'tls' is not supported by this version (9.9)")},
     "options {\n\trecursion no;\n};\n"},
    {"unknown_clause_near_no_needed_one",
     "zone \"z\" {\n\ttype master;\n\tfile \"f\";\n\tnotifyy yes;\n};",
     {E(4, "unknown option 'notifyy' (did you mean 'notify'?)")},
     "zone \"z\" {\n\ttype \"master\";\n\tfile \"f\";\n};\n"},
    {"misplaced_clause",
     "view \"v\" {\n\tzone \"z\" {\n\t\ttype hint;\n\t\tmatch-clients { any; };\n\t};\n};",
     {E(4, "option 'match-clients' is not allowed in 'zone' (it belongs in 'view')")},
     "view \"v\" {\n\tzone \"z\" {\n\t\ttype \"hint\";\n\t};\n};\n"},
    {"bad_value",
     "options {\n\tlisten-on port 70000 { any; };\n\tport 53;\n};",
     {E(2, "port '70000' is out of range (0..65535)")},
     "options {\n\tport 53;\n};\n"},
    {"redefined_clause_keeps_the_first",
     "options {\n\tport 53;\n\tport 54;\n};",
     {E(3, "'port' redefined (previous definition at test.conf:2)")},
     "options {\n\tport 53;\n};\n"},
    {"extra_semicolons",
     "acl a { any;; };\n;\n",
     {E(1, "extra ';' (empty element)"), E(2, "extra ';' (empty statement)")},
     "acl \"a\" { any; };\n"},
    {"byte_order_mark",
     "\xef\xbb\xbfoptions { port 53; };",
     {E(1, "file begins with a UTF-8 byte-order mark; save it without one")},
     "options {\n\tport 53;\n};\n"},
    // only a ';' left out: the clause or element stays
    {"semicolon_before_brace",
     "options {\n\trecursion yes\n};\nacl a { any };",
     {E(2, "expected ';' near '}'"), E(4, "expected ';' near '}'")},
     "options {\n\trecursion yes;\n};\nacl \"a\" { any; };\n"},
    {"semicolon_before_clause_on_next_line",
     "zone \"z\" {\n\ttype master\n\tfile \"f\";\n};",
     {E(2, "expected ';' near 'file'")},
     "zone \"z\" {\n\ttype \"master\";\n\tfile \"f\";\n};\n"},
    {"semicolon_before_a_misspelt_clause",
     "options { directory \"/tmp\" allow-tranfser { none; }; };",
     {E(1, "expected ';' near 'allow-tranfser'"),
      E(1, "unknown option 'allow-tranfser' (did you mean 'allow-transfer'?)")},
     "options {\n\tdirectory \"/tmp\";\n};\n"},
    {"semicolon_before_a_clause_on_the_same_line",
     "options { directory \"a\" recursion no; };",
     {E(1, "expected ';' near 'recursion'")},
     "options {\n\tdirectory \"a\";\n\trecursion no;\n};\n"},
    {"semicolon_before_a_later_version_clause",
     "options { directory \"a\" prefetch 2; port 53; };",
     {E(1, "expected ';' near 'prefetch'"),
      E(1, "'prefetch' is not supported by this version (9.9)")},
     "options {\n\tdirectory \"a\";\n\tport 53;\n};\n"},
    {"semicolon_at_end_of_text",
     "options { port 53; }\n",
     {E(1, "expected ';' near end of file")},
     "options {\n\tport 53;\n};\n"},
    // a quote left out at the end of a line: the string ends with the line
    {"quote_left_out_before_another_string",
     "options {\n\tdirectory \"/var/cache;\n\tpid-file \"/run/x.pid\";\n};",
     {E(2, "missing closing '\"' on this line (the string that starts here runs on to the '\"' "
           "at line 3)")},
     "options {\n\tdirectory \"/var/cache\";\n\tpid-file \"/run/x.pid\";\n};\n"},
    {"quote_left_out_of_a_zone_name",
     "zone \"example.com {\n\ttype master;\n\tfile \"ex.db\";\n};\nacl \"a\" { \"b; };\nacl "
     "\"b\" { any; };\n",
     {E(1, "missing closing '\"' on this line (the string that starts here runs on to the '\"' "
           "at line 3)"),
      E(5, "missing closing '\"' on this line (the string that starts here runs on to the '\"' "
           "at line 6)")},
     "zone \"example.com\" {\n\ttype \"master\";\n\tfile \"ex.db\";\n};\nacl \"a\" { \"b\"; "
     "};\nacl \"b\" { any; };\n"},
    {"quote_left_out_of_the_last_string",
     "options {\n\tdirectory \"/var/cache;\n\tport 53;\n};\n",
     {E(2, "missing closing '\"' on this line (the string that starts here runs on to the end "
           "of the file)")},
     "options {\n\tdirectory \"/var/cache\";\n\tport 53;\n};\n"},
    {"quote_left_out_on_the_last_line",
     "options { directory \"abc; };",
     {E(1, "unterminated quoted string")},
     "options {\n\tdirectory \"abc\";\n};\n"},
    // nothing to check: a statement, a definition or a required clause lost
    {"zone_header", "zone { type master; };", {E(1, "expected a string near '{'")}, nullptr},
    {"acl_element", "acl a { 10.0.0.300; };", {E(1, "invalid address '10.0.0.300'")}, nullptr},
    {"statement_typo",
     "acll a { any; };",
     {E(1, "unknown option 'acll' (did you mean 'acl'?)")},
     nullptr},
    {"statement_misplaced",
     "view \"v\" {\n\tacl a { any; };\n};",
     {E(2, "option 'acl' is not allowed in 'view' (it belongs at the top level)")},
     nullptr},
    {"key_misplaced",
     "options {\n\tkey k { algorithm hmac-sha256; };\n};",
     {E(2, "option 'key' is not allowed in 'options' (it belongs at the top level or in "
           "'view')")},
     nullptr},
    {"required_clause_bad_value",
     "zone \"z\" {\n\ttype slave;\n\tmasters port 70000 { 192.0.2.1; };\n};",
     {E(3, "port '70000' is out of range (0..65535)")},
     nullptr},
    {"required_clause_typo",
     "zone \"z\" {\n\ttype master;\n\tfiel \"f\";\n};",
     {E(3, "unknown option 'fiel' (did you mean 'file'?)")},
     nullptr},
    {"later_name_of_masters",
     "primaries p { 192.0.2.1; };",
     {E(1, "'primaries' is not supported by this version (9.9)")},
     nullptr},
    {"quote_left_out_of_a_secret",
     "key \"k\" {\n\talgorithm hmac-sha256;\n\tsecret \"c2VjcmV0;\n\tc2VjcmV0;\n};\n",
     {E(3, "unterminated quoted string")},
     nullptr},
    {"later_zone_of_another_view",
     "view \"v\" {\n\tzone \"z\" {\n\t\tin-view \"w\";\n\t};\n};",
     {E(3, "'in-view' is not supported by this version (9.9)")},
     nullptr},
    {"later_name_of_a_zones_masters",
     "zone \"z\" {\n\ttype slave;\n\tprimaries { 192.0.2.1; };\n};",
     {E(3, "'primaries' is not supported by this version (9.9)")},
     nullptr},
    {"semicolon_then_a_word_that_is_no_clause",
     "options { directory \"a\" \"b\"; port 53; };",
     {E(1, "expected ';' near '\"b\"'")},
     nullptr},
    {"semicolon_before_a_misspelt_needed_clause",
     "zone \"z\" {\n\ttype master\n\tfiel \"f\";\n};",
     {E(2, "expected ';' near 'fiel'"), E(3, "unknown option 'fiel' (did you mean 'file'?)")},
     nullptr},
    {"unclosed_block",
     "options {\n\tport 53;\n",
     {E(2, "expected '}' near end of file (to close the '{' at line 1)")},
     nullptr},
    {"stray_brace",
     "options { port 53; };\n};\nzone \"z\" { type hint; };",
     {E(2, "unexpected '}' (no block to close)")},
     "options {\n\tport 53;\n};\nzone \"z\" {\n\ttype \"hint\";\n};\n"},
    // an include that cannot be read: the rest is read, and the tree given
    // (its map says that clauses may be missing)
    {"missing_include",
     "include \"/no/such/dir/x.conf\";\noptions { port 53; };",
     {E(1, "cannot open '/no/such/dir/x.conf': No such file or directory")},
     "options {\n\tport 53;\n};\n"},
    {"missing_include_then_more_mistakes",
     "options {\n\tinclude \"/no/such/dir/x.conf\";\n\tprefetch 2;\n\tport 53;\n};\nzone \"z\" "
     "{\n\ttype master;\n\tinclude \"/no/such/dir/z.conf\"\n\tfile \"z\";\n};",
     {E(2, "cannot open '/no/such/dir/x.conf': No such file or directory"),
      E(3, "'prefetch' is not supported by this version (9.9)"), E(8, "expected ';' near 'file'"),
      E(8, "cannot open '/no/such/dir/z.conf': No such file or directory")},
     "options {\n\tport 53;\n};\nzone \"z\" {\n\ttype \"master\";\n\tfile \"z\";\n};\n"},
    {"include_of_a_directory",
     "include \"/\";\noptions { port 53; };",
     {E(1, "'/' is not a regular file")},
     "options {\n\tport 53;\n};\n"},
};
// ValuesIn makes one test for each row, so a new row in the table needs no change here.
INSTANTIATE_TEST_SUITE_P(Parser, Recovery, ::testing::ValuesIn(recovery_cases),
                         [](const ::testing::TestParamInfo<RecoveryCase> &info) {
	                         // gtest builds the test's name from this and accepts only letters,
	                         // digits and underscores, without repeats. A new row's name has to
	                         // keep to that.
	                         return std::string(info.param.name);
                         });

/* Every allocation of a parse that recovers fails in turn: no tree and no
 * leak, until there is enough memory for the tree of what parsed. */
TEST(Recovery, MemoryRunsOut) {
	// Six mistakes the parser can recover from, matching the count checked below: the
	// later-version 'prefetch', the misspelt 'recursoin', the bad value 'maybe', the ';' left out
	// after database "x", the include that cannot be opened, and the quote left open after q.db.
	// None of them loses a statement or a clause the checks require, so with enough memory there
	// is a tree.
	const std::string text = "options {\n\tprefetch 2;\n\tdirectory \"/d\";\n};\n"
	                         "view \"v\" {\n\trecursoin no;\n\tzone \"a\" { type master; file "
	                         "\"a\"; notify maybe; };\n\tdlz \"d\" { database \"x\" };\n};\n"
	                         "include \"/no/such/dir/x.conf\";\nzone \"q\" {\n\ttype "
	                         "master;\n\tfile \"q.db;\n};\n";
	// Declared outside the loop because the check after it needs the round in which the tree came.
	size_t nth = 1;
	for (;; nth++) {
		// A new capture for each round, so that the messages of an earlier, failed round are not
		// counted and each round has a memory context of its own.
		Capture cap;
		oru_mem_failafter(cap.mem(), nth, 1);
		cfg_obj *tree = nullptr;
		oru_result r = cfg_parse_buffer(text.data(), text.size(), "x", &partial, cap.log(),
		                                cap.mem(), &tree);
		// Failures are switched off before the checks and the clean-up, so that only the parse
		// itself runs short of memory.
		oru_mem_failafter(cap.mem(), 0, 0);
		// The tree, not the result, ends the loop: this text has errors, so even the round with
		// enough memory returns RESULT_FAILURE.
		if (tree != nullptr) {
			EXPECT_EQ(r, RESULT_FAILURE);
			EXPECT_EQ(cap.messages.size(), 6u);
			// The tree was allocated from this round's context, so it has to go before 'cap' does
			// at the end of the round.
			cfg_obj_destroy(&tree);
			break;
		}
		// Without a tree the result has to be RESULT_NOMEMORY and not RESULT_FAILURE, although the
		// text has mistakes as well. Otherwise a caller would blame the text for the missing tree.
		EXPECT_EQ(r, RESULT_NOMEMORY) << nth;
		// Ends the test if a tree never comes; the loop has no other bound.
		ASSERT_LT(nth, 10000u);
	}
	// Shows that the loop tested something: at least the rounds 1, 2 and 3 ran out of memory
	// before one succeeded.
	EXPECT_GT(nth, 3u);
}

/* The map an include stands in is marked when the include cannot be read,
 * and only that map: the checks report nothing as missing from it. */
TEST(Recovery, UnreadIncludeMarksItsMap) {
	// Three unreadable includes at three depths: at the top level, in zone "z" inside the view,
	// and in key "k". The view itself, zone "y" and the logging statement hold none and serve as
	// the contrast.
	Parsed p("include \"/no/such/a.conf\";\nview \"v\" {\n\tzone \"z\" { include "
	         "\"/no/such/b.conf\"; };\n\tzone \"y\" { type hint; };\n};\nkey \"k\" { include "
	         "\"/no/such/c.conf\"; };\nlogging { channel \"c\" { null; }; };",
	         kTestFile, &partial);
	ASSERT_NE(p.root(), nullptr);
	// One message for each include and no more, although zone "z" has no type and key "k" no
	// secret.
	EXPECT_EQ(p.messages().size(), 3u);
	EXPECT_TRUE(cfg_map_unread(p.root()));
	const cfg_obj *view = first(clause(p.root(), "view"));
	// A view is a tuple whose "options" field holds its map, and so is a zone below. The statement
	// itself is no map, which the check on 'view' further down relies on.
	const cfg_obj *voptions = cfg_tuple_get(view, "options");
	// The mark does not spread: neither the unread include in the root above nor the one in the
	// zone below reaches the view's map.
	EXPECT_FALSE(cfg_map_unread(voptions));
	const cfg_obj *zones = clause(voptions, "zone");
	// Stops here if the second zone is missing, since the step from the first list element to the
	// next below depends on it.
	ASSERT_EQ(cfg_list_length(zones), 2u);
	EXPECT_TRUE(cfg_map_unread(cfg_tuple_get(first(zones), "options")));
	EXPECT_FALSE(cfg_map_unread(
	    cfg_tuple_get(cfg_listelt_value(cfg_list_next(cfg_list_first(zones))), "options")));
	// A key needs no step through "options": the statement is handed over as the map itself.
	EXPECT_TRUE(cfg_map_unread(first(clause(p.root(), "key"))));
	const cfg_obj *logging = clause(p.root(), "logging");
	// The logging statement follows the last failed include, so this also shows that the mark does
	// not carry over to maps read later.
	EXPECT_FALSE(cfg_map_unread(logging));
	EXPECT_FALSE(cfg_map_unread(first(clause(logging, "channel"))));
	/* Not a map, or no tree: nothing is unread. */
	EXPECT_FALSE(cfg_map_unread(view));
	EXPECT_FALSE(cfg_map_unread(nullptr));
	Parsed read("options { port 53; };");
	// A parse without errors sets neither mark.
	EXPECT_FALSE(cfg_map_unread(read.root()));
	EXPECT_FALSE(cfg_map_incomplete(read.root()));
	/* An include not read leaves its map incomplete too; a clause lost to a
	 * parse error leaves its map incomplete, and read. */
	EXPECT_TRUE(cfg_map_incomplete(p.root()));
	// Like the unread mark, the incomplete mark stays with its own map: the view is complete
	// although its zone "z" is not.
	EXPECT_FALSE(cfg_map_incomplete(voptions));
	// Two clauses are lost here, one to an unknown name and one to a bad value. A master zone
	// requires neither, so the tree is still given and the marks can be looked at.
	Parsed lost(
	    "zone \"z\" {\n\ttype master;\n\tfile \"z\";\n\tnotifyy yes;\n\tzone-statistics "
	    "maybe;\n};\nzone \"y\" { type hint; };",
	    kTestFile, &partial);
	ASSERT_NE(lost.root(), nullptr);
	const cfg_obj *zones_lost = clause(lost.root(), "zone");
	const cfg_obj *z = cfg_tuple_get(first(zones_lost), "options");
	// The two marks differ here: clauses were lost, but no include was left unread, so only the
	// incomplete mark is set.
	EXPECT_TRUE(cfg_map_incomplete(z));
	EXPECT_FALSE(cfg_map_unread(z));
	// Neither the root around the zone nor the zone "y" beside it is marked for what "z" lost.
	EXPECT_FALSE(cfg_map_incomplete(lost.root()));
	EXPECT_FALSE(cfg_map_incomplete(cfg_tuple_get(
	    cfg_listelt_value(cfg_list_next(cfg_list_first(zones_lost))), "options")));
}

/* Errors after the limit: the parser gave up, so no tree. */
TEST(Recovery, NoTreeAfterGivingUp) {
	std::string text = "options {\n";
	// One error for each clause, and more of them than the parser accepts. If its limit is ever
	// raised to 120 or above, this count has to grow with it.
	for (int i = 0; i < 120; i++)
		text += "\tprefetch 1;\n";
	text += "};\n";
	Parsed p(text, kTestFile, &partial);
	EXPECT_EQ(p.result, RESULT_FAILURE);
	// A single 'prefetch' leaves a tree, as the first row of the table shows, so the missing tree
	// here comes from giving up and not from the kind of error.
	EXPECT_EQ(p.root(), nullptr);
	// The notice is the last message: nothing more is reported once the parser has stopped.
	EXPECT_EQ(p.messages().back().text, "too many errors; giving up");
}

} // namespace
} // namespace tolm9test
