// tolm9_check_zonefile: each rule with the zone text that breaks it and
// exactly the messages it gives; the scanner's errors on broken records;
// the syntax the server takes that the scanner alone would refuse;
// $INCLUDE through the reader; $GENERATE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <oru/log.h>
#include <tolm9/zone.h>

#include "zone/zonefile_check.h"
#include "zone_capture.h"

namespace {

using tolm9test::check_zone;
using tolm9test::expect_zone_cases;
using tolm9test::Message;
using tolm9test::ZE;
using tolm9test::ZoneCase;
using tolm9test::ZW;

// A zone that checks clean, in four lines; the rows add from line 5.
const std::string kBase = "$TTL 3600\n"
                          "@ SOA ns1 hostmaster 1 7200 3600 1209600 300\n"
                          "@ NS ns1\n"
                          "ns1 A 192.0.2.1\n";
// The same without the address of ns1, which a row then gives.
const std::string kNoGlue = "$TTL 3600\n"
                            "@ SOA ns1 hostmaster 1 7200 3600 1209600 300\n"
                            "@ NS ns1\n";

// For a message from an included file; ZE and ZW always name test.db. Unlike those two, it takes
// the level as an argument.
Message in_file(const char *file, unsigned line, int level, std::string text) {
	return Message{file, line, level, std::move(text)};
}

TEST(ZoneFile, Rules) {
	expect_zone_cases({
	    {"clean", kBase, {}, RESULT_SUCCESS},
	    {"empty file", "", {ZE(0, "zone file has no records")}, RESULT_FAILURE},
	    {"only comments and blank lines",
	     "; nothing yet\n\n   \n",
	     {ZE(0, "zone file has no records")},
	     RESULT_FAILURE},
	    {"no SOA",
	     "@ 3600 NS ns1\nns1 3600 A 192.0.2.1\n",
	     {ZE(0, "zone 'example.com' has no SOA record")},
	     RESULT_FAILURE},
	    {"two SOA records",
	     kBase + "@ SOA ns1 hostmaster 2 7200 3600 1209600 300\n",
	     {ZE(5, "more than one SOA record (the first at test.db:2)")},
	     RESULT_FAILURE},
	    {"SOA below the apex",
	     kBase + "sub SOA ns1 hostmaster 1 7200 3600 1209600 300\n",
	     {ZE(5, "SOA record at 'sub.example.com', not at the zone's apex 'example.com'")},
	     RESULT_FAILURE},
	    {"no NS at the apex",
	     "$TTL 3600\n@ SOA ns1 hostmaster 1 7200 3600 1209600 300\nns1 A 192.0.2.1\n",
	     {ZE(0, "zone 'example.com' has no NS records at its apex")},
	     RESULT_FAILURE},
	    {"CNAME, then other data",
	     kBase + "www CNAME ns1\nwww TXT \"x\"\nwww MX 10 ns1\n",
	     {ZE(6, "'www.example.com' has a CNAME record and other data (its first record at "
	            "test.db:5)")},
	     RESULT_FAILURE},
	    {"other data, then a CNAME",
	     kBase + "www A 192.0.2.2\nwww CNAME ns1\n",
	     {ZE(6, "'www.example.com' has a CNAME record and other data (its first record at "
	            "test.db:5)")},
	     RESULT_FAILURE},
	    {"a CNAME with its NSEC is fine",
	     kBase + "www CNAME ns1\nwww NSEC ns1.example.com. CNAME NSEC\n",
	     {},
	     RESULT_SUCCESS},
	    {"CNAME at the apex",
	     kBase + "@ CNAME www.example.net.\n",
	     {ZE(5, "CNAME record at the zone's apex 'example.com'")},
	     RESULT_FAILURE},
	    {"two CNAME records",
	     kBase + "www CNAME ns1\nwww CNAME ns2\n",
	     {ZE(6, "more than one CNAME record at 'www.example.com'"),
	      ZW(6, "CNAME target 'ns2.example.com' has no records in the zone")},
	     RESULT_FAILURE},
	    {"names below a DNAME",
	     kBase + "old DNAME new.example.net.\nold TXT \"kept\"\nhost.old A 192.0.2.9\n",
	     {ZW(7, "'host.old.example.com' is below the DNAME record of 'old.example.com' and is "
	            "never served")},
	     RESULT_SUCCESS},
	    {"names outside the zone",
	     kBase + "www.example.net. A 192.0.2.1\nwww.notexample.com. A 192.0.2.1\n",
	     {ZW(5, "'www.example.net' is outside the zone 'example.com'; the record is ignored"),
	      ZW(6,
	         "'www.notexample.com' is outside the zone 'example.com'; the record is ignored")},
	     RESULT_SUCCESS},
	    {"an NS target of the apex without an address",
	     kBase + "@ NS ns2\n@ NS ns.example.net.\n",
	     {ZE(5, "NS target 'ns2.example.com' has no address record (A or AAAA) in the zone")},
	     RESULT_FAILURE},
	    {"a delegation without its glue",
	     kBase + "sub NS ns.sub\nsub NS ns1\nsub NS ns.example.net.\n",
	     {ZE(5,
	         "NS target 'ns.sub.example.com' has no address record (A or AAAA) in the zone")},
	     RESULT_FAILURE},
	    {"a delegation with its glue",
	     kBase +
	         "sub NS ns.sub\nsub NS ns6.sub\nns.sub A 192.0.2.5\nns6.sub AAAA 2001:db8::5\n",
	     {},
	     RESULT_SUCCESS},
	    {"data at and below a delegation",
	     kBase + "sub NS ns.sub\nns.sub A 192.0.2.5\nsub A 192.0.2.6\nsub TXT \"x\"\n"
	             "www.sub A 192.0.2.7\nwww.sub MX 10 ns.sub\ndeeper.sub NS ns1\n",
	     {ZW(8, "'sub.example.com' is a delegation; its TXT records are not served"),
	      ZW(7, "'sub.example.com' is a delegation; its A records are not served"),
	      ZW(10, "'www.sub.example.com' is below the delegation at 'sub.example.com'; its MX "
	             "records are not served"),
	      ZW(11,
	         "'deeper.sub.example.com' is below the delegation at 'sub.example.com'; its NS "
	         "records are not served")},
	     RESULT_SUCCESS},
	    {"addresses below a delegation that no NS record names",
	     kBase + "sub NS ns.example.net.\nhost.sub A 192.0.2.5\nv6.sub AAAA 2001:db8::5\n"
	             "ns.other.sub A 192.0.2.6\n@ NS ns.other.sub\n",
	     {ZW(6, "'host.sub.example.com' is below the delegation at 'sub.example.com'; its A "
	            "records are not served"),
	      ZW(7, "'v6.sub.example.com' is below the delegation at 'sub.example.com'; its AAAA "
	            "records are not served")},
	     RESULT_SUCCESS},
	    {"addresses at a delegation that no NS record names",
	     kBase + "sub NS ns.example.net.\nsub A 192.0.2.5\nsub A 192.0.2.6\n"
	             "v6 AAAA 2001:db8::6\nv6 NS ns.example.net.\n"
	             "self NS self\nself A 192.0.2.7\n",
	     {ZW(6, "'sub.example.com' is a delegation; its A records are not served"),
	      ZW(8, "'v6.example.com' is a delegation; its AAAA records are not served")},
	     RESULT_SUCCESS},
	    {"records of a set with different TTLs",
	     kBase +
	         "www 60 A 192.0.2.1\nwww 120 A 192.0.2.2\nwww 300 TXT \"a\"\nwww 60 TXT \"b\"\n"
	         "www 300 TXT \"c\"\n",
	     {ZW(6, "TTL 120 of 'www.example.com A' differs from 60, the TTL of the set's first "
	            "record"),
	      ZW(8, "TTL 60 of 'www.example.com TXT' differs from 300, the TTL of the set's first "
	            "record")},
	     RESULT_SUCCESS},
	    {"no $TTL: a record without a TTL has the one of the record before",
	     "@ SOA ns1 hostmaster 1 7200 3600 1209600 300\n@ NS ns1\nns1 60 A 192.0.2.1\n"
	     "  A 192.0.2.2\n  AAAA 2001:db8::1\nwww 120 A 192.0.2.3\nwww A 192.0.2.4\n"
	     "mail A 192.0.2.5\nmail 300 A 192.0.2.6\n",
	     {ZW(9, "TTL 300 of 'mail.example.com A' differs from 120, the TTL of the set's first "
	            "record")},
	     RESULT_SUCCESS},
	    {"no $TTL: the SOA without a TTL has its minimum",
	     "@ SOA ns1 hostmaster 1 7200 3600 1209600 300\n@ NS ns1\n@ 300 NS ns2\n"
	     "@ 3600 NS ns3\nns1 A 192.0.2.1\nns2 A 192.0.2.2\nns3 A 192.0.2.3\n",
	     {ZW(4, "TTL 3600 of 'example.com NS' differs from 300, the TTL of the set's first "
	            "record")},
	     RESULT_SUCCESS},
	    {"signatures of sets with different TTLs",
	     kBase +
	         "www 300 A 192.0.2.1\nwww 3600 TXT \"x\"\n"
	         "www 300 RRSIG A 8 3 300 20300101000000 20200101000000 1 example.com. AAAA\n"
	         "www 3600 RRSIG TXT 8 3 3600 20300101000000 20200101000000 1 example.com. AAAA\n",
	     {},
	     RESULT_SUCCESS},
	    {"an NS target that is an alias",
	     kBase + "@ NS alias\nalias CNAME ns1\n",
	     {ZE(5, "NS target 'alias.example.com' is an alias (CNAME)")},
	     RESULT_FAILURE},
	    {"MX and SRV targets that are aliases",
	     kBase + "@ MX 10 mail\nmail CNAME ns1\n_sip._tcp SRV 0 5 5060 sip.example.com.\n"
	             "sip CNAME ns1\n@ MX 20 mx.example.net.\n",
	     {ZW(5, "MX target 'mail.example.com' is an alias (CNAME)"),
	      ZW(7, "SRV target 'sip.example.com' is an alias (CNAME)")},
	     RESULT_SUCCESS},
	    {"targets without records",
	     kBase + "@ MX 10 mail.example.com\n_sip._tcp SRV 0 5 5060 sip\nold CNAME gone\n"
	             "ok CNAME ns1\n@ MX 20 .\n",
	     {ZW(5, "MX target 'mail.example.com.example.com' has no records in the zone"),
	      ZW(6, "SRV target 'sip.example.com' has no records in the zone"),
	      ZW(7, "CNAME target 'gone.example.com' has no records in the zone")},
	     RESULT_SUCCESS},
	    {"MX and SRV targets without an address",
	     kBase + "@ MX 10 www\nwww TXT x\n_x._tcp SRV 0 0 1 www\n@ MX 20 sub\nsub NS ns1\n"
	             "@ MX 30 ns1\n",
	     {ZW(5, "MX target 'www.example.com' has no address record (A or AAAA) in the zone"),
	      ZW(7, "SRV target 'www.example.com' has no address record (A or AAAA) in the zone")},
	     RESULT_SUCCESS},
	    {"targets answered by a wildcard, a delegation or a DNAME",
	     kBase + "*.dyn TXT x\nsub NS ns.example.net.\nold DNAME example.net.\n"
	             "a CNAME h.dyn\nb CNAME h.sub\nc CNAME h.old\n@ MX 1 x.y.dyn\n",
	     {},
	     RESULT_SUCCESS},
	    {"owners that end with the zone's name twice, each once",
	     kBase + "www.example.com A 192.0.2.1\n  TXT x\nwww.Example.COM. A 192.0.2.2\n"
	             "example.com TXT x\nexample.com.sub TXT x\nwww.example A 192.0.2.3\n",
	     {ZW(5, "'www.example.com.example.com' ends with the zone's name twice; is a final dot "
	            "missing?"),
	      ZW(8, "'example.com.example.com' ends with the zone's name twice; is a final dot "
	            "missing?")},
	     RESULT_SUCCESS},
	    {"a record of another class",
	     kBase + "www CH A 192.0.2.1\n",
	     {ZE(5, "class 'CH' of the record is not the zone's class 'IN'")},
	     RESULT_FAILURE},
	    {"an $INCLUDE file that cannot be read",
	     kBase + "$INCLUDE missing.db\n",
	     {ZE(5, "cannot read '$INCLUDE' file 'missing.db': No such file or directory")},
	     RESULT_FAILURE},
	});
}

// The absence checks stay off when something could not be read: the
// missing record may be the one that was lost.
TEST(ZoneFile, NothingMissingIsClaimedAfterALoss) {
	expect_zone_cases({
	    {"a broken SOA",
	     "@ 3600 SOA ns1 hostmaster x 7200 3600 1209600 300\n@ 3600 NS ns1\n",
	     {ZE(1, "bad number in '@ 3600 SOA ns1 hostmaster x 7200 3600 1209600 300'")},
	     RESULT_FAILURE},
	    {"an address below a delegation, its NS record lost",
	     kBase + "sub NS ns.example.net.\nsub NS ns.sub (\nns.sub A 192.0.2.5\n",
	     {ZE(6, "unbalanced parentheses in 'sub NS ns.sub ('")},
	     RESULT_FAILURE},
	    {"glue in a file that cannot be read",
	     kNoGlue + "$INCLUDE hosts.db\n",
	     {ZE(4, "cannot read '$INCLUDE' file 'hosts.db': No such file or directory")},
	     RESULT_FAILURE},
	});
}

// Broken records: the scanner's error as our message, at the record's line
// and quoting it, and the next record read as usual.
TEST(ZoneFile, ScannerErrors) {
	struct Row {
		// One line without its newline, which the loop adds. A record over several lines would
		// move the two records after it and break their expected line numbers; such cases belong
		// in the next test.
		std::string record;
		std::string message;
	};
	// Limits are tested just past their end where that is possible: 65536 for a 16-bit preference,
	// 64 bytes for a label, 256 for a text string, 21 bytes for a 20-byte digest. The quote is cut
	// after 60 characters, which gives the repeat counts: 'www TXT "' is 9 characters, so 51 x
	// follow, and 'www CLASS1 TXT "' is 16, so 44 follow. A comment on the line is part of the
	// quote, and bytes above 127 are quoted unchanged.
	const std::vector<Row> rows = {
	    {"www A 192.0.2", "bad IPv4 address in 'www A 192.0.2'"},
	    {"www AAAA 2001:db8::1::2", "bad IPv6 address in 'www AAAA 2001:db8::1::2'"},
	    {"www MX ten ns1", "bad number in 'www MX ten ns1'"},
	    {"www MX 65536 ns1", "number out of range in 'www MX 65536 ns1'"},
	    {"www 1y A 192.0.2.1", "bad TTL in 'www 1y A 192.0.2.1'"},
	    {"www FOO 1", "unknown record type in 'www FOO 1'"},
	    {"www..x A 192.0.2.1", "bad domain name in 'www..x A 192.0.2.1'"},
	    {std::string(64, 'a') + " A 192.0.2.1",
	     "label longer than 63 bytes in '" + std::string(60, 'a') + "...'"},
	    {"www A 192.0.2.1 192.0.2.2",
	     "unexpected data at the end of 'www A 192.0.2.1 192.0.2.2'"},
	    {"www SSHFP 1 1 abcz", "bad hexadecimal data in 'www SSHFP 1 1 abcz'"},
	    {"www DNSKEY 256 3 8 AwE!", "bad base64 data in 'www DNSKEY 256 3 8 AwE!'"},
	    {"www RRSIG A 8 3 3600 20241301000000 20240101000000 1 example.com. AAAA",
	     "bad timestamp in 'www RRSIG A 8 3 3600 20241301000000 20240101000000 1 example...'"},
	    {"www TYPE65280 abcd",
	     "record type needs generic data ('\\#') in 'www TYPE65280 abcd'"},
	    {"www TYPE65280 \\# 3 abcd",
	     "generic data length does not match the data in 'www TYPE65280 \\# 3 abcd'"},
	    {"www A 192.0.2.1 )", "unbalanced parentheses in 'www A 192.0.2.1 )'"},
	    {"$FOO bar", "unknown directive in '$FOO bar'"},
	    {"$TTL 1x", "bad TTL in '$TTL 1x'"},
	    {"$ORIGIN bad..name.", "bad origin in '$ORIGIN bad..name.'"},
	    {"www\\256 A 192.0.2.1", "bad escape '\\256' in 'www\\256 A 192.0.2.1'"},
	    {"www TXT \"a\\25b\"", "bad escape '\\25' in 'www TXT \"a\\25b\"'"},
	    {"www TXT \"" + std::string(256, 'x') + "\"",
	     "text string longer than 255 bytes in 'www TXT \"" + std::string(51, 'x') + "...'"},
	    {"www TXT \"open", "unterminated quoted string in 'www TXT \"open'"},
	    {"www TXT a " + std::string(256, 'y'),
	     "text string longer than 255 bytes in 'www TXT a " + std::string(50, 'y') + "...'"},
	    {"www MX 10", "incomplete record in 'www MX 10'"},
	    {"www CLASS1 TXT \"" + std::string(300, 'x') + "\"",
	     "text string longer than 255 bytes in 'www CLASS1 TXT \"" + std::string(44, 'x') +
	         "...'"},
	    {"www -1 A 192.0.2.1", "bad TTL in 'www -1 A 192.0.2.1'"},
	    {"w@x A 192.0.2", "bad IPv4 address in 'w@x A 192.0.2'"},
	    {"www DS 1 13 1 00112233445566778899aabbccddeeff0011223344",
	     "digest of 21 bytes does not fit digest type 1 (20 bytes) in 'www DS 1 13 1 "
	     "00112233445566778899aabbccddeeff0011223344'"},
	    {"www IN SRV 0 5 5060 ; no target",
	     "incomplete record in 'www IN SRV 0 5 5060 ; no target'"},
	    {"www", "incomplete record in 'www'"},
	    {"www A", "incomplete record in 'www A'"},
	    {"www A 2001:db8::1", "bad IPv4 address in 'www A 2001:db8::1'"},
	    {"www IN AAAA 192.0.2.1", "bad IPv6 address in 'www IN AAAA 192.0.2.1'"},
	    {"w\xc3\xa9 A 192.0.2", "bad IPv4 address in 'w\xc3\xa9 A 192.0.2'"},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.record);
		// The record after the broken one is read: its CNAME conflict is
		// found.
		tolm9test::ZoneOutcome out =
		    check_zone(kBase + row.record + "\nafter CNAME ns1\nafter A 192.0.2.3\n");
		EXPECT_EQ(
		    out.messages,
		    (std::vector<Message>{
		        ZE(5, row.message),
		        ZE(7, "'after.example.com' has a CNAME record and other data (its first "
		              "record at test.db:6)")}))
		    << out;
		EXPECT_EQ(out.result, RESULT_FAILURE);
	}
}

