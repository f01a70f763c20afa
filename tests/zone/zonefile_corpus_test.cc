// Zone files as users write them, from tests/data/zone: each file of
// mistakes/ has one typical mistake and gives exactly its messages, at
// their lines; each file of legal/ has syntax that is unusual but loads,
// and gives none. The files' $INCLUDE files are read from their directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <oru/log.h>

#include "zone_capture.h"

namespace {

using tolm9test::check_zone_file;
using tolm9test::Message;
using tolm9test::ZoneOutcome;

// A message of the row's file, or of the file given.
struct Expect {
	// 0 for a finding about the zone as a whole, which has no line to point at: empty.db,
	// no-soa.db and no-apex-ns.db expect it.
	unsigned line;
	int level;
	std::string text;
	// Empty stands for the file of the row; the Mistakes test fills in the name when it builds the
	// expected messages. Only a message from an included file needs its own name here.
	std::string file = {};
};
// Leaves the file empty, so a row does not have to repeat its own name. This gives an Expect, not
// a Message as the helper of the same name in capture.h does; that one is not brought in by a
// using declaration, so the two do not clash.
Expect E(unsigned line, std::string text) {
	return Expect{line, LEVEL_ERROR, std::move(text)};
}
Expect W(unsigned line, std::string text) {
	return Expect{line, LEVEL_WARNING, std::move(text)};
}
// For a message that belongs to another file than the row's, as when the mistake is inside a
// $INCLUDE file. The file comes first among the arguments but is the last field of Expect.
Expect in_file(std::string file, unsigned line, int level, std::string text) {
	return Expect{line, level, std::move(text), std::move(file)};
}

// One file of the corpus with all it must give. The messages are compared as a whole list, so an
// extra one, a missing one or another order fails the row.
struct Mistake {
	std::string file;
	std::vector<Expect> messages;
	// Follows from the levels in this table: a row with an error expects RESULT_FAILURE, and a row
	// with warnings only expects RESULT_SUCCESS. A finding that changes its level must change both
	// fields.
	oru_result result;
};

// A file of many broken lines, each reported at its line in one run, with
// LF or CRLF line ends.
std::vector<Expect> many_errors(const std::string &file) {
	return {
	    E(1, "bad TTL in '$TTL 1hour'"),
	    E(5, "bad IPv4 address in 'a1 A 192.0.2.256'"),
	    E(6, "bad origin in '$ORIGIN bad..x.'"),
	    E(7, "bad IPv6 address in 'a2 AAAA zz'"),
	    E(8, "unknown directive in '$FOO bar'"),
	    E(9, "incomplete record in 'a3 MX 10'"),
	    E(10, "bad TTL in '$TTL 1x'"),
	    E(11, "unterminated quoted string in 'a4 TXT \"open'"),
	    E(12, "bad '$GENERATE' range '5-1'"),
	    E(13, "bad escape '\\999' in 'bad\\999 A 192.0.2.1'"),
	    E(15, "bad IPv4 address in '192.0.2 )'"),
	    E(16, "unbalanced parentheses in 'a6 A 192.0.2.6 )'"),
	    E(17, "bad '$INCLUDE' line '$INCLUDE'"),
	    E(19, "'a7.example.com' has a CNAME record and other data (its first record at " +
	              file + ":18)"),
	    E(20, "unknown record type in 'a8 FOO 1'"),
	    E(21, "bad TTL in 'a9 1y A 1.2.3.4'"),
	    E(23, "bad number in 'a11 SRV 1 2 x y'"),
	    E(24, "number out of range in 'a12 CAA 256 issue \"x\"'"),
	    E(25, "bad hexadecimal data in 'a13 TLSA 3 1 1 zz'"),
	};
}

// Each row's short expectations are turned into full messages, then compared with what the check
// of the file gives. To add a mistake, put the file into the directory and a row here; a file
// without a row is not read by this test.
TEST(ZoneCorpus, Mistakes) {
	const std::vector<Mistake> rows = {
	    {"many-syntax-errors.db", many_errors("many-syntax-errors.db"), RESULT_FAILURE},
	    {"many-syntax-errors-crlf.db", many_errors("many-syntax-errors-crlf.db"),
	     RESULT_FAILURE},
	    {"bad-base64-dnskey.db",
	     {E(7, "bad base64 data in '@       IN DNSKEY 257 3 13 "
	           "mdsswUyr3DPW132mOi8V9xESWE8jTo0d*...'")},
	     RESULT_FAILURE},
	    {"bad-caa.db", {E(7, "incomplete record in '@       IN CAA 0 issue'")}, RESULT_FAILURE},
	    {"bad-escape.db",
	     {E(7, "bad escape '\\999' in 'bad\\999  IN A   192.0.2.5'")},
	     RESULT_FAILURE},
	    {"bad-include-origin-file.db",
	     {in_file("sub-broken.inc", 2, LEVEL_ERROR,
	              "bad IPv4 address in 'bad     IN A   192.0.2'")},
	     RESULT_FAILURE},
	    {"bad-ipv4.db",
	     {E(7, "bad IPv4 address in 'mail    IN A   192.0.2.300'")},
	     RESULT_FAILURE},
	    {"bad-ipv6.db",
	     {E(7, "bad IPv6 address in 'mail    IN AAAA 2001:db8::g1'")},
	     RESULT_FAILURE},
	    {"bad-mx-preference.db",
	     {E(7, "number out of range in '@       IN MX  70000 mail.example.net.'")},
	     RESULT_FAILURE},
	    {"bad-nsec3-hash.db",
	     {E(7, "bad base32hex data in '0p9mhaveqvm6t7vbl5lop2u3t2rp3tom IN NSEC3 1 0 10 aabb "
	           "2t7b4g...'")},
	     RESULT_FAILURE},
	    {"bad-origin.db", {E(7, "bad origin in '$ORIGIN sub..example.com.'")}, RESULT_FAILURE},
	    {"bad-rrsig-time.db",
	     {E(7, "bad timestamp in 'www     IN RRSIG A 13 3 3600 20250230000000 20240101000000 "
	           "1...'")},
	     RESULT_FAILURE},
	    {"bad-soa-serial.db",
	     {E(2,
	        "bad number in '@       IN SOA ns1.example.com. hostmaster.example.com. 2024...'")},
	     RESULT_FAILURE},
	    {"bad-srv-port.db",
	     {E(7, "bad number in '_sip._tcp IN SRV 0 5 sip sip.example.net.'")},
	     RESULT_FAILURE},
	    {"bad-sshfp.db",
	     {E(7, "bad hexadecimal data in 'www     IN SSHFP 1 1 "
	           "123456789abcdef67890123456789abcdef6789...'")},
	     RESULT_FAILURE},
	    {"bad-tlsa.db",
	     {E(7, "bad hexadecimal data in '_443._tcp.www IN TLSA 3 1 1 "
	           "0c72ac70b745ac19998811b131d662c9...'")},
	     RESULT_FAILURE},
	    {"bad-ttl-directive.db", {E(1, "bad TTL in '$TTL 1hour'")}, RESULT_FAILURE},
	    {"bad-ttl.db", {E(7, "bad TTL in 'mail    1x IN A 192.0.2.5'")}, RESULT_FAILURE},
	    {"bad-txt-too-long.db",
	     {E(7, "text string longer than 255 bytes in 'info    IN TXT "
	           "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...'")},
	     RESULT_FAILURE},
	    {"byte-order-mark.db",
	     {E(1, "zone file begins with a UTF-8 byte-order mark; save it without one")},
	     RESULT_FAILURE},
	    {"close-parenthesis.db",
	     {E(7, "unbalanced parentheses in 'mail    IN A   192.0.2.5 )'")},
	     RESULT_FAILURE},
	    {"cname-and-other.db",
	     {E(8, "'ftp.example.com' has a CNAME record and other data (its first record at "
	           "cname-and-other.db:7)")},
	     RESULT_FAILURE},
	    {"cname-at-apex.db",
	     {E(7, "CNAME record at the zone's apex 'example.com'")},
	     RESULT_FAILURE},
	    {"dangling-cname.db",
	     {W(7, "CNAME target 'files.example.com' has no records in the zone")},
	     RESULT_SUCCESS},
	    {"dname-with-names-below.db",
	     {W(8, "'host.old.example.com' is below the DNAME record of 'old.example.com' and is "
	           "never served")},
	     RESULT_SUCCESS},
	    {"ds-digest-short.db",
	     {E(8,
	        "digest of 30 bytes does not fit digest type 2 (32 bytes) in 'child   IN DS  60485 "
	        "13 2 D4B7D520E7BB5F0F67674A0CCEB1E3E061...'")},
	     RESULT_FAILURE},
	    {"empty.db", {E(0, "zone file has no records")}, RESULT_FAILURE},
	    {"forgotten-dot-mx.db",
	     {W(7, "MX target 'mail.example.com.example.com' has no records in the zone")},
	     RESULT_SUCCESS},
	    {"forgotten-dot-owner.db",
	     {W(7, "'mail.example.com.example.com' ends with the zone's name twice; is a final dot "
	           "missing?")},
	     RESULT_SUCCESS},
	    {"forgotten-dot.db",
	     {E(5, "NS target 'ns1.example.com.example.com' has no address record (A or AAAA) in "
	           "the zone")},
	     RESULT_FAILURE},
	    {"generate-bad-range.db", {E(7, "bad '$GENERATE' range '10-1'")}, RESULT_FAILURE},
	    {"generate-step-zero.db", {E(7, "bad '$GENERATE' range '1-10/0'")}, RESULT_FAILURE},
	    {"generate-too-large.db",
	     {E(7, "'$GENERATE' range '0-100000' makes more than 65536 records")},
	     RESULT_FAILURE},
	    {"generic-length-mismatch.db",
	     {E(7, "generic data length does not match the data in 'mail    IN TYPE65280 \\# 4 "
	           "0a0000'")},
	     RESULT_FAILURE},
	    {"include-missing.db",
	     {E(7, "cannot read '$INCLUDE' file 'hosts-missing.db': No such file or directory")},
	     RESULT_FAILURE},
	    {"ipv4-in-aaaa.db",
	     {E(7, "bad IPv6 address in 'mail    IN AAAA 192.0.2.5'")},
	     RESULT_FAILURE},
	    {"ipv6-in-a.db",
	     {E(7, "bad IPv4 address in 'mail    IN A   2001:db8::1'")},
	     RESULT_FAILURE},
	    {"label-too-long.db",
	     {E(7, "label longer than 63 bytes in "
	           "'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...'")},
	     RESULT_FAILURE},
	    {"missing-glue-apex.db",
	     {E(7, "NS target 'ns3.example.com' has no address record (A or AAAA) in the zone")},
	     RESULT_FAILURE},
	    {"missing-glue-delegation.db",
	     {E(7, "NS target 'ns.sub.example.com' has no address record (A or AAAA) in the zone")},
	     RESULT_FAILURE},
	    {"missing-mx-target.db",
	     {E(7, "incomplete record in '@       IN MX  10'")},
	     RESULT_FAILURE},
	    {"missing-soa-field.db",
	     {E(2, "incomplete record in '@       IN SOA ns1.example.com. hostmaster.example.com. "
	           "2024...'")},
	     RESULT_FAILURE},
	    {"mx-target-address.db",
	     {W(7, "MX target '192.0.2.25.example.com' has no records in the zone")},
	     RESULT_SUCCESS},
	    {"mx-target-cname.db",
	     {W(7, "MX target 'mail.example.com' is an alias (CNAME)")},
	     RESULT_SUCCESS},
	    {"name-outside-zone.db",
	     {W(7, "'www.example.org' is outside the zone 'example.com'; the record is ignored")},
	     RESULT_SUCCESS},
	    {"name-too-long.db",
	     {E(7, "domain name longer than 255 bytes in "
	           "'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb...'")},
	     RESULT_FAILURE},
	    {"negative-ttl.db",
	     {E(7, "bad TTL in 'mail    -300 IN A 192.0.2.29'")},
	     RESULT_FAILURE},
	    {"no-apex-ns.db",
	     {E(0, "zone 'example.com' has no NS records at its apex")},
	     RESULT_FAILURE},
	    {"no-owner-at-start.db",
	     {E(1, "record without an owner name and no record before it in 'IN A   192.0.2.5'")},
	     RESULT_FAILURE},
	    {"no-soa.db", {E(0, "zone 'example.com' has no SOA record")}, RESULT_FAILURE},
	    {"ns-target-cname.db",
	     {E(7, "NS target 'dns.example.com' is an alias (CNAME)")},
	     RESULT_FAILURE},
	    {"occluded-address-at-cut.db",
	     {W(8, "'sub.example.com' is a delegation; its A records are not served")},
	     RESULT_SUCCESS},
	    {"occluded-address.db",
	     {W(8, "'host.sub.example.com' is below the delegation at 'sub.example.com'; its A "
	           "records are not served")},
	     RESULT_SUCCESS},
	    {"occluded-at-cut.db",
	     {W(8, "'sub.example.com' is a delegation; its MX records are not served")},
	     RESULT_SUCCESS},
	    {"occluded-txt.db",
	     {W(9, "'info.sub.example.com' is below the delegation at 'sub.example.com'; its TXT "
	           "records are not served")},
	     RESULT_SUCCESS},
	    {"open-parenthesis.db",
	     {E(7, "unbalanced parentheses in '@       IN MX ( 10'")},
	     RESULT_FAILURE},
	    {"origin-without-dot.db",
	     {W(8, "'ftp.example.com.example.com' ends with the zone's name twice; is a final dot "
	           "missing?")},
	     RESULT_SUCCESS},
	    {"several-syntax-errors.db",
	     {E(7, "bad IPv4 address in 'a1      IN A   192.0.2.256'"),
	      E(9, "bad IPv6 address in 'a2      IN AAAA ::ffff::1'"),
	      E(10, "bad number in 'a3      IN MX  ten mail'")},
	     RESULT_FAILURE},
	    {"soa-mailbox-at.db",
	     {W(2, "'@' inside a name is taken as a plain character in '@       IN SOA "
	           "ns1.example.com. hostmaster@example.com. 2024...'")},
	     RESULT_SUCCESS},
	    {"soa-below-apex.db",
	     {E(7, "SOA record at 'sub.example.com', not at the zone's apex 'example.com'")},
	     RESULT_FAILURE},
	    {"srv-target-cname.db",
	     {W(7, "SRV target 'sip.example.com' is an alias (CNAME)")},
	     RESULT_SUCCESS},
	    {"too-many-fields.db",
	     {E(7, "unexpected data at the end of 'mail    IN A   192.0.2.5 192.0.2.6'")},
	     RESULT_FAILURE},
	    {"ttl-mismatch.db",
	     {W(8, "TTL 600 of 'web.example.com A' differs from 300, the TTL of the set's first "
	           "record")},
	     RESULT_SUCCESS},
	    {"ttl-out-of-range.db",
	     {E(7, "number out of range in 'mail    4294967296 IN A 192.0.2.5'")},
	     RESULT_FAILURE},
	    {"two-cnames.db",
	     {E(8, "more than one CNAME record at 'ftp.example.com'")},
	     RESULT_FAILURE},
	    {"two-soa.db",
	     {E(7, "more than one SOA record (the first at two-soa.db:2)")},
	     RESULT_FAILURE},
	    {"unknown-type.db",
	     {E(7, "unknown record type in 'mail    IN AA  192.0.2.5'")},
	     RESULT_FAILURE},
	    {"unterminated-quote.db",
	     {E(7, "unterminated quoted string in 'info    IN TXT \"no end'")},
	     RESULT_FAILURE},
	    {"wrong-class.db",
	     {E(7, "class 'CH' of the record is not the zone's class 'IN'")},
	     RESULT_FAILURE},
	};
	for (const Mistake &row : rows) {
		// Names the file in each failure below, since all rows share the same two comparisons.
		SCOPED_TRACE(row.file);
		std::vector<Message> expected;
		// For bad-caa.db the expected message is at bad-caa.db:7. For bad-include-origin-file.db
		// the entry has its own file, so it is at sub-broken.inc:2, the name as the $INCLUDE line
		// writes it.
		for (const Expect &e : row.messages)
			expected.push_back(
			    Message{e.file.empty() ? row.file : e.file, e.line, e.level, e.text});
		// No origin is given, so each file of this directory is checked as the zone 'example.com',
		// and the names in the expected texts end with it.
		ZoneOutcome out = check_zone_file("zone/mistakes", row.file);
		// EXPECT and not ASSERT, so one wrong row does not hide the rows after it. The outcome is
		// printed with the failure, which shows the real messages to compare with the table.
		EXPECT_EQ(out.messages, expected) << out;
		// Compared apart from the messages: the right texts with the wrong status would still
		// mislead a caller that looks at the result only.
		EXPECT_EQ(out.result, row.result) << out;
	}
}

// The counterpart of the mistakes: it guards against false reports. A new rule that warns about
// one of these files breaks this test, even when the rule finds what it was meant to find
// elsewhere.
TEST(ZoneCorpus, LegalSyntax) {
	struct Legal {
		std::string file;
		// Used when a row gives only a file name. A file written for another zone must name its
		// origin, or its relative names would be completed with 'example.com' and its absolute
		// ones would be outside the zone.
		const char *origin = "example.com";
	};
	const std::vector<Legal> rows = {
	    {"apex-ns-out-of-zone.db"},
	    {"at-sign.db"},
	    {"blank-and-comment-lines.db"},
	    {"class-ttl-order.db"},
	    {"crlf-everything.db"},
	    {"crlf.db"},
	    {"delegation-glue-ds.db"},
	    {"directive-comments.db"},
	    {"dname-alone.db"},
	    {"dnssec.db"},
	    {"empty-non-terminal.db"},
	    {"generate-lhs-forms.db"},
	    {"generate.db"},
	    {"generic-syntax.db"},
	    {"glue-named-elsewhere.db"},
	    {"include-with-origin.db"},
	    {"inherited-owner.db"},
	    {"lower-case.db"},
	    {"mixed-case.db"},
	    {"multiline-comments.db"},
	    {"name-escapes.db"},
	    {"no-final-newline.db"},
	    {"no-ttl-directive.db"},
	    {"no-ttl-inherited.db"},
	    {"old-types.db"},
	    {"parens-in-comments-and-strings.db"},
	    {"records-mixed.db"},
	    {"relative-origin.db"},
	    {"signed-delegation.db"},
	    {"soa-escaped-mailbox.db"},
	    {"svcb-and-others.db"},
	    {"text-escapes.db"},
	    {"ttl-units.db"},
	    {"txt-strings.db"},
	    {"wildcard.db"},
	    {"deep-zone.db", "a.b.c.d.example.com"},
	    {"reverse.db", "2.0.192.in-addr.arpa"},
	};
	for (const Legal &row : rows) {
		SCOPED_TRACE(row.file);
		ZoneOutcome out = check_zone_file("zone/legal", row.file, row.origin);
		// An empty list is asked for because the result alone would not notice a warning: a file
		// with warnings only still gives RESULT_SUCCESS.
		EXPECT_EQ(out.messages, std::vector<Message>{}) << out;
		// Also fails for a file that cannot be read, where the helper gives no messages but
		// RESULT_FAILURE.
		EXPECT_EQ(out.result, RESULT_SUCCESS) << out;
	}
}

} // namespace
