// Server statements: prefixes without extra bits, source options of the
// right family, no prefix twice, and keys that the scope defines.
#include <gtest/gtest.h>

#include "capture.h"

namespace {

using namespace tolm9test;

using Case = tolm9test::CheckCase;

// A macro and not a constant, because the key statements below are built by joining adjacent
// string literals, which works only with literals. The text includes the ';' that ends the key
// statement.
#define KEY_BODY "{ algorithm hmac-sha256; secret \"c2VjcmV0\"; };"

TEST(Server, PrefixAndSourceOptions) {
	tolm9test::expect_check_cases({
	    {"no server statements", "", {}, RESULT_SUCCESS},
	    {"extra bits beyond the prefix",
	     R"(server 192.0.2.1/24 { };
server 192.0.2.0/24 { };
server 2001:db8::1/64 { };)",
	     {E(1, "server '192.0.2.1/24': invalid prefix (extra bits specified)"),
	      E(3, "server '2001:db8::1/64': invalid prefix (extra bits specified)")},
	     RESULT_FAILURE},
	    {"an IPv6 source option for an IPv4 server",
	     R"(server 10.0.0.1 { query-source-v6 ::1; transfer-source 10.0.0.2; };)",
	     {E(1, "server '10.0.0.1/32': query-source-v6 not legal")},
	     RESULT_FAILURE},
	    {"IPv4 source options for an IPv6 server, in table order",
	     R"(server 2001:db8::1 {
  query-source 10.0.0.3;
  notify-source 10.0.0.2;
  transfer-source 10.0.0.1;
  transfer-source-v6 2001:db8::2;
};)",
	     {E(1, "server '2001:db8::1/128': transfer-source not legal"),
	      E(1, "server '2001:db8::1/128': notify-source not legal"),
	      E(1, "server '2001:db8::1/128': query-source not legal")},
	     RESULT_FAILURE},
	    {"an IPv4-mapped address is an IPv6 server",
	     R"(server ::ffff:10.0.0.1 { notify-source-v6 ::1; };
server 10.0.0.1 { };)",
	     {},
	     RESULT_SUCCESS},
	});
}

TEST(Server, Duplicates) {
	tolm9test::expect_check_cases({
	    {"one address with different lengths",
	     R"(server 10.0.0.0/8 { };
server 10.0.0.0/16 { };
server 10.0.0.0 { };)",
	     {},
	     RESULT_SUCCESS},
	    {"three of one prefix: the second once, the third twice",
	     R"(server 10.0.0.1 { };
server 10.0.0.1/32 { };
server 10.0.0.1 { };)",
	     {E(2, "server '10.0.0.1/32': already exists previous definition: test.conf:1"),
	      E(3, "server '10.0.0.1/32': already exists previous definition: test.conf:1"),
	      E(3, "server '10.0.0.1/32': already exists previous definition: test.conf:2")},
	     RESULT_FAILURE},
	    {"duplicate messages come between a statement's own messages",
	     R"(server 10.0.0.1 { query-source-v6 ::1; keys "nokey"; };
server 10.0.0.2 { };
server 10.0.0.1 { };
server 10.0.0.2 { query-source-v6 ::1; };
server 2001:db8::2 { };
server 2001:db8::2 { };)",
	     {E(1, "server '10.0.0.1/32': query-source-v6 not legal"),
	      E(3, "server '10.0.0.1/32': already exists previous definition: test.conf:1"),
	      E(1, "unknown key 'nokey'"),
	      E(4, "server '10.0.0.2/32': already exists previous definition: test.conf:2"),
	      E(4, "server '10.0.0.2/32': query-source-v6 not legal"),
	      E(6, "server '2001:db8::2/128': already exists previous definition: test.conf:5")},
	     RESULT_FAILURE},
	});
}