// Here the line of the error and the first line of its record can differ, and the number of lines
// skipped after an error matters. The conflict of 'after', where a row has it, shows that reading
// went on at the right line.
TEST(ZoneFile, ScannerErrorsInsideAndAcrossLines) {
	expect_zone_cases({
	    {"an error inside parentheses skips to the ')'",
	     kBase + "www ( A\n   192.0.2 )\nafter CNAME ns1\nafter A 192.0.2.3\n",
	     {ZE(6, "bad IPv4 address in '192.0.2 )'"),
	      ZE(8, "'after.example.com' has a CNAME record and other data (its first record at "
	            "test.db:7)")},
	     RESULT_FAILURE},
	    {"an error in a record across lines read again for its bytes above 127",
	     kBase + "t TXT ( \"caf\xc3\xa9\"\n  \"\\999\" )\nafter CNAME ns1\nafter A 192.0.2.3\n",
	     {ZE(6, "bad escape '\\999' in '\"\\999\" )'"),
	      ZE(8, "'after.example.com' has a CNAME record and other data (its first record at "
	            "test.db:7)")},
	     RESULT_FAILURE},
	    {"'(' without ')' in a record read again for its bytes above 127",
	     kBase + "t TXT ( \"caf\xc3\xa9\"\n \"x\"\n",
	     {ZE(5, "unbalanced parentheses in 't TXT ( \"caf\xc3\xa9\"'")},
	     RESULT_FAILURE},
	    {"'(' without ')'",
	     kBase + "www A 192.0.2.1\nmail ( MX 10\n  ns1\n",
	     {ZE(6, "unbalanced parentheses in 'mail ( MX 10'")},
	     RESULT_FAILURE},
	    {"a record without an owner first",
	     "  A 192.0.2.1\n" + kBase,
	     {ZE(1, "record without an owner name and no record before it in 'A 192.0.2.1'")},
	     RESULT_FAILURE},
	    {"a record across lines is at its first line",
	     kBase + "www ( 60\n A 192.0.2.1 )\nwww 120 A 192.0.2.2\n",
	     {ZW(7, "TTL 120 of 'www.example.com A' differs from 60, the TTL of the set's first "
	            "record")},
	     RESULT_SUCCESS},
	});
	// The column is the quoted text's first.
	tolm9test::ZoneOutcome out = check_zone(kBase + "   www A 192.0.2\n");
	// Three blanks come before the text, so it starts at column 4, counted from 1. The comparison
	// with a list of one also demands a single message; its text is not tested here, only printed
	// on failure.
	EXPECT_EQ(out.columns, std::vector<unsigned>{4}) << out;
}

