// Errors in one round: when every parse error was recovered inside a
// statement, the check of what parsed adds exactly the messages that the
// fixed configuration gives on its own, so fixing what the first run showed
// meets no second set. Each fixed text keeps the lines of the broken one.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <tolm9/check.h>

#include "capture.h"

namespace {

using namespace tolm9test;

// One broken text with its repaired counterpart. The two must differ only in what the parse errors
// are about, since the messages of the repaired text, line numbers included, become the expected
// messages for the check of the broken one.
struct Round {
	const char *name;
	const char *broken;
	// Compared as a sequence, so these must be listed in the order in which the parser reports
	// them, also when two fall on the same line.
	std::vector<Message> parse_errors;
	const char *fixed;
};

// Runs the repaired text first to get the expected check messages, then the broken one through the
// recovering entry point, and compares the two parts of its message list separately. No check
// message is written out by hand, so a changed wording in the checker needs no change here.
void expect_one_round(const Round &r) {
	SCOPED_TRACE(r.name);
	CheckOutcome fixed = check_config(r.fixed);
	// Fatal, because the messages of a text that did not parse would be parse errors and no
	// measure for the check. A failed ASSERT leaves only this function, so the caller's loop still
	// goes on to the next round.
	ASSERT_TRUE(fixed.parsed) << fixed;
	CheckOutcome first = check_config_recovering(r.broken);
	EXPECT_FALSE(first.parsed) << first;
	// Without a check there is no second part to compare, so the function stops here instead of
	// reporting a confusing difference below.
	ASSERT_TRUE(first.checked) << first;
	std::vector<Message> parsing(first.messages.begin(),
	                             first.messages.begin() +
	                                 static_cast<std::ptrdiff_t>(first.parse_messages));
	std::vector<Message> checking(first.messages.begin() +
	                                  static_cast<std::ptrdiff_t>(first.parse_messages),
	                              first.messages.end());
	EXPECT_EQ(parsing, r.parse_errors) << first;
	// Equality covers number, order and line, so a message that recovery adds on its own fails the
	// round just as a lost one does.
	EXPECT_EQ(checking, fixed.messages) << first;
	// The result is that of the check alone: a recovered parse error shows in 'parsed' and in the
	// messages, but does not turn the result into a failure by itself.
	EXPECT_EQ(first.result, fixed.result) << first;
}

TEST(Recovery, CheckMessagesAfterRecoveredParseErrors) {
	const Round rounds[] = {
	    {"a later-version clause hid a missing file and a bad secret",
	     R"(key "k" {
	algorithm hmac-sha256;
	secret "bad base64!";
};
options {
	directory "/var/lib/morva";
	prefetch 2 9;
};
zone "example.com" {
	type master;
};)",
	     {E(7, "'prefetch' is not supported by this version (9.9)")},
	     R"(key "k" {
	algorithm hmac-sha256;
	secret "bad base64!";
};
options {
	directory "/var/lib/morva";

};
zone "example.com" {
	type master;
};)"},
	    {"a stray '};' and a zone without its file",
	     R"(zone "a" { type master; file "a.db"; };
};
zone "b" { type master; };)",
	     {E(2, "unexpected '}' (no block to close)")},
	     R"(zone "a" { type master; file "a.db"; };

