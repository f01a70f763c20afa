// Value kinds: each snippet, and the object it gives in the tree.
#include <gtest/gtest.h>

#include "shape.h"

namespace tolm9test {
namespace {

// Parses valid snippets and compares one object from each resulting tree with a one-line picture
// of it. A row gives the snippet, the path by which at() finds the object, and the text shape()
// must draw for it. The parse has to succeed without a message before the picture counts for
// anything. Only the object at the path is compared, so other clauses in a snippet merely have to
// parse. The cases share nothing but the constant table, as each one builds and destroys its own
// tree.
struct ValueCase {
	// A complete configuration, not just a value, so required surroundings are written out, such
	// as the type and file of a zone. It reaches the parser through a string_view made from this
	// pointer and thus ends at the first zero byte; line breaks and bytes beyond ASCII pass
	// through unchanged.
	const char *text;
	// Split at the first slash. "options/port" looks for port inside the options statement and
	// "top/controls" for controls at the root. "zone/type" takes the first zone of the file, goes
	// to the part of its tuple named "options", which holds the statement map, and looks for type
	// there. A second zone in a snippet could not be reached this way. The part before the slash
	// must be top, options, zone or view, since at() knows no other.
	const char *path;
	// The picture keeps apart kinds that would otherwise look alike: kw:none is a keyword and
	// "none" in quotes a string, yes is a boolean and "yes" a string, and u64:1024 is a 64-bit
	// size where 1024 would be a 32-bit number. Tuples show all their parts in the order of the
	// type, with void for those left out, so a new part in a tuple type changes each row that
	// draws it. Strings are drawn without escaping, which is why many rows use raw literals.
	const char *shape;
};

// Names a failing case by its snippet in the GoogleTest output. It has to stay in the namespace of
// ValueCase to be found there.
std::ostream &operator<<(std::ostream &os, const ValueCase &c) {
	return os << c.text;
}

// Needs no state of its own: all a case uses is its row and the Parsed made in the test body.
class ValueKinds : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueKinds, GiveTheirTree) {
	const ValueCase &c = GetParam();
	// Kept as a local because at() returns a pointer into the tree that p owns and destroys; with
	// a temporary the pointer would dangle before shape() reads it. The file name and parse
	// options stay at their defaults, so the rows cover the parser without special options.
	Parsed p(c.text);
	// Ends the case on a failed parse, as a comparison of trees would then only hide the cause.
	// The messages are printed because the result alone does not say which word was refused.
	ASSERT_EQ(p.result, RESULT_SUCCESS) << ::testing::PrintToString(p.messages());
	// Success alone is not enough: a snippet that parses but logs something fails here. The case
	// goes on regardless, so a wrong tree is reported along with the message.
	EXPECT_TRUE(p.messages().empty()) << ::testing::PrintToString(p.messages());
	// For 'sig-validity-interval 30', at() finds the clause in the options map and shape() walks
	// the two fields of its tuple, giving (validity=30 re-sign=void). A clause that is absent
	// comes back as a null pointer and is drawn as null, which differs from void, the picture of a
	// clause present without a value, such as a bare root-delegation-only. The left side is a
	// std::string, so the texts are compared and not the pointers.
	EXPECT_EQ(shape(at(p.root(), c.path)), c.shape);
}

const ValueCase value_cases[] = {
    // strings: quoted or a word; escapes; lines; bytes beyond ASCII kept
    {R"(options { directory "/var/lib/morva"; };)", "options/directory", R"("/var/lib/morva")"},
    {"options { directory /var/lib/morva; };", "options/directory", R"("/var/lib/morva")"},
    {R"(options { directory "a\"b\\c\d"; };)", "options/directory", R"("a"b\cd")"},
    {"options { directory \"two\nlines\"; };", "options/directory", "\"two\nlines\""},
    {"options { directory \"caf\xc3\xa9\"; };", "options/directory", "\"caf\xc3\xa9\""},
    {R"(options { directory ""; };)", "options/directory", R"("")"},
    {"zone \"x\" { type MASTER; file \"f\"; };", "zone/type", R"("MASTER")"},
    // numbers in C notation
    {"options { port 53; };", "options/port", "53"},
    {"options { port 0x35; };", "options/port", "53"},
    {"options { port 065; };", "options/port", "53"},
    {"options { port 0; };", "options/port", "0"},
    {"options { tcp-clients 4294967295; };", "options/tcp-clients", "4294967295"},
    {"controls { unix \"/s\" perm 0600 owner 0 group 0; };", "top/controls",
     R"([{unix: [(path="/s" perm=384 owner=0 group=0 keys=void)]}])"},
    // booleans
    {"options { recursion yes; };", "options/recursion", "yes"},
    {"options { recursion no; };", "options/recursion", "no"},
    {"options { recursion true; };", "options/recursion", "yes"},
    {"options { recursion false; };", "options/recursion", "no"},
    {"options { recursion 1; };", "options/recursion", "yes"},
    {"options { recursion 0; };", "options/recursion", "no"},
    {"options { recursion YES; };", "options/recursion", "yes"},
    // sizes: 64-bit with a unit, or unlimited/default kept as a string
    {"options { max-cache-size 1024; };", "options/max-cache-size", "u64:1024"},
    {"options { max-cache-size 10k; };", "options/max-cache-size", "u64:10240"},
    {"options { max-cache-size 2M; };", "options/max-cache-size", "u64:2097152"},
    {"options { max-cache-size 3g; };", "options/max-cache-size", "u64:3221225472"},
    {"options { max-cache-size 100G; };", "options/max-cache-size", "u64:107374182400"},
    {"options { max-cache-size unlimited; };", "options/max-cache-size", R"("unlimited")"},
    {"options { datasize default; };", "options/datasize", R"("default")"},
    // socket addresses
    {"options { notify-source 192.0.2.1; };", "options/notify-source", "sa:192.0.2.1#0"},
    {"options { notify-source 192.0.2.1 port 5300; };", "options/notify-source",
     "sa:192.0.2.1#5300"},
    {"options { notify-source * port *; };", "options/notify-source", "sa:0.0.0.0#0"},
    {"options { transfer-source-v6 2001:db8::1 port 53; };", "options/transfer-source-v6",
     "sa:2001:db8::1#53"},
    {"options { notify-source-v6 *; };", "options/notify-source-v6", "sa:::#0"},
    {"options { query-source address * port 53; };", "options/query-source", "sa:0.0.0.0#53"},
    {"options { query-source 192.0.2.7; };", "options/query-source", "sa:192.0.2.7#0"},
    {"options { query-source-v6 address ::1; };", "options/query-source-v6", "sa:::1#0"},
    {"zone \"x\" { type static-stub; server-addresses { 192.0.2.1 port 53; fe80::1%1; }; };",
     "zone/server-addresses", "[sa:192.0.2.1#53, sa:fe80::1%1#0]"},
    {"options { dns64 64:ff9b::/96 { suffix 192.0.2.1; }; };", "options/dns64",
     "[64:ff9b::/96{suffix: sa:192.0.2.1#0}]"},
    // address-match lists
    {"options { allow-query { any; none; localhost; localnets; Internal; \"quoted\"; }; };",
     "options/allow-query", R"(["any", "none", "localhost", "localnets", "Internal", "quoted"])"},
    {"options { allow-query { 10/8; 192.168/16; 172.16.0.0/12; 192.0.2.1; }; };",
     "options/allow-query", "[10.0.0.0/8, 192.168.0.0/16, 172.16.0.0/12, 192.0.2.1/32]"},
    {"options { allow-query { 10.1.2.3/8; 2001:db8::/32; ::1; fe80::1%2/64; }; };",
     "options/allow-query", "[10.1.2.3/8, 2001:db8::/32, ::1/128, fe80::1%2/64]"},
    {"options { allow-query { key k; KEY \"k2\"; }; };", "options/allow-query",
     R"([(key="k"), (key="k2")])"},
    {"options { allow-query { { 10/8; key k; }; {}; }; };", "options/allow-query",
     R"([[10.0.0.0/8, (key="k")], []])"},
    {"options { allow-query { !10.0.0.1; ! any; !internal; !key k; ! { none; }; }; };",
     "options/allow-query",
     R"([(negated=10.0.0.1/32), (negated="any"), (negated="internal"), (negated=(key="k")), (negated=["none"])])"},
    {"options { allow-query { }; };", "options/allow-query", "[]"},
    // tuples and braced lists
    {"options { listen-on { any; }; };", "options/listen-on", R"([(port=void acl=["any"])])"},
    {"options { listen-on port 53 { 10/8; }; listen-on { any; }; };", "options/listen-on",
     R"([(port=53 acl=[10.0.0.0/8]), (port=void acl=["any"])])"},
    {"options { sig-validity-interval 30; };", "options/sig-validity-interval",
     "(validity=30 re-sign=void)"},
    {"options { sig-validity-interval 30 7; };", "options/sig-validity-interval",
     "(validity=30 re-sign=7)"},
    {"options { forwarders port 5353 { 192.0.2.1; 2001:db8::2 port 53; }; };", "options/forwarders",
     "(port=5353 addresses=[sa:192.0.2.1#0, sa:2001:db8::2#53])"},
    {"options { forwarders { }; };", "options/forwarders", "(port=void addresses=[])"},
    {"options { dual-stack-servers port 53 { \"ns.example\" port 5353; 192.0.2.9; ns2; }; };",
     "options/dual-stack-servers",
     R"((port=53 addresses=[(name="ns.example" port=5353), sa:192.0.2.9#0, (name="ns2" port=void)]))"},
    // ports end at 65535; the dual-stack ports stay 32-bit for their own check
    {"options { listen-on port 65535 { any; }; };", "options/listen-on",
     R"([(port=65535 acl=["any"])])"},
    {"zone z { masters port 0 { 192.0.2.1; }; };", "zone/masters",
     "(port=0 addresses=[(masterselement=sa:192.0.2.1#0 key=void)])"},
    {"options { dual-stack-servers port 70000 { \"ns.example\" port 4294967295; }; };",
     "options/dual-stack-servers",
     R"((port=70000 addresses=[(name="ns.example" port=4294967295)]))"},
    {"options { use-v6-udp-ports { 65535; range 0 65535; }; };", "options/use-v6-udp-ports",
     "[65535, (low=0 high=65535)]"},
    {"options { avoid-v4-udp-ports { 53; range 1024 2048; }; };", "options/avoid-v4-udp-ports",
     "[53, (low=1024 high=2048)]"},
    {"options { tkey-dhkey \"k\" 7; };", "options/tkey-dhkey", R"((name="k" keyid=7))"},
    {"options { disable-algorithms \".\" { RSAMD5; DSA; }; };", "options/disable-algorithms",
     R"([(name="." algorithms=["RSAMD5", "DSA"])])"},
    {"options { disable-ds-digests \".\" { SHA-1; }; };", "options/disable-ds-digests",
     R"([(name="." digests=["SHA-1"])])"},
    {"options { dnssec-lookaside auto; dnssec-lookaside . trust-anchor dlv.example; };",
     "options/dnssec-lookaside",
     R"([(domain="auto" trust-anchor=void), (domain="." trust-anchor="dlv.example")])"},
    {"options { dnssec-must-be-secure example yes; };", "options/dnssec-must-be-secure",
     R"([(name="example" value=yes)])"},
    {"options { rrset-order { class IN type A name \"x\" order cyclic; order random; fixed; }; };",
     "options/rrset-order",
     R"([(class="IN" type="A" name="x" order="order" ordering="cyclic"), (class=void type=void name=void order="order" ordering="random"), (class=void type=void name=void order="fixed" ordering=void)])"},
    {"options { rrset-order { name \"x\" type MX order fixed; }; };", "options/rrset-order",
     R"([(class=void type="MX" name="x" order="order" ordering="fixed")])"},
    {"options { root-delegation-only; };", "options/root-delegation-only", "void"},
    {"options { root-delegation-only exclude { \"de\"; com; }; };", "options/root-delegation-only",
     R"(["de", "com"])"},
    {"options { disable-empty-zone \"10.in-addr.arpa\"; disable-empty-zone x; };",
     "options/disable-empty-zone", R"(["10.in-addr.arpa", "x"])"},
    {"options { check-names master warn; check-names response ignore; };", "options/check-names",
     R"([(type="master" mode="warn"), (type="response" mode="ignore")])"},
    {"zone \"x\" { type master; file \"f\"; check-names fail; };", "zone/check-names", R"("fail")"},
    {"options { response-policy { zone \"rpz\"; zone \"b\" policy cname x.example max-policy-ttl "
     "60; } break-dnssec yes min-ns-dots 2; };",
     "options/response-policy",
     R"((zones=[(zone="rpz" policy=void recursive-only=void max-policy-ttl=void), (zone="b" policy=(cname="x.example") recursive-only=void max-policy-ttl=60)] recursive-only=void break-dnssec=yes max-policy-ttl=void min-ns-dots=2 qname-wait-recurse=void))"},
    {"options { response-policy { zone r policy NXDOMAIN; }; };", "options/response-policy",
     R"((zones=[(zone="r" policy="NXDOMAIN" recursive-only=void max-policy-ttl=void)] recursive-only=void break-dnssec=void max-policy-ttl=void min-ns-dots=void qname-wait-recurse=void))"},
    // a keyword, or another kind
    {"options { dnssec-validation auto; };", "options/dnssec-validation", R"("auto")"},
    {"options { dnssec-validation yes; };", "options/dnssec-validation", "yes"},
    {"options { filter-aaaa-on-v4 break-dnssec; };", "options/filter-aaaa-on-v4",
     R"("break-dnssec")"},
    {"options { filter-aaaa-on-v4 no; };", "options/filter-aaaa-on-v4", "no"},
    {"options { notify explicit; };", "options/notify", R"("explicit")"},
    {"options { notify master-only; };", "options/notify", R"("master-only")"},
    {"options { notify no; };", "options/notify", "no"},
    {"zone \"x\" { type slave; dialup notify-passive; };", "zone/dialup", R"("notify-passive")"},
    {"zone \"x\" { type slave; dialup sometimes; };", "zone/dialup", R"("sometimes")"},
    {"zone \"x\" { type slave; dialup \"yes\"; };", "zone/dialup", R"("yes")"},
    {"zone \"x\" { type slave; dialup yes; };", "zone/dialup", "yes"},
    {"options { zone-statistics full; };", "options/zone-statistics", R"("full")"},
    {"options { zone-statistics yes; };", "options/zone-statistics", "yes"},
    {"options { ixfr-from-differences master; };", "options/ixfr-from-differences", R"("master")"},
    {"zone \"x\" { type master; file \"f\"; ixfr-from-differences yes; };",
     "zone/ixfr-from-differences", "yes"},
    {"options { server-id hostname; };", "options/server-id", "kw:hostname"},
    {"options { server-id none; };", "options/server-id", "kw:none"},
    {"options { server-id \"ns1\"; };", "options/server-id", R"("ns1")"},
    {"options { pid-file none; };", "options/pid-file", "kw:none"},
    {"options { pid-file \"none\"; };", "options/pid-file", R"("none")"},
    {"options { version \"hidden\"; };", "options/version", R"("hidden")"},
    {"options { forward only; };", "options/forward", R"("only")"},
    {"options { transfer-format many-answers; };", "options/transfer-format", R"("many-answers")"},
    {"options { auto-dnssec maintain; };", "options/auto-dnssec", R"("maintain")"},
    {"options { check-mx ignore; };", "options/check-mx", R"("ignore")"},
    {"options { masterfile-format raw; };", "options/masterfile-format", R"("raw")"},
    // update-policy: "local" (lower case however written) or rules
    {"zone \"x\" { type master; file \"f\"; update-policy local; };", "zone/update-policy",
     R"("local")"},
    {"zone \"x\" { type master; file \"f\"; update-policy LOCAL; };", "zone/update-policy",
     R"("local")"},
    {"zone \"x\" { type master; file \"f\"; update-policy { grant k zonesub ANY; deny * wildcard "
     "*.x A AAAA; grant k. self . ; }; };",
     "zone/update-policy",
     R"([(mode="grant" identity="k" matchtype="zonesub" name=void types=["ANY"]), (mode="deny" identity="*" matchtype="wildcard" name="*.x" types=["A", "AAAA"]), (mode="grant" identity="k." matchtype="self" name="." types=[])])"},
    // zone masters and also-notify
    {"zone \"x\" { type slave; masters { 192.0.2.1; 192.0.2.2 port 53 key k; list; \"l2\" key k; "
     "}; };",
     "zone/masters",
     R"((port=void addresses=[(masterselement=sa:192.0.2.1#0 key=void), (masterselement=sa:192.0.2.2#53 key="k"), (masterselement="list" key=void), (masterselement="l2" key="k")]))"},
    {"zone \"x\" { type master; file \"f\"; also-notify port 5300 { 2001:db8::1; }; };",
     "zone/also-notify", "(port=5300 addresses=[(masterselement=sa:2001:db8::1#0 key=void)])"},
    {"zone \"x\" { type static-stub; server-names { \"ns.example\"; ns2; }; };",
     "zone/server-names", R"(["ns.example", "ns2"])"},
};
// Makes one test per row, numbered by position under Parser/ValueKinds, so a row put in the middle
// shifts the numbers after it. To find a failing case, go by the printed snippet.
INSTANTIATE_TEST_SUITE_P(Parser, ValueKinds, ::testing::ValuesIn(value_cases));

} // namespace
} // namespace tolm9test