// What the server reads and the scanner alone refuses: each gives no
// message, and gives ns1 its address (else its glue would be missing).
TEST(ZoneFile, TolerantSyntax) {
	// Puts a CR before every LF and leaves the rest alone. The text must have plain LF ends, or a
	// line would end in two CRs.
	auto crlf = [](std::string text) {
		std::string out;
		for (char c : text) {
			if (c == '\n') out += '\r';
			out += c;
		}
		return out;
	};
	expect_zone_cases({
	    {"CRLF line ends", crlf(kBase), {}, RESULT_SUCCESS},
	    {"CRLF from the middle",
	     kNoGlue + crlf("www A 192.0.2.2\nns1 A 192.0.2.1\n"),
	     {},
	     RESULT_SUCCESS},
	    {"$GENERATE", kNoGlue + "$GENERATE 1-1 ns$ A 192.0.2.$\n", {}, RESULT_SUCCESS},
	    {"$GENERATE with step, TTL and class",
	     kNoGlue + "$GENERATE 1-5/2 ns${0,1,d} 300 IN A 192.0.2.$ ; three\n",
	     {},
	     RESULT_SUCCESS},
	    {"a relative $ORIGIN",
	     "$TTL 3600\n@ SOA ns1.sub hostmaster 1 7200 3600 1209600 300\n@ NS ns1.sub\n"
	     "$ORIGIN sub\nns1 A 192.0.2.1\n",
	     {},
	     RESULT_SUCCESS},
	    {"a relative $ORIGIN after an absolute one",
	     "$TTL 3600\n@ SOA ns1 hostmaster 1 7200 3600 1209600 300\n@ NS ns1.b.a\n"
	     "$ORIGIN a.example.com.\n$ORIGIN b\nns1 A 192.0.2.1\n",
	     {},
	     RESULT_SUCCESS},
	    {"a generic class", kNoGlue + "ns1 CLASS1 A 192.0.2.1\n", {}, RESULT_SUCCESS},
	    {"a generic class after the TTL",
	     kNoGlue + "ns1 3600 CLASS1 A 192.0.2.1\n",
	     {},
	     RESULT_SUCCESS},
	    {"a generic type", kNoGlue + "ns1 TYPE1 \\# 4 c0000201\n", {}, RESULT_SUCCESS},
	    {"generic data of a known type",
	     kNoGlue + "ns1 A \\# 4 c0000201\n",
	     {},
	     RESULT_SUCCESS},
	    {"generic class, type and data",
	     kNoGlue + "ns1 CLASS1 TYPE1 \\# 4 c0000201\n",
	     {},
	     RESULT_SUCCESS},
	    {"empty generic data",
	     kNoGlue + "ns1 A 192.0.2.1\nx TYPE65280 \\# 0\n",
	     {},
	     RESULT_SUCCESS},
	    {"a line of blanks and a comment first", " \t ; comment\n" + kBase, {}, RESULT_SUCCESS},
	    {"lines of blanks between records",
	     kNoGlue + " \t \nns1 A 192.0.2.1\n\t  \n  ; comment\n",
	     {},
	     RESULT_SUCCESS},
	    {"bytes above 127 and control characters in names and text",
	     kNoGlue + "ns1 A 192.0.2.1\ncaf\xc3\xa9 TXT \"caf\xc3\xa9\" \"\\\xc3\xa9\x01\"\n",
	     {},
	     RESULT_SUCCESS},
	    {"bytes above 127 in a record across lines, and in its comments",
	     kNoGlue + "ns1 A 192.0.2.1\nt TXT ( \"caf\xc3\xa9\" ; caf\xc3\xa9\n \"b\" ) \"c\"\n"
	               "after CNAME ns1\nafter A 192.0.2.3\n",
	     {ZE(8, "'after.example.com' has a CNAME record and other data (its first record at "
	            "test.db:7)")},
	     RESULT_FAILURE},
	    {"'@' alone, in quotes, escaped and in a comment is no name's",
	     kNoGlue + "ns1 A 192.0.2.1\n@ TXT \"a@b\" a\\@b ; a@b\n",
	     {},
	     RESULT_SUCCESS},
	    {"text strings of 255 bytes, quoted and not",
	     kNoGlue + "ns1 A 192.0.2.1\nt TXT " + std::string(255, 'u') + " \"" +
	         std::string(255, 'q') + "\" " + std::string(253, 'e') + "\\\"\\065\n",
	     {},
	     RESULT_SUCCESS},
	    {"types the server knows and the scanner does not",
	     kNoGlue + "ns1 A 192.0.2.1\nns1 WKS 192.0.2.1 TCP smtp\nx 60 IN X25 \"31106\"\n",
	     {},
	     RESULT_SUCCESS},
	    {"a record across lines",
	     "$TTL 3600\n@ SOA ns1 hostmaster ( 1 ; serial\n  7200 3600 1209600 300 )\n@ NS ns1\n"
	     "ns1 A 192.0.2.1\n",
	     {},
	     RESULT_SUCCESS},
	});
}