zone "b" { type master; };)"},
	    {"a view closed too early: the zones after it are outside views",
	     R"(view "v" {
	zone "a" { type master; file "a"; };
};
zone "b" { type master; file "b"; };
};)",
	     {E(5, "unexpected '}' (no block to close)")},
	     R"(view "v" {
	zone "a" { type master; file "a"; };
};
zone "b" { type master; file "b"; };
)"},
	    {"an invalid character, skipped",
	     "zone \"a\" {\x01 type master; file \"a.db\"; };\nzone \"b\" { type master; };",
	     {E(1, "invalid character 0x01")},
	     "zone \"a\" {  type master; file \"a.db\"; };\nzone \"b\" { type master; };"},
	    {"a word beyond ASCII left unquoted, read as if quoted",
	     "zone \"a\" { type master; file db.\u00e9; };\nzone \"b\" { type master; };",
	     {E(1, "non-ASCII character in unquoted word 'db.\u00e9' (quote it)")},
	     "zone \"a\" { type master; file \"db.\u00e9\"; };\nzone \"b\" { type master; };"},
	    {"a missing ';' before '}' and an undefined acl",
	     R"(options {
	recursion yes
};
zone "a" {
	type master;
	file "a.db";
	allow-transfer { nosuch; };
};)",
	     {E(2, "expected ';' near '}'")},
	     R"(options {
	recursion yes;
};
zone "a" {
	type master;
	file "a.db";
	allow-transfer { nosuch; };
};)"},
	    {"a port out of range and a slave zone without masters",
	     R"(options {
	listen-on port 70000 { any; };
};
zone "b" {
	type slave;
	file "b.db";
};)",
	     {E(2, "port '70000' is out of range (0..65535)")},
	     R"(options {
	listen-on port 7000 { any; };
};
zone "b" {
	type slave;
	file "b.db";
};)"},
	    {"a typo and a misplaced clause in views, a zone defined twice",
	     R"(view "inside" {
	recursoin no;
	zone "c" {
		type master;
		file "c.db";
		match-clients { any; };
	};
	zone "c" {
		type master;
		file "c2.db";
	};
};)",
	     {E(2, "unknown option 'recursoin' (did you mean 'recursion'?)"),
	      E(6, "option 'match-clients' is not allowed in 'zone' (it belongs in 'view')")},
	     R"(view "inside" {
	recursion no;
	zone "c" {
		type master;
		file "c.db";

	};
	zone "c" {
		type master;
		file "c2.db";
	};
};)"},
	    {"a byte-order mark, a later-version setting and a missing file",
	     "\xef\xbb\xbfoptions {\n\tresponse-policy { zone \"rpz\"; } nsdname-wait-recurse "
	     "no;\n};\nzone \"rpz\" {\n\ttype master;\n};\n",
	     {E(1, "file begins with a UTF-8 byte-order mark; save it without one"),
	      E(2, "'nsdname-wait-recurse' is not supported by this version (9.9)")},
	     "options {\n\tresponse-policy { zone \"rpz\"; };\n};\nzone \"rpz\" {\n\ttype "
	     "master;\n};\n"},
	    {"a ';' left out before a misspelt clause, and a slave zone without masters",
	     R"(options {
	directory "/tmp" allow-tranfser { none; };
};
zone "b" {
	type slave;
	file "b.db";
};)",
	     {E(2, "expected ';' near 'allow-tranfser'"),
	      E(2, "unknown option 'allow-tranfser' (did you mean 'allow-transfer'?)")},
	     R"(options {
	directory "/tmp"; allow-transfer { none; };
};
zone "b" {
	type slave;
	file "b.db";
};)"},
	    {"a later-version setting and a bad one after it in response-policy",
	     R"(options {
	response-policy { zone "rpz"; } nsip-wait-recurse no max-policy-ttl 60s;
};
zone "rpz" {
	type master;
};)",
	     {E(2, "'nsip-wait-recurse' is not supported by this version (9.9)"),
	      E(2, "'60s': time values with units are not supported by this version")},
	     R"(options {
	response-policy { zone "rpz"; } max-policy-ttl 60;
};
zone "rpz" {
	type master;
};)"},
	    {"a closing quote left out, and a zone without its file",
	     R"(options {
	directory "/var/cache/morva;
	pid-file "/run/morva.pid";
};
zone "c" {
	type master;
};)",
	     {E(2, "missing closing '\"' on this line (the string that starts here runs on to "
	           "the '\"' at line 3)")},
	     R"(options {
	directory "/var/cache/morva";
	pid-file "/run/morva.pid";
};
zone "c" {
	type master;
};)"},
	    {"an update-policy rule that did not parse, and a master zone without its file",
	     R"(zone "a" {
	type master;
	file "a.db";
	auto-dnssec maintain;
	update-policy { grant k.example. subdomian a.example. ANY; };
};
zone "b" {
	type master;
	inline-signing maybe;
	auto-dnssec maintain;
};)",
	     {E(5, "invalid match type 'subdomian' (did you mean 'subdomain'?)"),
	      E(9, "invalid value 'maybe' for 'inline-signing' (expected 'yes' or 'no')")},
	     R"(zone "a" {
	type master;
	file "a.db";
	auto-dnssec maintain;
	update-policy { grant k.example. subdomain a.example. ANY; };
};
zone "b" {
	type master;
	inline-signing yes;
	auto-dnssec maintain;
};)"},
	    {"a filter-aaaa-on-v4 that did not parse: its default is not taken for it",
	     R"(options {
	filter-aaaa-on-v4 maybee;
	filter-aaaa { 10.0.0.0/8; };
};)",
	     {E(2, "invalid value 'maybee' for 'filter-aaaa-on-v4' (expected 'yes', 'no' or "
	           "'break-dnssec')")},
	     R"(options {
	filter-aaaa-on-v4 yes;
	filter-aaaa { 10.0.0.0/8; };
};)"},
	    {"a clause given twice and a zone without its type",
	     R"(options {
	directory "/a";
	directory "/b";
};
zone "d" {
	file "d.db";
};)",
	     {E(3, "'directory' redefined (previous definition at test.conf:2)")},
	     R"(options {
	directory "/a";

};
zone "d" {
	file "d.db";
};)"},
	};
	for (const Round &r : rounds)
		expect_one_round(r);
}