// Many statements in few groups: the messages must be exactly those of a
// pairwise comparison, in its order.
TEST(Server, DuplicatesMatchPairwiseComparison) {
	struct Statement {
		std::string address;
		unsigned length;
	};
	std::vector<Statement> statements;
	std::string config;
	for (unsigned i = 0; i < 400; i++) {
		Statement s;
		if (i % 4 == 3) {
			s = {"2001:db8::" + std::to_string(i % 5 + 1), 128};
		} else {
			s = {"10.0." + std::to_string(i * 7 % 13) + ".0", i % 3 == 0 ? 32u : 24u};
		}
		statements.push_back(s);
		// One statement on each line, so the statement at index i is on line i + 1.
		config += "server " + s.address + "/" + std::to_string(s.length) + " { };\n";
	}
	std::vector<Message> expected;
	// The outer loop runs over the first definition and the inner one over its later repeats, so
	// messages are grouped by the earlier statement and not sorted by the line they report.
	for (size_t i = 0; i < statements.size(); i++) {
		for (size_t j = i + 1; j < statements.size(); j++) {
			// Comparing the text is enough here because the loop above writes each address in a
			// single spelling.
			if (statements[j].address != statements[i].address ||
			    statements[j].length != statements[i].length)
				continue;
			expected.push_back(
			    E(static_cast<unsigned>(j + 1),
			      "server '" + statements[j].address + "/" +
			          std::to_string(statements[j].length) +
			          "': already exists previous definition: test.conf:" +
			          std::to_string(i + 1)));
		}
	}
	CheckOutcome out = check_config(config);
	ASSERT_TRUE(out.parsed) << out;
	EXPECT_EQ(out.messages, expected);
	EXPECT_EQ(out.result, RESULT_FAILURE);
}

TEST(Server, Keys) {
	// Key names compare as domain names, so case and a final dot make no difference. In the escape
	// case the C++ literal puts two backslashes into the configuration, and the DNS escape \105 is
	// the decimal code of 'i', which makes the name 'tsig'. A name that cannot be parsed gets a
	// different message from one that is undefined, and the latter is printed as written, dot
	// included. These errors carry the line of the keys clause, not that of the server statement.
	tolm9test::expect_check_cases({
	    {"a key that differs by a final dot or in case",
	     "key \"Tsig\" " KEY_BODY "\nserver 10.0.0.1 { keys \"tsig.\"; };",
	     {},
	     RESULT_SUCCESS},
	    {"a key name written with an escape",
	     "key \"tsig\" " KEY_BODY "\nserver 10.0.0.1 { keys \"ts\\\\105g\"; };",
	     {},
	     RESULT_SUCCESS},
	    {"a key name that is not a domain name",
	     "server 10.0.0.1 {\n  keys \"a..b\";\n};",
	     {E(2, "bad key name 'a..b'")},
	     RESULT_FAILURE},
	    {"an undefined key, as written",
	     "key \"k\" " KEY_BODY "\nserver 10.0.0.1 {\n  keys \"Other.\";\n};",
	     {E(3, "unknown key 'Other.'")},
	     RESULT_FAILURE},
	    {"a view's server finds top-level and view keys",
	     "key \"top\" " KEY_BODY "\nview \"v\" {\n  key \"own\" " KEY_BODY
	     "\n  server 10.0.0.1 { keys \"top\"; };\n  server 10.0.0.2 { keys \"own\"; };\n};",
	     {},
	     RESULT_SUCCESS},
	    {"another view's keys are not visible",
	     "view \"a\" { key \"own\" " KEY_BODY " };\nview \"b\" {\n  server 10.0.0.1 { keys "
	     "\"own\"; };\n};",
	     {E(3, "unknown key 'own'")},
	     RESULT_FAILURE},
	});
}

TEST(Server, Scopes) {
	tolm9test::expect_check_cases({
	    {"a view with servers checks only its own; views without check the top level",
	     R"(server 10.0.0.1/24 { };
view "a" {
  server 10.0.1.1/24 { };
};
view "b" { };
view "c" { };)",
	     {E(3, "server '10.0.1.1/24': invalid prefix (extra bits specified)"),
	      E(1, "server '10.0.0.1/24': invalid prefix (extra bits specified)"),
	      E(1, "server '10.0.0.1/24': invalid prefix (extra bits specified)")},
	     RESULT_FAILURE},
	});
}

} // namespace