// A CRLF file is read in chunks of about a megabyte: records across a
// chunk's end are read whole, and the lines after it keep their numbers.
TEST(ZoneFile, LongCrlfFile) {
	// Written with CRLF from the start, so the whole file has one kind of line end.
	std::string text = "$TTL 3600\r\n@ SOA ns1 hostmaster 1 7200 3600 1209600 300\r\n"
	                   "@ NS ns1\r\nns1 A 192.0.2.1\r\n";
	// The number of lines already in the text, so the next one appended is line + 1. It must grow
	// by exactly the lines each step adds, as the expected message is built from it.
	unsigned line = 4;
	// 3u << 20 is 3145728 bytes, enough for more than one chunk end to fall among the records.
	while (text.size() < (3u << 20)) {
		// Every hundredth record spans three lines.
		if (line % 100 == 0) {
			// A record in parentheses with a comment line inside, so a chunk's end may fall within
			// a record and not only between two. The owner is made from the line count, which
			// keeps the names apart.
			text += "h" + std::to_string(line) +
			        " ( A\r\n ; the address\r\n 192.0.2.7 )\r\n";
			// The owner line, the comment and the address line; the if above then sees 103 after
			// 100, and the next long record comes at 200.
			line += 3;
		} else {
			text += "h" + std::to_string(line) + " A 192.0.2.8\r\n";
			line += 1;
		}
	}
	// A conflict at the very end of the file, at line + 1 and line + 2. It can only be reported
	// there if no line was lost or counted twice in any chunk before it.
	text += "www CNAME ns1\r\nwww A 192.0.2.9\r\n";
	tolm9test::ZoneOutcome out = check_zone(text);
	// The only message: a record torn at a chunk's end would add an error of its own.
	EXPECT_EQ(out.messages, std::vector<Message>{ZE(
	                            line + 2, "'www.example.com' has a CNAME record and other "
	                                      "data (its first record at test.db:" +
	                                          std::to_string(line + 1) + ")")})
	    << out;
	EXPECT_EQ(out.result, RESULT_FAILURE);

	// A directive read around the scanner as the first chunk's last line:
	// the next chunk follows it, not the end of the file.
	const std::string filler = "h A 192.0.2.8\r\n",
	                  directive = "$GENERATE 1-1 g$ A 192.0.2.1\r\n";
	// This text has no SOA and no NS record; the messages about them are part of what is expected
	// below.
	std::string edge = "$TTL 3600\r\n";
	// Counts the text as it is without CRs, the measure that is held against CRLF_CHUNK here:
	// '$TTL 3600' and its LF make 10.
	size_t bytes = edge.size() - 1; // without its CR
	unsigned lines = 1;
	// The directive is 28 bytes without its CR and LF, and a filler is 14 with its LF. The loop
	// ends when the directive added next would reach the chunk size, by at most 13 bytes over, so
	// the directive starts just before that limit and its line is the one that fills the first
	// chunk. Changing either text keeps this true, as both lengths are taken from the strings.
	while (bytes + directive.size() - 2 < zonefile::CRLF_CHUNK) {
		edge += filler;
		// One less than the filler's size, for the CR that is not counted.
		bytes += filler.size() - 1;
		lines++;
	}
	// The directive is at lines + 1, the CNAME at lines + 2 and the A record at lines + 3.
	edge += directive + "www CNAME ns1\r\nwww A 192.0.2.9\r\n";
	// Reuses 'out'; the outcome of the first text has been compared by now.
	out = check_zone(edge);
	std::vector<Message> expected = {
	    ZE(lines + 3, "'www.example.com' has a CNAME record and other data (its first record "
	                  "at test.db:" +
	                      std::to_string(lines + 2) + ")"),
	    ZE(0, "zone 'example.com' has no SOA record"),
	    ZE(0, "zone 'example.com' has no NS records at its apex"),
	    ZW(lines + 2, "CNAME target 'ns1.example.com' has no records in the zone")};
	EXPECT_EQ(out.messages, expected) << out;
}