// Real configurations with a clause of a later version written into each
// options, view and zone block in turn (on the line of its '{', so no line
// moves): the one parse error, then exactly the messages of the
// configuration as it was.
TEST(Recovery, LaterClauseInEveryBlockOfTheFixtures) {
	// Each path starts with a slash because it is appended directly to TOLM9_TEST_DATA. A file
	// added here has to parse without errors, though it may well give check messages.
	const char *files[] = {"/cli/errors-zones.conf", "/cli/views.conf",
	                       "/cli/warnings.conf",     "/cli/simple.conf",
	                       "/cli/secrets.conf",      "/parser/full.conf",
	                       "/robust/messages.conf",  "/cli/acl-repeated.conf"};
	// Matches a block header that is the first thing on its line, with a name and an optional
	// second word for views and zones. The pattern ends in the brace, so the end of a match is the
	// place just inside the block. A header that follows other text on the same line is not
	// matched.
	const std::regex block_start(
	    R"((^|\n)\s*(options|view\s+\S+(\s+\S+)?|zone\s+\S+(\s+\S+)?)\s*\{)");
	// Counts insertions over all files. The inner loop runs zero times when nothing matches, and
	// this count is what keeps such a run from passing unnoticed.
	size_t tried = 0;
	for (const char *name : files) {
		std::ifstream in(std::string(TOLM9_TEST_DATA) + name);
		ASSERT_TRUE(in) << name;
		// The extra parentheses around the first iterator are needed: without them the line would
		// declare a function named text instead of reading the file.
		std::string text((std::istreambuf_iterator<char>(in)),
		                 std::istreambuf_iterator<char>());
		// Checked once per file and then used as the measure for each insertion into it, so it
		// must come from the text before anything is inserted.
		CheckOutcome original = check_config(text);
		ASSERT_TRUE(original.parsed) << name << original;
		// The iterator refers into text, which therefore has to stay unchanged while the loop
		// runs; the altered configuration is built as a separate string. A default-constructed
		// iterator marks the end.
		for (auto m = std::sregex_iterator(text.begin(), text.end(), block_start);
		     m != std::sregex_iterator(); ++m) {
			// Offset just behind the brace. For a text that begins with "options {" the match has
			// position 0 and length 9, so at is 9 and the clause goes in as the tenth character
			// onwards.
			size_t at = static_cast<size_t>(m->position() + m->length());
			std::string broken =
			    text.substr(0, at) + " prefetch 2 9;" + text.substr(at);
			unsigned line = static_cast<unsigned>(std::count(
			                    text.begin(),
			                    text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) +
			                1;
			SCOPED_TRACE(std::string(name) + ":" + std::to_string(line));
			CheckOutcome first = check_config_recovering(broken);
			ASSERT_TRUE(first.checked) << first;
			// The same wording is expected in options, view and zone blocks alike: the version
			// message takes precedence over any complaint about where the clause stands.
			std::vector<Message> expected{
			    E(line, "'prefetch' is not supported by this version (9.9)")};
			expected.insert(expected.end(), original.messages.begin(),
			                original.messages.end());
			EXPECT_EQ(first.messages, expected);
			EXPECT_EQ(first.result, original.result);
			tried++;
		}
	}
	// The bound is a floor, not an exact count, so blocks may be added to the data files freely;
	// removing many of them, or breaking the pattern, makes the test fail.
	EXPECT_GT(tried, 20u);
}

// An include that cannot be read is reported at the include, and the rest is
// checked: every mistake of what was read is reported, but nothing that the
// file may have held (a definition, a clause of the block it stands in) is
// reported as missing or undefined.
TEST(Recovery, UnreadIncludeAndTheRestChecked) {
	const struct {
		const char *name;
		const char *text;
		std::vector<Message> messages;
	} cases[] = {
	    {"at the top level: definitions may be in it",
	     R"(include "/no/such/dir/defs.conf";
zone "a" {
	type master;
};
zone "b" {
	type slave;
	file "b";
};
zone "c" {
	type slave;
	file "c";
	masters { upstream; };
	allow-transfer { inside; };
};
controls {
	inet 127.0.0.1 allow { localhost; } keys { "ctl-key"; };
};
server 192.0.2.1 {
	keys { "xfer"; };
};
key "bad" {
	algorithm hmac-sha256;
	secret "not base64!";
};)",
	     {E(1, "cannot open '/no/such/dir/defs.conf': No such file or directory"),
	      E(2, "zone 'a': missing 'file' entry"), E(5, "zone 'b': missing 'masters' entry"),
	      E(23, "bad secret 'bad base64 encoding'")}},
	    {"in a zone: its clauses may be in it",
	     R"(zone "a" {
	include "/no/such/dir/a.conf";
};
zone "b" {
	type master;
	include "/no/such/dir/b.conf";
	auto-dnssec maintain;
};
zone "c" {
	type slave;
	include "/no/such/dir/c.conf";
	forward only;
};
zone "d" {
	type master;
	allow-transfer { nosuch; };
};)",
	     {E(2, "cannot open '/no/such/dir/a.conf': No such file or directory"),
	      E(6, "cannot open '/no/such/dir/b.conf': No such file or directory"),
	      E(11, "cannot open '/no/such/dir/c.conf': No such file or directory"),
	      E(16, "undefined ACL 'nosuch'"), E(14, "zone 'd': missing 'file' entry")}},
	    {"in options, a key and logging",
	     R"(options {
	include "/no/such/dir/forwarders.conf";
	forward only;
};
key "k" {
	include "/no/such/dir/k.conf";
};
logging {
	include "/no/such/dir/channels.conf";
	channel "c" {
		include "/no/such/dir/c.conf";
	};
	category default { c; elsewhere; };
};)",
	     {E(2, "cannot open '/no/such/dir/forwarders.conf': No such file or directory"),
	      E(6, "cannot open '/no/such/dir/k.conf': No such file or directory"),
	      E(9, "cannot open '/no/such/dir/channels.conf': No such file or directory"),
	      E(11, "cannot open '/no/such/dir/c.conf': No such file or directory")}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		CheckOutcome out = check_config_recovering(c.text);
		// An unread include leaves both flags set apart from each other: the parse counts as
		// failed, but the check runs all the same.
		EXPECT_FALSE(out.parsed) << out;
		EXPECT_TRUE(out.checked) << out;
		EXPECT_EQ(out.messages, c.messages) << out;
	}
}

