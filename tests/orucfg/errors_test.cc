// Malformed inputs: each is reported with its line, column and message, the
// parse fails and gives no tree; the parser goes on after an error, so one
// text can report several.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "shape.h"

namespace tolm9test {
namespace {

// One row of the table below. Both parameterised tests read it: IsReported checks every field,
// while SameInPlaceAndFromAFile takes only the text and compares two parses of it with each other.
// A row must describe a text whose parse fails, since both tests expect RESULT_FAILURE; a text
// that only draws warnings needs a test of its own, as the obsolete clauses have.
struct ErrorCase {
	// A std::string and not a C string, because some rows hold a NUL byte inside the text. Those
	// rows give the length themselves: "options {\0};" is 12 bytes with the NUL as the tenth,
	// which is why its column is 10. Built from the bare literal, the string would end at the NUL.
	std::string text;
	std::vector<Message> messages;
	// Counted from 1 within the line of the message, with a tab as one column: in "options
	// {\n\tversions" the word stands at column 2. An error at the end of the text points just past
	// the last token, so "options { recursion yes; }", which is 26 characters long, gives 27.
	unsigned column; /* of the first message */
};

// gtest finds this overload through the namespace of ErrorCase and uses it to print the parameter
// of a failing test; without it the row would be printed as raw bytes. It has to stay in the same
// namespace as the type.
std::ostream &operator<<(std::ostream &os, const ErrorCase &c) {
	// The text is enough to tell which row failed, because the comparison of the message lists
	// prints both lists itself.
	return os << c.text;
}

// The fixture needs no state, since each test builds its own Parsed. The plain TESTs further down
// use the same name but take no parameter: they run once, under Malformed, while the parameterised
// ones run under Parser/Malformed with the number of the row at the end.
class Malformed : public ::testing::TestWithParam<ErrorCase> {};

// Parses the row as a text in memory and checks the result, the tree, the whole message list and
// the first column. The checks are EXPECTs, so one run of a row shows everything that differs and
// does not stop at the first difference.
TEST_P(Malformed, IsReported) {
	const ErrorCase &c = GetParam();
	Parsed p(c.text);
	EXPECT_EQ(p.result, RESULT_FAILURE);
	// There is no partial tree, even when everything after the error could be read: a byte-order
	// mark in front of a correct acl statement still leaves no root.
	EXPECT_EQ(p.root(), nullptr);
	// Some expected texts name the place of an earlier definition, as in "previous definition at
	// test.conf:2", so they depend on the file name that Parsed uses when it is given none.
	EXPECT_EQ(p.messages(), c.messages);
	// Guards the index below. Every row expects at least one message, so the columns are empty
	// only when the parser reported nothing, and the comparison above has then already failed.
	if (!p.columns().empty()) {
		EXPECT_EQ(p.columns()[0], c.column);
	}
}

// To find a row's column, count up to the offending token: in "options { port abc; };" the 15
// characters "options { port " come first, so 'abc' is at 16. A literal is split after a hex
// escape when the next character is a hex digit, because the escape would swallow it: "\xbf"
// directly followed by "acl" would be read as one longer escape. gtest numbers the tests by
// position, so a row put in the middle renumbers those after it, which matters to anyone who
// filters by number.
const ErrorCase error_cases[] = {
    // clauses: unknown, misplaced, repeated, of a later version
    {"options { foo 1; };", {E(1, "unknown option 'foo'")}, 11},
    // the same short words in blocks that allow and refuse them, in any case
    {"zone \"a\" { type hint; FILE \"x\"; };\noptions { File \"y\"; port 1; };\n"
     "zone \"b\" { type hint; file \"z\"; Port 2; };\nview \"v\" { PORT 3; };",
     {E(2, "option 'File' is not allowed in 'options' (it belongs in 'zone' or 'channel')"),
      E(3, "option 'Port' is not allowed in 'zone' (it belongs in 'options')"),
      E(4, "option 'PORT' is not allowed in 'view' (it belongs in 'options')")},
     11},
    {"options {\n\tversions \"x\";\n};",
     {E(2, "unknown option 'versions' (did you mean 'version'?)")},
     2},
    {"foo { };", {E(1, "unknown option 'foo'")}, 1},
    {"zone \"z\" { type master; match-clients { any; }; };",
     {E(1, "option 'match-clients' is not allowed in 'zone' (it belongs in 'view')")},
     25},
    {"directory \"/x\";",
     {E(1, "option 'directory' is not allowed at the top level (it belongs in 'options')")},
     1},
    {"zone \"z\" { allow-recursion { any; }; };",
     {E(1,
        "option 'allow-recursion' is not allowed in 'zone' (it belongs in 'options' or 'view')")},
     12},
    {"options { zone \"x\" { }; };",
     {E(1, "option 'zone' is not allowed in 'options' (it belongs at the top level or in 'view')")},
     11},
    {"view \"v\" { options { }; };",
     {E(1, "option 'options' is not allowed in 'view' (it belongs at the top level)")},
     12},
    {"options { secret \"s\"; };",
     {E(1, "option 'secret' is not allowed in 'options' (it belongs in 'key')")},
     11},
    {"options {\n\tdirectory \"a\";\n\tdirectory \"b\";\n};",
     {E(3, "'directory' redefined (previous definition at test.conf:2)")},
     2},
    {"options { };\noptions { };",
     {E(2, "'options' redefined (previous definition at test.conf:1)")},
     1},
    {"key k { algorithm a; secret s; secret t; };",
     {E(1, "'secret' redefined (previous definition at test.conf:1)")},
     32},
    {"options { qname-minimization off; };",
     {E(1, "'qname-minimization' is not supported by this version (9.9)")},
     11},
    // numbers, sizes, booleans and keywords
    {"options { tcp-clients 4294967296; };",
     {E(1, "number '4294967296' is out of range (0..4294967295)")},
     23},
    {"options { port abc; };", {E(1, "expected a number near 'abc'")}, 16},
    {"options { port -1; };", {E(1, "expected a number near '-1'")}, 16},
    {"options { port 08; };", {E(1, "expected a number near '08'")}, 16},
    {"options { port 0x; };", {E(1, "expected a number near '0x'")}, 16},
    {"options { max-cache-ttl 60s; };",
     {E(1, "'60s': time values with units are not supported by this version")},
     25},
    {"options { max-cache-size 99999999999999999999; };",
     {E(1, "size '99999999999999999999' is out of range")},
     26},
    {"options { max-cache-size 20000000000G; };",
     {E(1, "size '20000000000G' is out of range")},
     26},
    {"options { max-cache-size lots; };", {E(1, "expected a size near 'lots'")}, 26},
    {"options { recursion maybe; };",
     {E(1, "invalid value 'maybe' for 'recursion' (expected 'yes' or 'no')")},
     21},
    {"options { recursion yse; };",
     {E(1, "invalid value 'yse' for 'recursion' (did you mean 'yes'?)")},
     21},
    {"options { forward onyl; };",
     {E(1, "invalid value 'onyl' for 'forward' (did you mean 'only'?)")},
     19},
    {"options { transfer-format many-answer; };",
     {E(1, "invalid value 'many-answer' for 'transfer-format' (did you mean 'many-answers'?)")},
     27},
    {"options { check-names master wrn; };",
     {E(1, "invalid value 'wrn' for 'check-names' (did you mean 'warn'?)")},
     30},
    {"options { notify sometimes; };",
     {E(1, "invalid value 'sometimes' for 'notify' (expected 'yes', 'no', 'explicit' or "
           "'master-only')")},
     18},
    // addresses and prefixes
    {"options { notify-source foo; };", {E(1, "expected an IPv4 address or '*' near 'foo'")}, 25},
    {"options { notify-source 10.0.0.256; };", {E(1, "invalid address '10.0.0.256'")}, 25},
    {"options { notify-source ::1; };", {E(1, "expected an IPv4 address or '*' near '::1'")}, 25},
    {"options { notify-source-v6 10.0.0.1; };",
     {E(1, "expected an IPv6 address or '*' near '10.0.0.1'")},
     28},
    {"options { notify-source * port 70000; };",
     {E(1, "port '70000' is out of range (0..65535)")},
     32},
    {"options { notify-source * port x; };", {E(1, "expected a port number near 'x'")}, 32},
    // every port the parser reads is 0..65535, with one wording
    {"options { listen-on port 70000 { any; }; };",
     {E(1, "port '70000' is out of range (0..65535)")},
     26},
    {"options { listen-on-v6 port 65536 { any; }; };",
     {E(1, "port '65536' is out of range (0..65535)")},
     29},
    {"options { forwarders port 70000 { 192.0.2.1; }; };",
     {E(1, "port '70000' is out of range (0..65535)")},
     27},
    {"options { also-notify port 4294967296 { 192.0.2.1; }; };",
     {E(1, "port '4294967296' is out of range (0..65535)")},
     28},
    {"zone z { type slave; masters port 0x10000 { 192.0.2.1; }; };",
     {E(1, "port '0x10000' is out of range (0..65535)")},
     35},
    {"masters m port 70000 { 192.0.2.1; };", {E(1, "port '70000' is out of range (0..65535)")}, 16},
    {"lwres { listen-on port 70000 { 127.0.0.1; }; };",
     {E(1, "port '70000' is out of range (0..65535)")},
     24},
    {"options { port 70000; };", {E(1, "port '70000' is out of range (0..65535)")}, 16},
    {"options { use-v4-udp-ports { 53; 70000; }; };",
     {E(1, "port '70000' is out of range (0..65535)")},
     34},
    {"options { avoid-v6-udp-ports { range 1024 65536; }; };",
     {E(1, "port '65536' is out of range (0..65535)")},
     43},
    {"options { listen-on port 7x { any; }; };", {E(1, "expected a number near '7x'")}, 26},
    {"options { transfer-source-v6 fe80::1%no-such-interface0; };",
     {E(1, "invalid scope in address 'fe80::1%no-such-interface0'")},
     30},
    {"acl a { 10.0.0.0/33; };", {E(1, "bad prefix length in '10.0.0.0/33' (0..32)")}, 9},
    {"acl a { ::/129; };", {E(1, "bad prefix length in '::/129' (0..128)")}, 9},
    {"acl a { 10.0.0.0/x; };", {E(1, "bad prefix length in '10.0.0.0/x' (0..32)")}, 9},
    {"acl a { 10.0.0; };", {E(1, "invalid address '10.0.0'")}, 9},
    {"acl a { 12345; };", {E(1, "invalid address '12345'")}, 9},
    {"acl a { 1::2::3; };", {E(1, "invalid address '1::2::3'")}, 9},
    {"server foo { };", {E(1, "expected a network prefix near 'foo'")}, 8},
    {"server 10.0.0.0/40 { };", {E(1, "bad prefix length in '10.0.0.0/40' (0..32)")}, 8},
    // address-match list elements
    {"acl a { !!x; };", {E(1, "more than one '!' near '!!x'")}, 9},
    {"acl a { ! !x; };", {E(1, "more than one '!' near '!x'")}, 11},
    {"acl a { key; };", {E(1, "expected a key name near ';'")}, 12},
    {"acl a { any;; };", {E(1, "extra ';' (empty element)")}, 13},
    {"acl a { any };", {E(1, "expected ';' near '}'")}, 12},
    {"acl a any;", {E(1, "expected an address match list near 'any'")}, 7},
    // a byte-order mark at the start: said once, the rest is read
    {"\xef\xbb\xbf"
     "acl a { any; };",
     {E(1, "file begins with a UTF-8 byte-order mark; save it without one")},
     1},
    {"\xef\xbb\xbf"
     "options {\n\tfoo 1;\n};",
     {E(1, "file begins with a UTF-8 byte-order mark; save it without one"),
      E(2, "unknown option 'foo'")},
     1},
    {"\xef\xbb\xbf", {E(1, "file begins with a UTF-8 byte-order mark; save it without one")}, 1},
    {"\xef\xbb"
     "acl a { any; };",
     {E(1, "non-ASCII character in unquoted word '\xef\xbb"
           "acl' (quote it)"),
      E(1, "unknown option '\xef\xbb"
           "acl' (did you mean 'acl'?)")},
     1},
    {"acl a { any; };\n\xef\xbb\xbf"
     "acl b { any; };",
     {E(2, "non-ASCII character in unquoted word '\xef\xbb\xbf"
           "acl' (quote it)"),
      E(2, "unknown option '\xef\xbb\xbf"
           "acl'")},
     1},
    // structure
    {"options { directory \"a\" recursion no; };", {E(1, "expected ';' near 'recursion'")}, 24},
    // a missing ';' is reported just after the token it should follow, and
    // the end of the text just after its last token, never past its lines
    {"options {\n\trecursion yes\n};", {E(2, "expected ';' near '}'")}, 15},
    {"options {\n\tdirectory \"a\nb\"\n\trecursion no;\n};",
     {E(3, "expected ';' near 'recursion'")},
     3},
    {"options { recursion yes; }", {E(1, "expected ';' near end of file")}, 27},
    {"options { recursion yes; }\n\n// the end\n\n", {E(1, "expected ';' near end of file")}, 27},
    {"zone \"z\" {\n\ttype master;\n}\r\n/* a comment\n of two lines */",
     {E(3, "expected ';' near end of file")},
     2},
    {"options {\n\tdirectory \"a\";\n\n\n",
     {E(2, "expected '}' near end of file (to close the '{' at line 1)")},
     16},
    {"options {\n\tdirectory\n", {E(2, "expected a string near end of file")}, 11},
    {"options { directory; };", {E(1, "expected a string near ';'")}, 20},
    {";", {E(1, "extra ';' (empty statement)")}, 1},
    {"options { ; };", {E(1, "extra ';' (empty statement)")}, 11},
    {"};", {E(1, "unexpected '}' (no block to close)")}, 1},
    {"options { };\n}\n;", {E(2, "unexpected '}' (no block to close)")}, 1},
    {"options { \"x\"; };", {E(1, "expected an option name near '\"x\"'")}, 11},
    {"{ };", {E(1, "expected an option name near '{'")}, 1},
    {"zone \"x\";", {E(1, "expected '{' near ';'")}, 9},
    {"zone \"x\" { type master;",
     {E(1, "expected '}' near end of file (to close the '{' at line 1)")},
     24},
    {"options {\n\tdirectory \"a\";\n",
     {E(2, "expected '}' near end of file (to close the '{' at line 1)")},
     16},
    {"options { directory", {E(1, "expected a string near end of file")}, 20},
    {"controls { inet 127.0.0.1 keys { k; }; };", {E(1, "expected 'allow' near 'keys'")}, 27},
    {"server 1.2.3.4 { keys { a; b; }; };",
     {E(1, "expected '}' (a server has one key) near 'b'")},
     28},
    {"zone \"x\" { type master; update-policy { allow k name x A; }; };",
     {E(1, "invalid value 'allow' for 'update-policy' (expected 'grant' or 'deny')")},
     41},
    {"zone \"x\" { type master; update-policy { grant k subdomian x A; }; };",
     {E(1, "invalid match type 'subdomian' (did you mean 'subdomain'?)")},
     49},
    {"zone \"x\" { type master; update-policy { grant k name; }; };",
     {E(1, "expected a name near ';'")},
     53},
    {"options { listen-on port { any; }; };", {E(1, "expected a port number near '{'")}, 26},
    {"logging { channel c { severity loud; }; };",
     {E(1, "invalid value 'loud' for 'severity' (expected a severity)")},
     32},
    // lexical errors
    {"options { directory \"abc; };", {E(1, "unterminated quoted string")}, 21},
    {"options { directory \"a\\", {E(1, "unterminated quoted string")}, 21},
    // a quote left out is reported where the string opens: the string ends
    // with its line, and the lines after it are read as they were meant
    {"options {\n\tdirectory \"/var/cache;\n\tpid-file \"/run/x.pid\";\n\tport 5x;\n};",
     {E(2, "missing closing '\"' on this line (the string that starts here runs on to the '\"' "
           "at line 3)"),
      E(4, "expected a number near '5x'")},
     12},
    {"options {\n\tdirectory \"/var/cache;\n\tport 5x;\n};\n",
     {E(2, "missing closing '\"' on this line (the string that starts here runs on to the end of "
           "the file)"),
      E(3, "expected a number near '5x'")},
     12},
    {"options { directory \"abc; port 5x; };\n", {E(1, "unterminated quoted string")}, 21},
    {"options { };\n/* open", {E(2, "unterminated comment")}, 1},
    {std::string("options {\0};", 12),
     {E(1, "NUL byte in the input (is this a binary file?)")},
     10},
    {std::string("options { directory \"a\0b\"; };", 30),
     {E(1, "NUL byte in the input (is this a binary file?)")},
     23},
    {"options { \x01 };", {E(1, "invalid character 0x01")}, 11},
    {"options { \x1f };", {E(1, "invalid character 0x1f")}, 11},
    {"options { \x7f };", {E(1, "invalid character 0x7f")}, 11},
    {"zone caf\xc3\xa9 { type hint; };",
     {E(1, "non-ASCII character in unquoted word 'caf\xc3\xa9' (quote it)")},
     6},
    // key secrets: no text after the word 'secret' up to the end of its
    // statement is shown, whatever the parser makes of it
    {"key k {\n\talgorithm hmac-sha256\n\tsecret \xe2\x80\x9c"
     "c2VjcmV0\xe2\x80\x9d;\n};",
     {E(2, "expected ';' near 'secret'"),
      E(3, "non-ASCII character in an unquoted word (quote it)")},
     23},
    {"options {\n\tkey k { algorithm hmac-sha256; secret \xe2\x80\x9c"
     "c2VjcmV0\xe2\x80\x9d; };\n};",
     {E(2, "option 'key' is not allowed in 'options' (it belongs at the top level or in 'view')"),
      E(2, "non-ASCII character in an unquoted word (quote it)")},
     2},
    {"zone \"z\" {\n\ttype master;\n\tsecret \xe2\x80\x9c"
     "c2VjcmV0\xe2\x80\x9d;\n};",
     {E(3, "option 'secret' is not allowed in 'zone' (it belongs in 'key')"),
      E(3, "non-ASCII character in an unquoted word (quote it)")},
     2},
    {"secret caf\xc3\xa9 x;",
     {E(1, "option 'secret' is not allowed at the top level (it belongs in 'key')"),
      E(1, "non-ASCII character in an unquoted word (quote it)")},
     1},
    {"key k { secret { caf\xc3\xa9 }; };",
     {E(1, "expected a string after the secret (its text is not shown)"),
      E(1, "non-ASCII character in an unquoted word (quote it)")},
     16},
    {"key k { algorithm hmac-md5 secret \"c2VjcmV0\" { c2VjcmV0\xc3\xa9; }; };",
     {E(1, "expected ';' near 'secret'"),
      E(1, "expected ';' after the secret (its text is not shown)"),
      E(1, "non-ASCII character in an unquoted word (quote it)")},
     27},
    {"key secret { algorithm hmac-md5; c2VjcmV0 1; };",
     {E(1, "unexpected text after 'secret' (not shown)")},
     34},
    // a quote left out in a secret's statement (or one taken for a mistyped
    // secret's) is left as it was: the lines after it may be more of the
    // secret, which read again as clauses would be shown
    {"key k {\n\talgorithm hmac-sha256;\n\tsecret \"c2VjcmV0;\n\tQUJDRA x;\n};\noptions { "
     "directory \"d\"; };\n",
     {E(6, "expected ';' after the secret (its text is not shown)"),
      E(6, "unterminated quoted string")},
     22},
    {"key k {\n\talgorithm hmac-sha256;\n\tsecrte \"c2VjcmV0;\n\tQUJDRA\xc3\xa9 x;\n};\noptions { "
     "directory \"d\"; };\n",
     {E(3, "unexpected word in a key statement (its text is not shown)"),
      E(6, "unterminated quoted string")},
     2},
    {"acl a { secret 10.0.0.256; };", {E(1, "expected ';' near '****'")}, 15},
    {"acl secret { !!c2VjcmV0; 10.0.0.0/40; };",
     {E(1, "more than one '!' near '****'"), E(1, "bad prefix length in '****' (0..32)")},
     14},
    {"key secret { include \"c2VjcmV0.conf\"; };",
     {E(1, "cannot open '****': No such file or directory")},
     22},
    // inside a key statement, wherever it stands, only its name, the clause
    // names of the key block, the algorithm and a misspelt clause name that
    // cannot be the secret are shown
    {"key k { secret=c2VjcmV0; };",
     {E(1, "unexpected word in a key statement (its text is not shown)")},
     9},
    {"view v { key k { secret-c2VjcmV0; }; };",
     {E(1, "unexpected word in a key statement (its text is not shown)")},
     18},
    {"options { key \"k\" { scret c2VjcmV0\xc3\xa9; }; };",
     {E(1, "option 'key' is not allowed in 'options' (it belongs at the top level or in 'view')"),
      E(1, "non-ASCII character in an unquoted word (quote it)")},
     11},
    {"key k { algorithm hmac-sha256; \"secret\" \"c2VjcmV0\"; };",
     {E(1, "expected an option name near '****'")},
     32},
    {"key k { algoritm hmac-sha256; sekrit \"c2VjcmV0\"; };",
     {E(1, "unknown option 'algoritm' (did you mean 'algorithm'?)"),
      E(1, "unexpected word in a key statement (its text is not shown)")},
     9},
    {"key k { algorithm hmac-sha256 secretc2VjcmV0; };", {E(1, "expected ';' near '****'")}, 30},
    {"key k { { } c2VjcmV0\xc3\xa9; };",
     {E(1, "expected an option name near '{'"),
      E(1, "non-ASCII character in an unquoted word (quote it)")},
     9},
    {"key k { QUJDREVG; };",
     {E(1, "unexpected word in a key statement (its text is not shown)")},
     9},
    {"key k c2VjcmV0 { secret \"x\"; };", {E(1, "expected '{' near '****'")}, 7},
    {"key k { algorithm a; secret \"x\"; } c2VjcmV0;", {E(1, "expected ';' near '****'")}, 35},
    // a key named in an address-match list starts no key statement
    {"acl a { key k 1.2.3.4; };", {E(1, "expected ';' near '1.2.3.4'")}, 14},
    // the same for a dlz statement's database, which holds passwords
    {"dlz d { database \"x\" c2VjcmV0; };",
     {E(1, "expected ';' after the secret (its text is not shown)")},
     21},
    // one run, several errors
    {"options { foo; bar 1; directory \"x\"; };\nzone \"z\" { tpye master; };\n",
     {E(1, "unknown option 'foo'"), E(1, "unknown option 'bar'"),
      E(2, "unknown option 'tpye' (did you mean 'type'?)")},
     11},
    {"acl a { 10.0.0.256; any; 1.2.3.4/40; };\nacl b { key; };",
     {E(1, "invalid address '10.0.0.256'"), E(1, "bad prefix length in '1.2.3.4/40' (0..32)"),
      E(2, "expected a key name near ';'")},
     9},
    {"options {\n\tport x;\n\trecursion maybe;\n};\nzone \"a\" { type; };\n",
     {E(2, "expected a number near 'x'"),
      E(3, "invalid value 'maybe' for 'recursion' (expected 'yes' or 'no')"),
      E(5, "expected a string near ';'")},
     7},
};
// Pairs every row with every TEST_P of the suite, including the one defined below this line,
// because gtest combines tests and values only when it starts up. One new row therefore gives two
// new tests.
INSTANTIATE_TEST_SUITE_P(Parser, Malformed, ::testing::ValuesIn(error_cases));

/* A text in memory that ends in a newline is read in place, a file from a
 * buffer with a NUL after it: both give the same messages. */
TEST_P(Malformed, SameInPlaceAndFromAFile) {
	// The added newline makes every row qualify for reading in place; a row that already ends in
	// one just gets an empty line more. Appending to the std::string keeps NUL bytes within the
	// text. The messages listed in the row are not used here, as they were written for the text
	// without this newline.
	std::string text = GetParam().text + "\n";
	const char *t = getenv("TMPDIR");
	// mkstemp needs the six X at the very end of the template and replaces them with characters
	// that make the name unique, so tests running at the same time do not share a file.
	std::string path = std::string(t != nullptr ? t : "/tmp") + "/orucfg-errors-XXXXXX";
	// mkstemp writes the chosen name into the buffer it is given, hence the writable data() and
	// not c_str(). From here on path holds the real name of the file, which the parses and the
	// unlink below rely on.
	int fd = mkstemp(path.data());
	// An ASSERT and not an EXPECT: it leaves the test at once, so the write below is not tried
	// with a descriptor of -1.
	ASSERT_GE(fd, 0);
	// The length comes from size(), so rows with NUL bytes reach the file whole. A short write
	// fails the test here and is not mistaken for a difference between the two parses. The cast
	// matches the signed return type of write, which can be -1.
	ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
	close(fd);
	// The text in memory is given the path of the temporary file as its name. Messages can quote
	// the file name, as the redefinition ones do, and with two different names they would differ
	// although the parser behaved the same.
	Parsed in_place(text, path.c_str());
	// The empty from_file object is a tag that selects the constructor which reads the named file,
	// as opposed to the one above that takes the text itself.
	Parsed from_file(Parsed::from_file{}, path.c_str());
	// The file can go only after the second parse has read it. The checks below work on what the
	// two Parsed objects hold and do not need it any more.
	unlink(path.c_str());
	EXPECT_EQ(in_place.result, RESULT_FAILURE);
	EXPECT_EQ(in_place.messages(), from_file.messages());
	// Compares the column of every message, where IsReported looks at the first one only, so a
	// position that drifts later in the text shows up here if it differs between the two ways of
	// reading.
	EXPECT_EQ(in_place.columns(), from_file.columns());
}

TEST(Malformed, ObsoleteClausesWarnAndParse) {
	Parsed p("options {\n\tfake-iquery yes;\n\tserial-queries 3;\n};\n"
	         "zone \"z\" { type master; file \"f\"; ixfr-base \"b\"; pubkey 257 3 8 \"k\"; };\n"
	         "server 1.2.3.4 { support-ixfr yes; };");
	EXPECT_EQ(p.result, RESULT_SUCCESS);
	EXPECT_EQ(p.messages(), (std::vector<Message>{
	                            W(2, "option 'fake-iquery' is obsolete and has no effect"),
	                            W(3, "option 'serial-queries' is obsolete and has no effect"),
	                            W(5, "option 'ixfr-base' is obsolete and has no effect"),
	                            W(5, "option 'pubkey' is obsolete and has no effect"),
	                            W(6, "option 'support-ixfr' is obsolete and has no effect"),
	                        }));
	// The tree is checked as well as the warnings, since a clause that was warned about and then
	// dropped would give the same messages.
	EXPECT_EQ(shape(at(p.root(), "options/fake-iquery")), "yes");
	// The four values 257 3 8 "k" become the named fields of one tuple, and the tuple is the
	// single element of a list, which is what the outer brackets in the expected shape stand for.
	EXPECT_EQ(shape(at(p.root(), "zone/pubkey")),
	          R"([(flags=257 protocol=3 algorithm=8 key="k")])");
}

// Covers three ways in which a token near a secret could end up in a message: a second word after
// an unquoted secret, a missing ';' after a quoted one, and a secret with non-ASCII bytes. In
// other clauses the same errors quote the token, as in "expected ';' near 'recursion'"; here the
// wording without the token is required. The second secret of key k brings no redefinition
// message, as the exact list shows.
TEST(Malformed, KeySecretsAreNeverShown) {
	Parsed p("key k {\n\tsecret c2VjcmV0 cGFydA==;\n\tsecret \"dHdv\"\n};\n"
	         "key m { secret caf\xc3\xa9; };\n");
	EXPECT_EQ(p.messages(), (std::vector<Message>{
	                            E(2, "expected ';' after the secret (its text is not shown)"),
	                            E(3, "expected ';' after the secret (its text is not shown)"),
	                            E(5, "non-ASCII character in an unquoted word (quote it)"),
	                        }));
	// Does not depend on the wording expected above: if those messages are ever changed, these two
	// fragments must still not appear. They are the words at which the parser stops, "cGFydA"
	// after the first secret and "caf" at the start of the non-ASCII one, and so the likeliest to
	// be quoted.
	for (const Message &m : p.messages()) {
		EXPECT_EQ(m.text.find("cGFydA"), std::string::npos);
		EXPECT_EQ(m.text.find("caf"), std::string::npos);
	}
}

// Calls cfg_parse_buffer directly, because a Parsed built from a text alone has a file name, as
// "test.conf" in the table's messages shows. The Capture supplies the log and the memory context
// and collects the messages.
TEST(Malformed, MessagesWithoutAFileNameCarryNone) {
	Capture cap;
	cfg_obj *tree = nullptr;
	const char text[] = "options { foo; };";
	// The length is sizeof minus 1 to leave out the NUL that ends the literal. It would otherwise
	// count as input, and a NUL byte in the input is an error of its own.
	EXPECT_EQ(
	    cfg_parse_buffer(text, sizeof(text) - 1, nullptr, nullptr, cap.log(), cap.mem(), &tree),
	    RESULT_FAILURE);
	EXPECT_EQ(tree, nullptr);
	// Stops the test when the count is wrong, so that the index 0 below is valid.
	ASSERT_EQ(cap.messages.size(), 1u);
	// A missing name is seen as an empty string, and the line number is still filled in, so the
	// place of the error is not lost along with the name.
	EXPECT_EQ(cap.messages[0].file, "");
	EXPECT_EQ(cap.messages[0].line, 1u);
}

TEST(Malformed, RedefinitionWithoutAFileNameNamesTheLine) {
	Capture cap;
	cfg_obj *tree = nullptr;
	const char text[] = "options { port 1;\nport 2; };";
	cfg_parse_buffer(text, sizeof(text) - 1, nullptr, nullptr, cap.log(), cap.mem(), &tree);
	ASSERT_EQ(cap.messages.size(), 1u);
	EXPECT_EQ(cap.messages[0].text, "'port' redefined (previous definition at line 1)");
}

// Of the 200 characters the first 60 are shown, followed by three dots inside the closing quote.
// The count of one message also shows that a very long word is still read as a single token.
TEST(Malformed, LongTokensAreShortenedInMessages) {
	std::string word(200, 'x');
	Parsed p("options { " + word + " 1; };");
	ASSERT_EQ(p.messages().size(), 1u);
	EXPECT_EQ(p.messages()[0].text, "unknown option '" + std::string(60, 'x') + "...'");
}

// Every kind of message that shows a token shortens it the same way (60
// bytes, then "...") and keeps it on one line.
TEST(Malformed, EveryMessageShowsTokensAlike) {
	// 60 and 61 characters lie on the two sides of the limit: a token of 60 is shown whole and
	// without dots, one of 61 loses its last character and gains them.
	const std::string x60(60, 'x'), x61(61, 'x'), n60(60, '1');
	struct Case {
		std::string text;
		std::string message;
	} cases[] = {
	    {"options { port " + x61 + "; };", "expected a number near '" + x60 + "...'"},
	    {"options { port " + x60 + "; };", "expected a number near '" + x60 + "'"},
	    {"acl a { " + n60 + "1; };", "invalid address '" + n60 + "...'"},
	    {"acl a { 10.0.0.0/" + n60 + "; };",
	     "bad prefix length in '10.0.0.0/" + n60.substr(0, 51) + "...' (0..32)"},
	    {"acl a { !!" + x61 + "; };",
	     "more than one '!' near '!!" + x60.substr(0, 58) + "...'"},
	    {"options { \"a\tb\" 1; };", "expected an option name near '\"a b\"'"},
	    {"options { port \"1\n2\"; };", "expected a number near '\"1 2\"'"},
	    {"zone caf\xc3\xa9" + x61 + " { type hint; };",
	     "non-ASCII character in unquoted word 'caf\xc3\xa9" + x60.substr(0, 55) +
	         "...' (quote it)"},
	};
	for (const Case &c : cases) {
		// All cases share one test, so a failure is labelled with the text it came from; the check
		// alone would not tell which case it was.
		SCOPED_TRACE(c.text);
		Parsed p(c.text);
		// Guards the index below. As an ASSERT it ends the whole test, so the cases after an
		// unreported one are not run.
		ASSERT_FALSE(p.messages().empty());
		// Only the first message is compared, so a text may lead to further ones without failing
		// its case.
		EXPECT_EQ(p.messages()[0].text, c.message);
	}
}

// Shows that going on after an error has a bound, so a file of the wrong kind cannot fill the log.
TEST(Malformed, TooManyErrorsStopTheParser) {
	std::string text;
	// One error to a line, so that the line number of a message is also the number of the error.
	// 500 is well above the limit, so the parser has to stop long before the end of the text.
	for (int i = 0; i < 500; i++)
		text += "bogus;\n";
	Parsed p(text);
	EXPECT_EQ(p.result, RESULT_FAILURE);
	// 100 errors and then the closing message make 101. The ASSERT also keeps back() below from
	// being called on an empty list.
	ASSERT_EQ(p.messages().size(), 101u);
	EXPECT_EQ(p.messages().back(), E(100, "too many errors; giving up"));
}

} // namespace
} // namespace tolm9test