TEST(ZoneFile, Include) {
	// Gives the address that kNoGlue lacks. The rows that use it are silent only if the file was
	// really read.
	tolm9test::ZoneFiles hosts = {{"hosts.db", "ns1 A 192.0.2.1\n"}};
	expect_zone_cases({
	    {"found", kNoGlue + "$INCLUDE hosts.db\n", {}, RESULT_SUCCESS, hosts},
	    {"a quoted name",
	     kNoGlue + "$INCLUDE \"hosts.db\" ; the hosts\n",
	     {},
	     RESULT_SUCCESS,
	     hosts},
	    {"with an origin, which ends with the file",
	     kBase + "@ NS ns2.sub\n$INCLUDE sub.db sub\n@ NS ns3\nns3 A 192.0.2.3\n",
	     {},
	     RESULT_SUCCESS,
	     {{"sub.db", "ns2 A 192.0.2.2\n"}}},
	    {"the previous owner comes back after the file",
	     kBase + "www CNAME ns1\n$INCLUDE other.db\n  TXT \"x\"\n",
	     {ZE(7, "'www.example.com' has a CNAME record and other data (its first record at "
	            "test.db:5)")},
	     RESULT_FAILURE,
	     {{"other.db", "x A 192.0.2.5\n"}}},
	    {"messages of an included file name it",
	     kBase + "$INCLUDE inc.db\n",
	     {in_file("inc.db", 2, LEVEL_ERROR, "bad IPv4 address in 'bad A 192.0.2'")},
	     RESULT_FAILURE,
	     {{"inc.db", "good A 192.0.2.1\nbad A 192.0.2\n"}}},
	    {"refused",
	     kBase + "$INCLUDE secret.db\n",
	     {ZE(5, "cannot read '$INCLUDE' file 'secret.db': Permission denied")},
	     RESULT_FAILURE,
	     {{"secret.db", "<EACCES>"}}},
	    {"a cycle",
	     kBase + "$INCLUDE a.db\n",
	     {in_file("b.db", 1, LEVEL_ERROR, "'$INCLUDE' cycle: 'a.db' is already being read")},
	     RESULT_FAILURE,
	     {{"a.db", "$INCLUDE b.db\n"}, {"b.db", "$INCLUDE a.db\n"}}},
	    {"the zone file itself",
	     kBase + "$INCLUDE test.db\n",
	     {ZE(5, "'$INCLUDE' cycle: 'test.db' is already being read")},
	     RESULT_FAILURE},
	    {"no file name",
	     kBase + "$INCLUDE\n",
	     {ZE(5, "bad '$INCLUDE' line '$INCLUDE'")},
	     RESULT_FAILURE},
	});

	// Each file includes only the next one, so there is depth but no cycle, and the limit is the
	// one thing that can stop it.
	tolm9test::ZoneFiles chain;
	// 20 files, more than the 16 levels allowed. The last names f21.db, which is not in the table,
	// but the reading stops before that.
	for (int i = 1; i <= 20; i++)
		chain["f" + std::to_string(i) + ".db"] =
		    "$INCLUDE f" + std::to_string(i + 1) + ".db\n";
	// The zone file includes f1.db at level 1, so f16.db is at level 16 and its line for f17.db is
	// refused.
	tolm9test::ZoneOutcome deep = check_zone(kBase + "$INCLUDE f1.db\n", chain);
	// Exactly one message, at the $INCLUDE line that goes too deep; the fifteen files above it add
	// none of their own.
	EXPECT_EQ(deep.messages,
	          std::vector<Message>{in_file(
	              "f16.db", 1, LEVEL_ERROR,
	              "'$INCLUDE' files nested too deeply (more than 16 levels) at 'f17.db'")})
	    << deep;
	EXPECT_EQ(deep.result, RESULT_FAILURE);
}