// A statement that failed as a whole, or a definition or a required clause
// that was lost: nothing is checked, so nothing is reported as undefined or
// missing on its account.
TEST(Recovery, NoCheckWithoutWhatOthersNeed) {
	// Each text holds a later use or requirement that the failed statement would have met, such as
	// "inside" in allow-transfer, so a check that ran would show up as a second message. What was
	// lost decides, not the kind of mistake: port 70000 in listen-on lets the check run in the
	// rounds above, but in a masters list that a zone names it does not.
	const struct {
		const char *name;
		const char *text;
		std::vector<Message> messages;
	} cases[] = {
	    {"an acl whose list failed",
	     "acl \"inside\" { 10.0.0.300; };\nzone \"a\" { type master; file \"a\"; "
	     "allow-transfer "
	     "{ inside; }; };",
	     {E(1, "invalid address '10.0.0.300'")}},
	    {"a key written where keys are not allowed",
	     "options {\n\tkey \"k\" { algorithm hmac-sha256; secret \"c2VjcmV0\"; };\n};\nzone "
	     "\"a\" { type master; file \"a\"; allow-update { key \"k\"; }; };",
	     {E(2, "option 'key' is not allowed in 'options' (it belongs at the top level or in "
	           "'view')")}},
	    {"a masters list that failed",
	     "masters \"m\" port 70000 { 192.0.2.1; };\nzone \"a\" { type slave; file \"a\"; "
	     "masters { m; }; };",
	     {E(1, "port '70000' is out of range (0..65535)")}},
	    {"a zone's file with a typo",
	     "zone \"a\" {\n\ttype master;\n\tfiel \"a.db\";\n};",
	     {E(3, "unknown option 'fiel' (did you mean 'file'?)")}},
	    {"a zone whose braces are broken",
	     "zone \"a\" {\n\ttype master;\n\tfile \"a.db\";\n",
	     {E(3, "expected '}' near end of file (to close the '{' at line 1)")}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		CheckOutcome out = check_config_recovering(c.text);
		EXPECT_FALSE(out.checked) << out;
		EXPECT_EQ(out.messages, c.messages) << out;
		// With no check to supply a result, the failed parse has to give one itself, and it must
		// be a failure.
		EXPECT_EQ(out.result, RESULT_FAILURE) << out;
	}
}

} // namespace
