// dns64 statements: prefix family and length, the access lists, and the
// leading zero octets of the suffix for each prefix length.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "check/internal.h"

namespace {

using tolm9test::check_config;
using tolm9test::E;
using tolm9test::Message;

// One global dns64 statement: its name on line 3, its clauses below.
std::string global_dns64(const std::string &prefix, const std::string &clauses) {
	return "\noptions {\n\tdns64 " + prefix + " {\n" + clauses + "\t};\n};\n";
}

TEST(Dns64, SuffixZeroOctetsPerPrefixLength) {
	struct Row {
		const char *prefix;
		const char *reported; // first non-zero octet is the last one that must be zero
		const char *printed;  // how the message prints it (as inet_ntop does)
		const char *accepted; // first non-zero octet is the first one that may be set
		// The count covers the prefix, the four octets of the IPv4 address and, for lengths up to
		// 64, the octet at index 8, which carries no address bits. So /32 gives 4 + 4 + 1 = 9 and
		// /64 gives 8 + 1 + 4 = 13, while /96 gives 12 + 4 = 16, as index 8 lies within the
		// prefix.
		unsigned int octets;
	};
	// For /32, ::100:0:0:0 sets the octet at index 8, the ninth, which is still in the zero range;
	// ::1:0:0:0 sets index 9, the first free one. For /96 no octet is free, so only :: is
	// accepted. The printed form differs for /64 because inet_ntop writes such an address with a
	// dotted IPv4 tail.
	const Row rows[] = {
	    {"2001:db8::/32", "::100:0:0:0", "::100:0:0:0", "::1:0:0:0", 9},
	    {"2001:db8::/40", "::1:0:0:0", "::1:0:0:0", "::100:0:0", 10},
	    {"2001:db8::/48", "::100:0:0", "::100:0:0", "::1:0:0", 11},
	    {"2001:db8::/56", "::1:0:0", "::1:0:0", "::100:0", 12},
	    {"2001:db8::/64", "::100:0", "::1.0.0.0", "::1:0", 13},
	    {"64:ff9b::/96", "::1", "::1", "::", 16},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.prefix);
		auto out = check_config(
		    global_dns64(row.prefix, std::string("\t\tsuffix ") + row.reported + ";\n"));
		ASSERT_TRUE(out.parsed) << out;
		EXPECT_EQ(out.result, RESULT_FAILURE) << out;
		EXPECT_EQ(out.messages,
		          (std::vector<Message>{E(4, std::string("bad suffix '") + row.printed +
		                                         "' leading " + std::to_string(row.octets) +
		                                         " octets not zeros")}));

		out = check_config(
		    global_dns64(row.prefix, std::string("\t\tsuffix ") + row.accepted + ";\n"));
		ASSERT_TRUE(out.parsed) << out;
		EXPECT_EQ(out.result, RESULT_SUCCESS) << out;
		EXPECT_EQ(out.messages, std::vector<Message>{});
	}
}

TEST(Dns64, Statements) {
	struct Case {
		const char *name;
		std::string config;
		oru_result result;
		std::vector<Message> messages;
	};
	const std::vector<Case> cases = {
	    {"a /32 whose suffix is set only in its last 7 octets",
	     global_dns64("2001:db8::/32", "\t\tsuffix ::ff:ffff:ffff:ffff;\n"),
	     RESULT_SUCCESS,
	     {}},
	    {"a /64 whose suffix is set only in its last 3 octets",
	     global_dns64("2001:db8::/64", "\t\tsuffix ::ff:ffff;\n"),
	     RESULT_SUCCESS,
	     {}},
	    {"an IPv4 prefix: nothing else of it is examined",
	     global_dns64("192.0.2.0/24", "\t\tclients { nosuch; };\n\t\tsuffix ::1;\n"),
	     RESULT_FAILURE,
	     {E(3, "dns64 requires a IPv6 prefix")}},
	    {"a prefix length not allowed",
	     global_dns64("2001:db8::/33", "\t\tclients { nosuch; };\n"),
	     RESULT_FAILURE,
	     {E(3, "bad prefix length 33 [32/40/48/56/64/96]")}},
	    {"an IPv4 suffix is logged against the statement",
	     global_dns64("64:ff9b::/96", "\t\tsuffix 192.0.2.1;\n"),
	     RESULT_FAILURE,
	     {E(3, "dns64 requires a IPv6 suffix")}},
	    {"the access lists are built",
	     global_dns64("64:ff9b::/96", "\t\tclients { any; };\n"
	                                  "\t\texclude { nosuch; };\n"
	                                  "\t\tmapped { !192.0.2.0/24; any; };\n"),
	     RESULT_FAILURE,
	     {E(5, "undefined ACL 'nosuch'")}},
	    {"a bad statement does not stop the list",
	     R"(
options {
	dns64 2001:db8::/31 { };
	dns64 192.0.2.0/24 { };
	dns64 64:ff9b::/96 { suffix ::1; };
};
)",
	     RESULT_FAILURE,
	     {E(3, "bad prefix length 31 [32/40/48/56/64/96]"),
	      E(4, "dns64 requires a IPv6 prefix"),
	      E(5, "bad suffix '::1' leading 16 octets not zeros")}},
	    {"every view without dns64 of its own examines the global ones",
	     R"(
options {
	dns64 2001:db8::/33 { };
};
view "a" {
};
view "b" {
	dns64 64:ff9b::/96 { };
};
view "c" {
};
)",
	     RESULT_FAILURE,
	     {E(3, "bad prefix length 33 [32/40/48/56/64/96]"),
	      E(3, "bad prefix length 33 [32/40/48/56/64/96]")}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		auto out = check_config(c.config);
		ASSERT_TRUE(out.parsed) << out;
		EXPECT_EQ(out.result, c.result) << out;
		EXPECT_EQ(out.messages, c.messages) << out;
	}
}

// The check's own code, which the view pass keeps as its last step's: the
// ACL builder's code, unless a later statement fails.
TEST(Dns64, ResultIsTheBuildersUnlessALaterFailure) {
	struct Case {
		const char *name;
		std::string config;
		oru_result result;
	};
	// Both rows name an undefined acl, which yields RESULT_NOTFOUND. In the second row the bad
	// length 97 of the next statement replaces that code with RESULT_FAILURE.
	const std::vector<Case> cases = {
	    {"builder fails", global_dns64("64:ff9b::/96", "\t\tclients { nosuch; };\n"),
	     RESULT_NOTFOUND},
	    {"a later statement fails", R"(
options {
	dns64 64:ff9b::/96 { clients { nosuch; }; };
	dns64 64:ff9b::/97 { };
};
)",
	     RESULT_FAILURE},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		tolm9test::Capture cap;
		cfg_obj *tree = cap.parse(c.config);
		ASSERT_NE(tree, nullptr);
		// The view pass is run on the global options, without a view, because the check of the
		// whole configuration reports RESULT_FAILURE for both rows and could not tell them apart.
		EXPECT_EQ(
		    verify_view(tree, nullptr, nullptr, dns_rdataclass_in, cap.log(), cap.mem()),
		    c.result);
		cfg_obj_destroy(&tree);
	}
}

} // namespace