// The scanner never opens a file: with no reader every $INCLUDE fails, also
// of a file that exists.
TEST(ZoneFile, IncludeReadOnlyThroughTheReader) {
	// Calls the check directly, because check_zone always passes a reader. The capture still fails
	// the test on a leak.
	tolm9test::Capture cap;
	// An absolute or relative path as the build gives it, so a scanner that opened files itself
	// would find this one and the zone would get its address.
	std::string path = std::string(TOLM9_TEST_DATA) + "/zone/hosts.db";
	std::string text = kNoGlue + "$INCLUDE " + path + "\n";
	oru_result result =
	    tolm9_check_zonefile(text.data(), text.size(), "test.db", "example.com.", nullptr,
	                         nullptr, nullptr, cap.log(), cap.mem());
	EXPECT_EQ(cap.messages, std::vector<Message>{ZE(4, "cannot read '$INCLUDE' file '" + path +
	                                                       "': No such file or directory")});
	EXPECT_EQ(result, RESULT_FAILURE);
}

// 'times' copies of the text one after the other; 0 gives an empty string.
std::string repeated(const std::string &text, unsigned times) {
	std::string out;
	for (unsigned i = 0; i < times; i++)
		out += text;
	return out;
}

TEST(ZoneFile, Generate) {
	// The value is the counter plus the offset: 10 with -5 and width 3 gives '005', and 255 in
	// hexadecimal with width 4 gives '00ff'. Nibbles come lowest first, so 26, which is 1a, gives
	// 'a.1'. 0-65536 makes 65537 records, one too many. '${-5}' is refused because 1 - 5 is below
	// 0. Of 250-300, every address from 256 on is bad, yet only the first is reported. 1100 times
	// a width of 255 is 280500 bytes, past the 262144 allowed. CLASS3 is CH.
	expect_zone_cases({
	    {"offset and width",
	     kBase + "$GENERATE 10-10 host${-5,3,d} CNAME ns1\nhost005 A 192.0.2.1\n",
	     {ZE(6, "'host005.example.com' has a CNAME record and other data (its first record at "
	            "test.db:5)")},
	     RESULT_FAILURE},
	    {"hexadecimal",
	     kBase + "$GENERATE 255-255 h${0,4,x} CNAME ns1\nh00ff TXT x\n",
	     {ZE(6, "'h00ff.example.com' has a CNAME record and other data (its first record at "
	            "test.db:5)")},
	     RESULT_FAILURE},
	    {"nibbles",
	     kBase + "$GENERATE 26-26 ${0,0,n}.rev CNAME ns1\na.1.rev TXT x\n",
	     {ZE(6, "'a.1.rev.example.com' has a CNAME record and other data (its first record at "
	            "test.db:5)")},
	     RESULT_FAILURE},
	    {"an escaped '$' and '$$'",
	     kBase + "$GENERATE 7-7 a\\$$-$$ CNAME ns1\na\\$7-\\$ TXT x\n",
	     {ZE(6,
	         "'a\\$7-\\$.example.com' has a CNAME record and other data (its first record at "
	         "test.db:5)")},
	     RESULT_FAILURE},
	    {"the records are at the $GENERATE line",
	     kBase + "$GENERATE 1-2 www 60 A 192.0.2.$\nwww 120 A 192.0.2.9\n",
	     {ZW(6, "TTL 120 of 'www.example.com A' differs from 60, the TTL of the set's first "
	            "record")},
	     RESULT_SUCCESS},
	    {"a range backwards",
	     kBase + "$GENERATE 5-1 h$ A 192.0.2.$\n",
	     {ZE(5, "bad '$GENERATE' range '5-1'")},
	     RESULT_FAILURE},
	    {"a step of 0",
	     kBase + "$GENERATE 1-5/0 h$ A 192.0.2.$\n",
	     {ZE(5, "bad '$GENERATE' range '1-5/0'")},
	     RESULT_FAILURE},
	    {"a range that is no range",
	     kBase + "$GENERATE 1-x h$ A 192.0.2.$\n",
	     {ZE(5, "bad '$GENERATE' range '1-x'")},
	     RESULT_FAILURE},
	    {"too many records",
	     kBase + "$GENERATE 0-65536 h$ A 192.0.2.1\n",
	     {ZE(5, "'$GENERATE' range '0-65536' makes more than 65536 records")},
	     RESULT_FAILURE},
	    {"a bad modifier",
	     kBase + "$GENERATE 1-2 h${1,x} A 192.0.2.1\n",
	     {ZE(5, "bad '$GENERATE' modifier '${1,x}'")},
	     RESULT_FAILURE},
	    {"a negative value",
	     kBase + "$GENERATE 1-2 h${-5} A 192.0.2.1\n",
	     {ZE(5, "bad '$GENERATE' modifier '${-5}'")},
	     RESULT_FAILURE},
	    {"no data",
	     kBase + "$GENERATE 1-2 h$ A\n",
	     {ZE(5, "'$GENERATE' needs a range, an owner, a type and data: '$GENERATE 1-2 h$ A'")},
	     RESULT_FAILURE},
	    {"a bad record made: one message",
	     kBase + "$GENERATE 250-300 h$ A 192.0.2.$\n",
	     {ZE(5, "bad IPv4 address in 'h256 A 192.0.2.256'")},
	     RESULT_FAILURE},
	    {"records too long",
	     kBase + "$GENERATE 1-2 h" + repeated("${0,255}", 1100) + " A 192.0.2.1\n",
	     {ZE(5, "'$GENERATE' makes records longer than its line by more than 262144 bytes")},
	     RESULT_FAILURE},
	    {"a generic class of another class",
	     kBase + "$GENERATE 1-2 h$ CLASS3 A 192.0.2.$\n",
	     {ZE(5, "class 'CH' of the record is not the zone's class 'IN'")},
	     RESULT_FAILURE},
	});
}

