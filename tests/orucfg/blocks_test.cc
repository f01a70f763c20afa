// Blocks and statements: each snippet, and the tree it gives.
#include <gtest/gtest.h>

#include "shape.h"

namespace tolm9test {
namespace {

// Parses small configuration snippets and compares the tree that comes out, written back as text,
// with the text expected. For a table row, Parsed parses the snippet and holds the result, the
// messages and the tree; at() then picks one node by its path and shape() writes that node as a
// string. The plain tests after the table look at what one such string does not show well, such as
// the number and order of repeated clauses, letter case, empty input and line numbers. Each test
// checks the result first and reads the tree only after a successful parse.
struct BlockCase {
	const char *text;
	// The first word says which map to start from. "top/zone" gives the list of all zone
	// statements at the top level, while "zone/max-refresh-time" gives a clause from inside the
	// zone's own options, here 60.
	const char *path;
	// Braces stand for a map, brackets for a list and parentheses for a tuple. A tuple shows an
	// optional field that was not written as void, as in port=void, but a map leaves out clauses
	// that were not written. In a map, void means the clause stands there without a value, as with
	// "syslog;".
	const char *shape;
};

// GoogleTest finds this operator through the namespace of BlockCase and uses it to print the
// parameter of a failing row. Without it the struct would be shown as raw bytes, and the snippet
// at fault would be hard to find.
std::ostream &operator<<(std::ostream &os, const BlockCase &c) {
	return os << c.text;
}

class Blocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(Blocks, GiveTheirTree) {
	const BlockCase &c = GetParam();
	Parsed p(c.text);
	// Fatal, because the shape check below must not walk the tree of a failed parse.
	ASSERT_EQ(p.result, RESULT_SUCCESS) << ::testing::PrintToString(p.messages());
	// A successful parse may still log something, so the result alone is not enough: a row also
	// fails when its snippet draws a message.
	EXPECT_TRUE(p.messages().empty()) << ::testing::PrintToString(p.messages());
	// The whole string is compared, so the order of clauses and each void field count too.
	EXPECT_EQ(shape(at(p.root(), c.path)), c.shape);
}

const BlockCase block_cases[] = {
    // top-level statements
    {"options { directory \"/d\"; recursion no; };", "top/options",
     R"({directory: "/d"; recursion: no})"},
    {"acl internal { 10/8; !10.1/16; }; acl \"b\" { internal; };", "top/acl",
     R"([(name="internal" value=[10.0.0.0/8, (negated=10.1.0.0/16)]), (name="b" value=["internal"])])"},
    {"kal k1 { any; };", "top/kal", R"([(name="k1" value=["any"])])"},
    {"key \"k\" { algorithm hmac-sha256; secret \"c2VjcmV0\"; }; key k2 { };", "top/key",
     R"(["k"{algorithm: "hmac-sha256"; secret: "c2VjcmV0"}, "k2"{}])"},
    {"masters m port 5300 { 192.0.2.1; other key k; };", "top/masters",
     R"([(name="m" port=5300 addresses=[(masterselement=sa:192.0.2.1#0 key=void), (masterselement="other" key="k")])])"},
    {"masters m { };", "top/masters", R"([(name="m" port=void addresses=[])])"},
    {"server 192.0.2.0/24 { bogus yes; keys k; }; server 2001:db8::1 { keys { \"k2\"; }; };",
     "top/server", R"([192.0.2.0/24{bogus: yes; keys: "k"}, 2001:db8::1/128{keys: "k2"}])"},
    {"trusted-keys { \".\" 257 3 8 \"AwEAAa\n  bbb\"; example. 256 3 5 \"Cc==\"; }; trusted-keys { "
     "};",
     "top/trusted-keys",
     "[[(name=\".\" flags=257 protocol=3 algorithm=8 key=\"AwEAAa\n  bbb\"), (name=\"example.\" "
     "flags=256 protocol=3 algorithm=5 key=\"Cc==\")], []]"},
    {"managed-keys { \".\" initial-key 257 3 8 \"AwE=\"; };", "top/managed-keys",
     R"([[(name="." init="initial-key" flags=257 protocol=3 algorithm=8 key="AwE=")]])"},
    {"view \"v\" { }; view \"w\" CHAOS { };", "top/view",
     R"([(name="v" class=void options={}), (name="w" class="CHAOS" options={})])"},
    {"zone \"a\" { type hint; file \"root\"; }; zone \"b\" in { type stub; };", "top/zone",
     R"([(name="a" class=void options={type: "hint"; file: "root"}), (name="b" class="in" options={type: "stub"})])"},
    {"zone . { type hint; };", "top/zone", R"([(name="." class=void options={type: "hint"})])"},
    {"statistics-channels { inet 127.0.0.1 port 8053 allow { 127.0.0.1; }; inet *; };",
     "top/statistics-channels",
     R"([{inet: [(address=sa:127.0.0.1#8053 allow=[127.0.0.1/32]), (address=sa:0.0.0.0#0 allow=void)]}])"},
    {"lwres { listen-on port 921 { 127.0.0.1; ::1 port 5353; }; view \"v\" IN; search { a; \"b\"; "
     "}; ndots 2; };",
     "top/lwres",
     R"([{listen-on: (port=921 addresses=[sa:127.0.0.1#0, sa:::1#5353]); view: (name="v" class="IN"); search: ["a", "b"]; ndots: 2}])"},
    // dlz: a named map at the top level and in a view, may repeat
    {"dlz \"db\" { database \"mysql {host=localhost}\"; search no; }; dlz other { };", "top/dlz",
     R"(["db"{database: "mysql {host=localhost}"; search: no}, "other"{}])"},
    {"view v { dlz a { database \"x\"; }; dlz b { search yes; }; };", "view/dlz",
     R"(["a"{database: "x"}, "b"{search: yes}])"},
    // logging
    {"logging { channel c { file \"/l\" versions 3 size 10m; severity info; print-time yes; }; "
     "category default { c; default_syslog; }; category lame-servers { null; }; };",
     "top/logging",
     R"({channel: ["c"{file: (file="/l" versions=3 size=u64:10485760); severity: (level="info" debuglevel=void); print-time: yes}]; category: [(name="default" destinations=["c", "default_syslog"]), (name="lame-servers" destinations=["null"])]})"},
    {"logging { channel a { file \"f\" versions unlimited; severity debug 3; }; channel b { syslog "
     "daemon; print-severity no; print-category yes; }; channel c { syslog; }; channel d { null; "
     "stderr; severity dynamic; }; };",
     "top/logging",
     R"({channel: ["a"{file: (file="f" versions="unlimited" size=void); severity: (level="debug" debuglevel=3)}, "b"{syslog: "daemon"; print-severity: no; print-category: yes}, "c"{syslog: void}, "d"{null: void; stderr: void; severity: (level="dynamic" debuglevel=void)}]})"},
    {"logging { };", "top/logging", "{}"},
    // controls: a list of maps, one per statement
    {"controls { inet 127.0.0.1 port 953 allow { localhost; } keys { ctl-key; }; inet * port * "
     "allow { any; }; unix \"/run/c\" perm 0660 owner 0 group 25 keys { \"k\"; }; }; controls { };",
     "top/controls",
     R"([{inet: [(address=sa:127.0.0.1#953 allow=["localhost"] keys=["ctl-key"]), (address=sa:0.0.0.0#0 allow=["any"] keys=void)]; unix: [(path="/run/c" perm=432 owner=0 group=25 keys=["k"])]}, {}])"},
    {"controls { inet ::1 allow { ::1; }; };", "top/controls",
     R"([{inet: [(address=sa:::1#0 allow=[::1/128] keys=void)]}])"},
    // views hold zones, keys, servers, trust anchors and view options
    {"view v { match-clients { key k; }; match-destinations { any; }; match-recursive-only yes; "
     "zone z { type master; file f; }; key k { algorithm a; secret s; }; server 10.0.0.1 { }; "
     "trusted-keys { . 1 2 3 \"k\"; }; managed-keys { . initial-key 1 2 3 \"k\"; }; recursion no; "
     "allow-query { any; }; dns64 64:ff9b::/96 { }; };",
     "top/view",
     R"([(name="v" class=void options={match-clients: [(key="k")]; match-destinations: ["any"]; match-recursive-only: yes; zone: [(name="z" class=void options={type: "master"; file: "f"})]; key: ["k"{algorithm: "a"; secret: "s"}]; server: [10.0.0.1/32{}]; trusted-keys: [[(name="." flags=1 protocol=2 algorithm=3 key="k")]]; managed-keys: [[(name="." init="initial-key" flags=1 protocol=2 algorithm=3 key="k")]]; recursion: no; allow-query: ["any"]; dns64: [64:ff9b::/96{}]})])"},
    // dns64: the clients list is held as "client"
    {"options { dns64 64:ff9b::/96 { clients { any; }; exclude { ::ffff:0:0/96; }; mapped { !10/8; "
     "any; }; suffix ::42; recursive-only yes; break-dnssec no; }; dns64 2001:db8::/32 { }; };",
     "options/dns64",
     R"([64:ff9b::/96{client: ["any"]; exclude: [::ffff:0.0.0.0/96]; mapped: [(negated=10.0.0.0/8), "any"]; suffix: sa:::42#0; recursive-only: yes; break-dnssec: no}, 2001:db8::/32{}])"},
    // rate-limit
    {"options { rate-limit { responses-per-second 5; window 10; log-only yes; exempt-clients { "
     "10/8; }; slip 2; qps-scale 250; ipv4-prefix-length 24; ipv6-prefix-length 56; max-table-size "
     "1000; min-table-size 10; referrals-per-second 1; nodata-per-second 2; nxdomains-per-second "
     "3; errors-per-second 4; all-per-second 20; }; };",
     "options/rate-limit",
     "{responses-per-second: 5; window: 10; log-only: yes; exempt-clients: [10.0.0.0/8]; slip: 2; "
     "qps-scale: 250; ipv4-prefix-length: 24; ipv6-prefix-length: 56; max-table-size: 1000; "
     "min-table-size: 10; referrals-per-second: 1; nodata-per-second: 2; nxdomains-per-second: 3; "
     "errors-per-second: 4; all-per-second: 20}"},
    // server clauses
    {"server 192.0.2.1 { edns no; edns-udp-size 1232; max-udp-size 1232; provide-ixfr no; "
     "request-ixfr yes; request-nsid yes; transfers 4; transfer-format one-answer; transfer-source "
     "192.0.2.2 port 53; transfer-source-v6 ::1; notify-source *; notify-source-v6 * port *; "
     "query-source address 192.0.2.3; query-source-v6 ::2; };",
     "top/server",
     R"([192.0.2.1/32{edns: no; edns-udp-size: 1232; max-udp-size: 1232; provide-ixfr: no; request-ixfr: yes; request-nsid: yes; transfers: 4; transfer-format: "one-answer"; transfer-source: sa:192.0.2.2#53; transfer-source-v6: sa:::1#0; notify-source: sa:0.0.0.0#0; notify-source-v6: sa:::#0; query-source: sa:192.0.2.3#0; query-source-v6: sa:::2#0}])"},
    // zone clauses
    {"zone z { type slave; file \"f\"; journal \"j\"; database rbt; masters { 1.2.3.4; }; "
     "allow-notify { any; }; allow-update-forwarding { none; }; notify-to-soa yes; try-tcp-refresh "
     "no; max-refresh-time 60; min-refresh-time 30; max-retry-time 20; min-retry-time 10; "
     "multi-master yes; key-directory \"k\"; zone-statistics terse; masterfile-format text; "
     "delegation-only no; };",
     "zone/max-refresh-time", "60"},
    {"zone z { type master; file f; integrity-check yes; check-integrity no; check-sibling yes; "
     "check-wildcard no; check-dup-records warn; check-mx-cname fail; check-srv-cname ignore; "
     "update-check-ksk yes; dnssec-dnskey-kskonly no; dnssec-secure-to-insecure no; "
     "dnssec-loadkeys-interval 60; inline-signing yes; auto-dnssec allow; serial-update-method "
     "unixtime; dnssec-update-mode no-resign; sig-signing-type 65534; sig-signing-nodes 10; "
     "sig-signing-signatures 10; sig-re-signing-interval 5; max-journal-size 1m; notify-delay 5; "
     "};",
     "zone/sig-signing-type", "65534"},
};
// With no name generator the rows are named by index, so a row added in the middle renumbers those
// after it. The rows run as suite Parser/Blocks, which keeps them apart from the plain tests of
// suite Blocks below, although both use the same name in the source.
INSTANTIATE_TEST_SUITE_P(Parser, Blocks, ::testing::ValuesIn(block_cases));

// Every clause of the shared options table parses where it may stand.
TEST(Blocks, RepeatedClausesAreListsInOrder) {
	// The view and key statements stand between the zones on purpose: the three zones must end up
	// in one list even when they are not next to each other.
	Parsed p("zone a { type master; file a; };\nview v { };\nzone b { type master; file b; };\n"
	         "key k1 { };\nzone c { type master; file c; };\n");
	ASSERT_EQ(p.result, RESULT_SUCCESS);
	const cfg_obj *zones = clause(p.root(), "zone");
	ASSERT_EQ(cfg_list_length(zones), 3u);
	std::string names;
	for (const cfg_listelt *e = cfg_list_first(zones); e != nullptr; e = cfg_list_next(e))
		names += cfg_obj_asstring(cfg_tuple_get(cfg_listelt_value(e), "name"));
	// One string checks both order and completeness: a lost, doubled or moved zone would change
	// "abc".
	EXPECT_EQ(names, "abc");
	// A clause that may repeat is a list even when it is written once, so readers can walk it the
	// same way in both cases.
	EXPECT_EQ(cfg_list_length(clause(p.root(), "view")), 1u);
	EXPECT_EQ(cfg_list_length(clause(p.root(), "key")), 1u);
}

TEST(Blocks, KeywordsIgnoreLetterCase) {
	// Clause names are found below under their lower-case names, however they are spelled here.
	// Values differ by kind: a boolean is converted, so No is written back as no, while words and
	// names keep their spelling.
	Parsed p("OPTIONS { Directory \"/d\"; RECURSION No; Allow-Query { ANY; !Key K; }; };\n"
	         "Zone \"Z\" IN { TYPE Master; FILE \"F\"; };");
	ASSERT_EQ(p.result, RESULT_SUCCESS) << ::testing::PrintToString(p.messages());
	EXPECT_EQ(shape(at(p.root(), "options/directory")), "\"/d\"");
	EXPECT_EQ(shape(at(p.root(), "options/recursion")), "no");
	// The word Key is recognised in any case and turns the entry into a key tuple, but the key's
	// name stays K, and ANY is held as written.
	EXPECT_EQ(shape(at(p.root(), "options/allow-query")), R"(["ANY", (negated=(key="K"))])");
	// The type is accepted in any case yet not normalised, so code that compares it must ignore
	// case.
	EXPECT_EQ(shape(at(p.root(), "zone/type")), "\"Master\"");
}

TEST(Blocks, EmptyConfigurationIsAnEmptyMap) {
	// Nothing at all, white space only, and the three comment styles with no statement between
	// them.
	for (const char *text : {"", "  \n\t\r\n", "# comment\n// comment\n/* comment */"}) {
		Parsed p(text);
		ASSERT_EQ(p.result, RESULT_SUCCESS) << text;
		// The root is still a map when nothing was written, so clauses can be looked up in it as
		// in any other configuration.
		EXPECT_TRUE(cfg_obj_ismap(p.root()));
		EXPECT_EQ(shape(p.root()), "{}");
	}
}

TEST(Blocks, CommentsAndLineEndsEverywhere) {
	// Comments stand between a clause name and its value as well as after a statement, and the
	// value of recursion is on the line after its name.
	Parsed p("options {\r\n\tdirectory /* inside */ \"/d\"; # here\r\n"
	         "\trecursion // there\r\nno;\r\n};\r\n/* last */");
	ASSERT_EQ(p.result, RESULT_SUCCESS) << ::testing::PrintToString(p.messages());
	EXPECT_EQ(shape(clause(p.root(), "options")), R"({directory: "/d"; recursion: no})");
	EXPECT_EQ(cfg_obj_line(at(p.root(), "options/recursion")), 4u);
}

} // namespace
} // namespace tolm9test
