// The printer: canonical text that parses back to the same tree, so that
// print, parse, print is a fixed point; CFG_PRINTER_XKEY hides key secrets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "shape.h"

namespace tolm9test {
namespace {

namespace fs = std::filesystem;

/* Prints the tree, parses the print, prints again: the same text and the
 * same tree both times. */
void expect_fixed_point(const cfg_obj *tree, const std::string &what) {
	std::string once = print_tree(tree);
	// The second parse gets a name of its own, so its messages cannot be mistaken for those about
	// the original text.
	Parsed again(once, "printed.conf");
	// This ends only the helper, not the calling test, so a loop over several trees goes on to the
	// next one. The printed text is part of the failure, since it exists nowhere else.
	ASSERT_EQ(again.result, RESULT_SUCCESS)
	    << what << "\n"
	    << ::testing::PrintToString(again.messages()) << "\n"
	    << once;
	// Equal text is not enough by itself: a clause dropped by the printer would be missing from
	// both prints, and they would still agree. The comparison of shapes with the first tree
	// catches that.
	EXPECT_EQ(print_tree(again.root()), once) << what;
	EXPECT_EQ(shape(again.root()), shape(tree)) << what;
}

// The callback does the checking, so a walk that visited no fixture would pass unnoticed. The two
// file names and the minimum count after it rule that out.
TEST(Printer, RoundTripOverEveryFixture) {
	size_t printed = 0;
	bool full = false, included = false;
	for_each_parsed_fixture([&](const Parsed &p, const fs::path &path) {
		expect_fixed_point(p.root(), path.string());
		printed++;
		// The flags are only ever raised, so the order in which the fixtures come does not matter.
		full = full || path.filename() == "full.conf";
		included = included || path.filename() == "main.conf";
	});
	EXPECT_TRUE(full);
	EXPECT_TRUE(included);
	EXPECT_GE(printed, 3u);
}

// `printed` is the exact output expected for `text`, down to tabs and the last newline.
struct PrintCase {
	const char *text;
	const char *printed;
};

// Labels a failing row with its input; like the table's other helpers it must share a namespace
// with its type for gtest to find it.
std::ostream &operator<<(std::ostream &os, const PrintCase &c) {
	return os << c.text;
}

class Canonical : public ::testing::TestWithParam<PrintCase> {};

TEST_P(Canonical, Form) {
	Parsed p(GetParam().text);
	ASSERT_EQ(p.result, RESULT_SUCCESS) << ::testing::PrintToString(p.messages());
	// The fixed point alone would accept any consistent layout; this pins the one that is wanted.
	EXPECT_EQ(print_tree(p.root()), GetParam().printed);
	expect_fixed_point(p.root(), GetParam().text);
}

const PrintCase canonical_cases[] = {
    {"", ""},
    {"options{directory /d;RECURSION yes;port 0x35;};",
     "options {\n\tdirectory \"/d\";\n\trecursion yes;\n\tport 0x35;\n};\n"},
    {"zone z IN { type MASTER; file f; };",
     "zone \"z\" \"IN\" {\n\ttype \"MASTER\";\n\tfile \"f\";\n};\n"},
    {"acl a { 10/8; !key k; ! { any; }; \"name\"; localnets; 192.0.2.1; };",
     "acl \"a\" { 10.0.0.0/8; !key \"k\"; !{ any; }; \"name\"; localnets; 192.0.2.1; };\n"},
    {"controls { unix \"/s\" perm 0660 owner 0 group 0; inet * port * allow { any; }; };",
     "controls {\n\tunix \"/s\" perm 0660 owner 0 group 0;\n\tinet * port * allow { any; };\n};\n"},
    {"options { max-cache-size 16M; datasize unlimited; notify-source * port 53; version none; };",
     "options {\n\tmax-cache-size 16M;\n\tdatasize unlimited;\n\tnotify-source * port "
     "53;\n\tversion none;\n};\n"},
    {"options { server-id \"a \\\"q\\\" \\\\ b\"; dnssec-validation auto; notify master-only; };",
     "options {\n\tserver-id \"a \\\"q\\\" \\\\ b\";\n\tdnssec-validation auto;\n\tnotify "
     "master-only;\n};\n"},
    {"zone z { type slave; dialup \"yes\"; masters { 10.0.0.1 port 53 key k; list; }; };",
     "zone \"z\" {\n\ttype \"slave\";\n\tdialup \"yes\";\n\tmasters {\n\t\t10.0.0.1 port 53 key "
     "\"k\";\n\t\t\"list\";\n\t};\n};\n"},
    {"zone z { type master; update-policy { grant k zonesub ANY; grant * self * A; }; };",
     "zone \"z\" {\n\ttype \"master\";\n\tupdate-policy {\n\t\tgrant \"k\" zonesub "
     "\"ANY\";\n\t\tgrant \"*\" self \"*\" \"A\";\n\t};\n};\n"},
    {"zone z { type master; update-policy Local; };",
     "zone \"z\" {\n\ttype \"master\";\n\tupdate-policy local;\n};\n"},
    {"logging { channel c { null; syslog; severity debug 2; }; };",
     "logging {\n\tchannel \"c\" {\n\t\tnull;\n\t\tsyslog;\n\t\tseverity debug 2;\n\t};\n};\n"},
    {"options { root-delegation-only; query-source * port 53; };",
     "options {\n\troot-delegation-only;\n\tquery-source * port 53;\n};\n"},
    {"options { dns64 64:ff9b::/96 { clients { any; }; suffix ::1; }; };",
     "options {\n\tdns64 64:ff9b::/96 {\n\t\tclients { any; };\n\t\tsuffix ::1;\n\t};\n};\n"},
    {"options { rrset-order { order random; name \"x\" order fixed; }; };",
     "options {\n\trrset-order {\n\t\t\"order\" \"random\";\n\t\tname \"x\" \"order\" "
     "\"fixed\";\n\t};\n};\n"},
    {"dlz d { database \"drv a b\"; search yes; }; view v { dlz e { database x; }; dlz f { }; };",
     "dlz \"d\" {\n\tdatabase \"drv a b\";\n\tsearch yes;\n};\nview \"v\" {\n\tdlz \"e\" "
     "{\n\t\tdatabase \"x\";\n\t};\n\tdlz \"f\" {\n\t};\n};\n"},
    {"server 10.0.0.0/8 { keys { k; }; }; server fe80::1%1 { };",
     "server 10.0.0.0/8 {\n\tkeys \"k\";\n};\nserver fe80::1%1 {\n};\n"},
};
// Each row runs as its own test under Parser/Canonical.
INSTANTIATE_TEST_SUITE_P(Parser, Canonical, ::testing::ValuesIn(canonical_cases));

TEST(Printer, HiddenKeySecrets) {
	// The directory deliberately has the same text as the first secret: hiding must go by the
	// clause, not by the string.
	Parsed p("key k { algorithm hmac-sha256; secret \"c2VjcmV0\"; };\n"
	         "view v { key w { secret \"dG9w\"; algorithm hmac-md5; }; };\n"
	         "options { directory \"c2VjcmV0\"; };\n");
	ASSERT_EQ(p.result, RESULT_SUCCESS);
	std::string hidden = print_tree(p.root(), CFG_PRINTER_XKEY);
	// Searching for the secret alone would find the directory. The longer string matches only a
	// secret that closes its key block right before the view, as in the input.
	EXPECT_EQ(hidden.find("c2VjcmV0\";\n};\nview"), std::string::npos);
	EXPECT_EQ(hidden.find("dG9w"), std::string::npos);
	EXPECT_NE(hidden.find("\tsecret \"****\";\n"), std::string::npos);
	// Two tabs mean the key inside the view, so hiding reaches nested blocks as well.
	EXPECT_NE(hidden.find("\t\tsecret \"****\";\n"), std::string::npos);
	// The same characters outside a key are ordinary data and remain visible.
	EXPECT_NE(hidden.find("directory \"c2VjcmV0\""), std::string::npos);
	// Without the flag the secrets are printed in full, which the round trip needs in order to get
	// the same tree back.
	std::string shown = print_tree(p.root());
	EXPECT_NE(shown.find("secret \"c2VjcmV0\""), std::string::npos);
	EXPECT_NE(shown.find("secret \"dG9w\""), std::string::npos);
}

/* A trust anchor's key data goes the same way as a key's secret; its name,
 * flags, protocol and algorithm stay. */
TEST(Printer, HiddenTrustAnchorData) {
	// Three places are covered: both kinds of top-level statement, and one nested in a view.
	Parsed p("trusted-keys { \"example.\" 257 3 8 \"QW5jaG9y\"; };\n"
	         "managed-keys { \".\" initial-key 257 3 8 \"TWFuYWdlZA==\"; };\n"
	         "view v { trusted-keys { \"v.\" 256 3 13 \"Vmlldw==\"; }; };\n");
	ASSERT_EQ(p.result, RESULT_SUCCESS) << ::testing::PrintToString(p.messages());
	// Comparing the whole output also proves that nothing but the last field of each entry is
	// replaced.
	EXPECT_EQ(print_tree(p.root(), CFG_PRINTER_XKEY),
	          "trusted-keys {\n\t\"example.\" 257 3 8 \"****\";\n};\n"
	          "managed-keys {\n\t\".\" \"initial-key\" 257 3 8 \"****\";\n};\n"
	          "view \"v\" {\n\ttrusted-keys {\n\t\t\"v.\" 256 3 13 \"****\";\n\t};\n};\n");
	// The plain print must still carry the data, or the check above could pass on a printer that
	// masks it regardless of the flag.
	std::string shown = print_tree(p.root());
	for (const char *data : {"QW5jaG9y", "TWFuYWdlZA==", "Vmlldw=="})
		EXPECT_NE(shown.find(data), std::string::npos) << data;
}

TEST(Printer, ObjectsBelowTheRoot) {
	Parsed p("options { listen-on port 53 { any; !10/8; }; port 1; };");
	ASSERT_EQ(p.result, RESULT_SUCCESS);
	// A value is printed without its clause name and without the closing semicolon, which belong
	// to the enclosing block.
	EXPECT_EQ(print_tree(at(p.root(), "options/port")), "1");
	EXPECT_EQ(print_tree(first(at(p.root(), "options/listen-on"))),
	          "port 53 { any; !10.0.0.0/8; }");
	// Indentation counts from the object printed, not from its depth in the file: the clauses get
	// one tab and the closing brace none. No semicolon or newline follows, as those come with the
	// statement around it.
	EXPECT_EQ(print_tree(clause(p.root(), "options")),
	          "{\n\tlisten-on port 53 { any; !10.0.0.0/8; };\n\tport 1;\n}");
	// No tree at all gives empty text.
	EXPECT_EQ(print_tree(nullptr), "");
}

} // namespace
} // namespace tolm9test