// The calls share one capture, so its messages add up over the test. The good calls come first and
// must leave the list empty; the two bad ones follow.
TEST(ZoneFile, OriginAndClass) {
	tolm9test::Capture cap;
	// No record here gives a class, so the same text can be checked with the class left null, with
	// 'in' and with an unknown one.
	std::string text = "$TTL 60\n@ SOA ns hm 1 2 3 4 5\n@ NS ns\nns A 192.0.2.1\n";
	// With a final dot or without, and in another letter case.
	EXPECT_EQ(tolm9_check_zonefile(text.data(), text.size(), "z.db", "Example.COM.", nullptr,
	                               nullptr, nullptr, cap.log(), cap.mem()),
	          RESULT_SUCCESS);
	// The class name is taken in lower case as well.
	EXPECT_EQ(tolm9_check_zonefile(text.data(), text.size(), "z.db", "example.com", "in",
	                               nullptr, nullptr, cap.log(), cap.mem()),
	          RESULT_SUCCESS);
	// The same zone with CH on each record, which a check for class IN would refuse.
	std::string chaos = "$TTL 60\n@ CH SOA ns hm 1 2 3 4 5\n@ CH NS ns\nns CH A 192.0.2.1\n";
	EXPECT_EQ(tolm9_check_zonefile(chaos.data(), chaos.size(), "z.db", "example.com", "CH",
	                               nullptr, nullptr, cap.log(), cap.mem()),
	          RESULT_SUCCESS);
	// The root's file without SOA: the root hints of a hint zone.
	std::string hints = ". 3600000 NS a.root.example.\na.root.example. 3600000 A 192.0.2.53\n";
	// The origin '.' has no SOA record in this text and still passes, where 'example.com' without
	// one is an error.
	EXPECT_EQ(tolm9_check_zonefile(hints.data(), hints.size(), "root.hints", ".", nullptr,
	                               nullptr, nullptr, cap.log(), cap.mem()),
	          RESULT_SUCCESS);
	// Must stand before the bad calls, whose messages go into the same list. It also shows that
	// the four calls gave no warnings, which their results would not tell.
	EXPECT_EQ(cap.messages, std::vector<Message>{});
	// The empty label between the two dots makes the origin invalid. The zone text itself is the
	// one that passed above, so the failure comes from the argument.
	EXPECT_EQ(tolm9_check_zonefile(text.data(), text.size(), "z.db", "bad..origin", nullptr,
	                               nullptr, nullptr, cap.log(), cap.mem()),
	          RESULT_FAILURE);
	EXPECT_EQ(tolm9_check_zonefile(text.data(), text.size(), "z.db", "example.com", "XX",
	                               nullptr, nullptr, cap.log(), cap.mem()),
	          RESULT_FAILURE);
	EXPECT_EQ(
	    cap.messages,
	    (std::vector<Message>{Message{"z.db", 0, LEVEL_ERROR, "bad zone origin 'bad..origin'"},
	                          Message{"z.db", 0, LEVEL_ERROR, "unknown class 'XX'"}}));
}

} // namespace
