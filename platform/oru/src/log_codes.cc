/*
 * The codes of the library's messages: one row per format a message is made
 * from, with its code and the level it is given at. oru_log_vwrite finds a
 * record's code here by its format and level, so every call that writes a
 * message gets the code of its format without naming it.
 *
 * Adding a message: add a row with its code, its level and its format
 * exactly as the call writes it (a format written at two levels has a row
 * for each). A new kind of message gets a new code: lower-case words joined
 * by hyphens, named for what is wrong ("zone-missing-file"), with the prefix
 * of its subject ("parse-" for the parser's own messages). A second wording
 * of the same kind of message (a "did you mean" variant) is a row with the
 * same code, after the first. Codes are an interface: never rename or reuse
 * a released one. Keep the rows sorted by code; the tests insist on it,
 * check that every message the suites produce has a code, and pin the whole
 * list (tests/data/cli/expected/list-codes.txt).
 *
 * A message formatted before it is written (only "%s" reaches the log) names
 * its code with oru_log_writecode; its row gives the format "%s", which is
 * never looked up.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include <oru/log.h>
#include <oru/logcode.h>

namespace {

// Maps a message's format text and level to a stable code, and hands the same rows out as a list.
// The rows stand in code order for readers and for oru_log_codes; a second array of row numbers,
// by_format, is sorted by format and level while compiling, and oru_log_codeof searches that one.
// Both the sort and the search go through before(), so the two must keep using the same order.
// Everything here is constant data, so calls share no changing state and need no lock or set-up
// call. A row's fields are code, level and format, in that order.
constexpr oru_logcode codes[] = {
    {"acl-duplicate", LEVEL_ERROR, "attempt to redefine acl '%s' previous definition: %s:%u"},
    {"acl-loop", LEVEL_ERROR, "acl '%s' refers to itself (loop: %s)"},
    {"acl-not-a-list", LEVEL_ERROR, "expected an address match list"},
    {"acl-redefines-builtin", LEVEL_ERROR, "attempt to redefine builtin acl '%s'"},
    {"acl-too-deep", LEVEL_ERROR, "acl '%s' is nested too deeply (limit %u levels)"},
    {"acl-too-deep", LEVEL_ERROR, "address match list is nested too deeply (limit %u levels)"},
    {"acl-undefined", LEVEL_ERROR, "undefined ACL '%s'"},
    {"acl-undefined", LEVEL_ERROR, "undefined ACL '%s' (did you mean %s?)"},
    {"acl-unsupported-element", LEVEL_ERROR, "unsupported element in address match list"},
    {"algorithm-invalid", LEVEL_ERROR, "invalid algorithm '%s'"},
    {"auto-dnssec-create-unsupported", LEVEL_ERROR, "'auto-dnssec create;' is not yet implemented"},
    {"auto-dnssec-needs-inline-signing", LEVEL_ERROR,
     "'auto-dnssec %s;' requires%s inline-signing to be configured for the zone"},
    {"auto-dnssec-outside-zone", LEVEL_ERROR,
     "auto-dnssec may only be activated at the zone level"},
    {"cache-file-global-with-views", LEVEL_ERROR,
     "'cache-file' cannot be a global option if views are present"},
    {"control-open-to-everyone", LEVEL_WARNING, "unix control '%s' allows access to everyone"},
    {"control-open-to-nobody", LEVEL_WARNING, "unix control '%s' allows access to nobody"},
    {"control-path-too-long", LEVEL_ERROR, "unix control '%s': path too long"},
    {"dns64-bad-prefix-length", LEVEL_ERROR, "bad prefix length %u [%s]"},
    {"dns64-bad-suffix", LEVEL_ERROR, "bad suffix '%s' leading %u octets not zeros"},
    {"dns64-prefix-not-ipv6", LEVEL_ERROR, "dns64 requires a IPv6 prefix"},
    {"dns64-suffix-not-ipv6", LEVEL_ERROR, "dns64 requires a IPv6 suffix"},
    {"dnssec-validation-without-dnssec", LEVEL_WARNING,
     "'dnssec-validation %s;' and 'dnssec-enable no;'"},
    {"domain-name-invalid", LEVEL_ERROR, "bad domain name '%s'"},
    {"empty-zone-invalid-name", LEVEL_ERROR, "disable-empty-zone: invalid name '%s'"},
    {"file-not-regular", LEVEL_ERROR, "'%s' is not a regular file"},
    {"file-too-large", LEVEL_ERROR, "file '%s' is too large"},
    {"file-unreadable", LEVEL_ERROR, "%s '%s': %s"},
    {"filter-aaaa-acl-none", LEVEL_WARNING,
     "both \"filter-aaaa-on-v4 %s;\" and \"filter-aaaa\" is 'none;'%s%s"},
    {"filter-aaaa-acl-unused", LEVEL_WARNING,
     "both \"filter-aaaa-on-v4 no;\" and \"filter-aaaa\" is set%s%s"},
    {"forward-without-forwarders", LEVEL_ERROR, "no matching 'forwarders' statement"},
    {"forwarders-in-root-zone-and-options", LEVEL_ERROR,
     "forwarders declared in root zone and in general configuration: %s:%u"},
    {"include-cycle", LEVEL_ERROR, "include cycle: '%s' is already being read"},
    {"include-too-deep", LEVEL_ERROR, "includes nested too deeply (more than %u levels) near '%s'"},
    {"kal-duplicate", LEVEL_ERROR, "attempt to redefine kal '%s' previous definition: %s:%u"},
    {"key-bad-secret", LEVEL_ERROR, "bad secret '%s'"},
    {"key-digest-bits-not-octets", LEVEL_ERROR, "key '%s' digest-bits not multiple of 8"},
    {"key-digest-bits-too-large", LEVEL_ERROR, "key '%s' digest-bits too large [%u..%u]"},
    {"key-digest-bits-too-small", LEVEL_WARNING, "key '%s' digest-bits too small [<%u]"},
    {"key-digest-bits-unparsable", LEVEL_ERROR, "key '%s': unable to parse digest-bits"},
    {"key-duplicate", LEVEL_ERROR, "key '%s': already exists previous definition: %s:%u"},
    {"key-incomplete", LEVEL_ERROR, "key '%s' must have both 'secret' and 'algorithm' defined"},
    {"key-invalid-name", LEVEL_ERROR, "key '%s': bad key name"},
    {"key-name-invalid", LEVEL_ERROR, "bad key name '%s'"},
    {"key-undefined", LEVEL_ERROR, "unknown key '%s'"},
    {"key-unknown-algorithm", LEVEL_ERROR, "unknown algorithm '%s'"},
    {"logging-category-undefined", LEVEL_ERROR, "undefined category: '%s'"},
    {"logging-channel-destination", LEVEL_ERROR,
     "channel '%s': exactly one of file, syslog, null, and stderr must be present"},
    {"logging-channel-undefined", LEVEL_ERROR, "undefined channel: '%s'"},
    {"lookaside-duplicate", LEVEL_ERROR,
     "dnssec-lookaside '%s': already exists previous definition: %s:%u"},
    {"lookaside-incomplete", LEVEL_ERROR,
     "dnssec-lookaside requires either 'auto' or 'no', or a domain and trust anchor"},
    {"lookaside-not-root", LEVEL_ERROR, "dnssec-lookaside '%s': non-root not yet supported"},
    {"masters-undefined", LEVEL_ERROR, "unable to find masters list '%s'"},
    {"masters-unexpected-key", LEVEL_ERROR, "unexpected token '%s'"},
    {"must-be-secure-duplicate", LEVEL_ERROR,
     "dnssec-must-be-secure '%s': already exists previous definition: %s:%u"},
    {"name-invalid", LEVEL_ERROR, "bad name '%s'"},
    {"option-interval-out-of-range", LEVEL_ERROR, "%s '%u' is out of range (1..%u)"},
    {"option-invalid-name", LEVEL_ERROR, "%s: invalid name '%s'"},
    {"option-out-of-range", LEVEL_ERROR, "%s '%u' is out of range (0..%u)"},
    {"parse-byte-order-mark", LEVEL_ERROR,
     "file begins with a UTF-8 byte-order mark; save it without one"},
    {"parse-double-negation", LEVEL_ERROR, "more than one '!' near '%s'"},
    {"parse-duplicate-clause", LEVEL_ERROR, "'%s' redefined (previous definition at %s:%u)"},
    {"parse-duplicate-clause", LEVEL_ERROR, "'%s' redefined (previous definition at line %u)"},
    {"parse-empty-element", LEVEL_ERROR, "extra ';' (empty element)"},
    {"parse-empty-statement", LEVEL_ERROR, "extra ';' (empty statement)"},
    {"parse-invalid-address", LEVEL_ERROR, "invalid address '%s'"},
    {"parse-invalid-address-scope", LEVEL_ERROR, "invalid scope in address '%s'"},
    {"parse-invalid-character", LEVEL_ERROR, "invalid character 0x%02x"},
    {"parse-invalid-match-type", LEVEL_ERROR, "invalid match type '%s'"},
    {"parse-invalid-match-type", LEVEL_ERROR, "invalid match type '%s' (did you mean %s?)"},
    {"parse-invalid-prefix-length", LEVEL_ERROR, "bad prefix length in '%s' (0..%u)"},
    {"parse-invalid-value", LEVEL_ERROR, "invalid value '%s' for '%s' (expected %s)"},
    {"parse-invalid-value", LEVEL_ERROR, "invalid value '%s' for '%s' (did you mean %s?)"},
    {"parse-later-version-clause", LEVEL_ERROR, "'%s' is not supported by this version (%s)"},
    {"parse-misplaced-clause", LEVEL_ERROR,
     "option '%s' is not allowed at the top level (it belongs %s)"},
    {"parse-misplaced-clause", LEVEL_ERROR, "option '%s' is not allowed in '%s' (it belongs %s)"},
    {"parse-nesting-too-deep", LEVEL_ERROR, "nesting too deep (more than %u levels) near '{'"},
    {"parse-non-ascii-word", LEVEL_ERROR, "non-ASCII character in an unquoted word (quote it)"},
    {"parse-non-ascii-word", LEVEL_ERROR, "non-ASCII character in unquoted word '%s' (quote it)"},
    {"parse-nul-byte", LEVEL_ERROR, "NUL byte in the input (is this a binary file?)"},
    {"parse-number-out-of-range", LEVEL_ERROR, "number '%s' is out of range (0..%u)"},
    {"parse-obsolete-clause", LEVEL_WARNING, "option '%s' is obsolete and has no effect"},
    {"parse-port-out-of-range", LEVEL_ERROR, "port '%s' is out of range (0..%u)"},
    {"parse-size-out-of-range", LEVEL_ERROR, "size '%s' is out of range"},
    {"parse-time-units-unsupported", LEVEL_ERROR,
     "'%s': time values with units are not supported by this version"},
    {"parse-too-many-errors", LEVEL_ERROR, "too many errors; giving up"},
    {"parse-unclosed-block", LEVEL_ERROR,
     "expected '}' near end of file (to close the '{' at line %u)"},
    {"parse-unexpected-after-secret", LEVEL_ERROR,
     "expected %s after the secret (its text is not shown)"},
    {"parse-unexpected-after-secret", LEVEL_ERROR, "unexpected text after 'secret' (not shown)"},
    {"parse-unexpected-end", LEVEL_ERROR, "expected %s near end of file"},
    {"parse-unexpected-in-key", LEVEL_ERROR,
     "unexpected word in a key statement (its text is not shown)"},
    {"parse-unexpected-token", LEVEL_ERROR, "expected %s near '%s'"},
    {"parse-unknown-clause", LEVEL_ERROR, "unknown option '%s'"},
    {"parse-unknown-clause", LEVEL_ERROR, "unknown option '%s' (did you mean %s?)"},
    {"parse-unknown-setting", LEVEL_ERROR, "unknown setting '%s' for '%s' (did you mean %s?)"},
    {"parse-unmatched-close", LEVEL_ERROR, "unexpected '}' (no block to close)"},
    {"parse-unterminated-comment", LEVEL_ERROR, "unterminated comment"},
    {"parse-unterminated-string", LEVEL_ERROR, "unterminated quoted string"},
    {"parse-unterminated-string", LEVEL_ERROR,
     "missing closing '\"' on this line (the string that starts here runs on to the end of the "
     "file)"},
    {"parse-unterminated-string", LEVEL_ERROR,
     "missing closing '\"' on this line (the string that starts here runs on to the '\"' at "
     "line %u)"},
    {"port-out-of-range", LEVEL_ERROR, "port '%u' out of range"},
    {"preferred-glue-invalid", LEVEL_ERROR, "preferred-glue unexpected value '%s'"},
    {"recursion-acl-without-recursion", LEVEL_WARNING,
     "both \"recursion no;\" and \"%s\" active%s%s"},
    {"rrset-order-fixed-unavailable", LEVEL_WARNING,
     "rrset-order: order 'fixed' was disabled at compilation time"},
    {"rrset-order-invalid-class", LEVEL_ERROR, "rrset-order: invalid class '%s'"},
    {"rrset-order-invalid-name", LEVEL_ERROR, "rrset-order: invalid name '%s'"},
    {"rrset-order-invalid-order", LEVEL_ERROR, "rrset-order: invalid order '%s'"},
    {"rrset-order-invalid-type", LEVEL_ERROR, "rrset-order: invalid type '%s'"},
    {"rrset-order-missing-keyword", LEVEL_ERROR, "rrset-order: keyword 'order' missing"},
    {"rrset-order-missing-ordering", LEVEL_ERROR, "rrset-order: missing ordering"},
    {"server-duplicate", LEVEL_ERROR, "server '%s/%u': already exists previous definition: %s:%u"},
    {"server-id-too-long", LEVEL_ERROR, "'server-id' too big (>%zu bytes)"},
    {"server-prefix-extra-bits", LEVEL_ERROR,
     "server '%s/%u': invalid prefix (extra bits specified)"},
    {"server-source-wrong-family", LEVEL_ERROR, "server '%s/%u': %s not legal"},
    {"sig-signing-type-out-of-range", LEVEL_ERROR, "sig-signing-type: %u out of range [%u..%u]"},
    {"signature-validity-too-short", LEVEL_ERROR,
     "validity interval (%u days) less than re-signing interval (%u %s)"},
    {"static-stub-address-port", LEVEL_ERROR,
     "port is not configurable for static stub server-addresses"},
    {"static-stub-address-scoped", LEVEL_ERROR,
     "scoped address is not allowed for static stub server-addresses"},
    {"static-stub-server-name-in-zone", LEVEL_ERROR,
     "server-name '%s' must not be a subdomain of zone name '%s'"},
    {"static-stub-server-name-invalid", LEVEL_ERROR, "server-name '%s' is not a valid name"},
    {"text-too-large", LEVEL_ERROR, "the text is too large"},
    {"trust-anchor-algorithm-too-big", LEVEL_WARNING, "algorithm too big: %u\n"},
    {"trust-anchor-bad-key-data", LEVEL_ERROR, "%s"},
    {"trust-anchor-flags-too-big", LEVEL_WARNING, "flags too big: %u\n"},
    {"trust-anchor-invalid-init-method", LEVEL_ERROR,
     "managed key '%s': invalid initialization method '%s'"},
    {"trust-anchor-invalid-name", LEVEL_WARNING, "bad key name: %s\n"},
    {"trust-anchor-protocol-too-big", LEVEL_WARNING, "protocol too big: %u\n"},
    {"trust-anchor-weak-exponent", LEVEL_WARNING, "%s key '%s' has a weak exponent"},
    {"update-policy-invalid-name", LEVEL_ERROR, "'%s' is not a valid name"},
    {"update-policy-invalid-type", LEVEL_ERROR, "'%s' is not a valid type"},
    {"update-policy-not-wildcard", LEVEL_ERROR, "'%s' is not a wildcard"},
    {"view-duplicate", LEVEL_ERROR, "view '%s': already exists previous definition: %s:%u"},
    {"view-invalid-class", LEVEL_ERROR, "view '%s': invalid class %s"},
    {"view-redefines-builtin", LEVEL_ERROR, "attempt to redefine builtin view '%s'"},
    {"zone-allow-update-with-policy", LEVEL_ERROR,
     "zone '%s': 'allow-update' is ignored when 'update-policy' is present"},
    {"zone-class-mismatch", LEVEL_ERROR, "zone '%s': class '%s' does not match view/default class"},
    {"zone-dialup-invalid", LEVEL_ERROR, "invalid dialup type '%s' in zone '%s'"},
    {"zone-dialup-not-allowed", LEVEL_ERROR, "dialup type '%s' is not allowed in '%s' zone '%s'"},
    {"zone-duplicate", LEVEL_ERROR, "zone '%s': already exists previous definition: %s:%u"},
    {"zone-empty-masters", LEVEL_ERROR, "zone '%s': empty 'masters' entry"},
    {"zone-file-at-in-name", LEVEL_WARNING,
     "'@' inside a name is taken as a plain character in '%s'"},
    {"zone-file-bad-address", LEVEL_ERROR, "bad IPv4 address in '%s'"},
    {"zone-file-bad-address", LEVEL_ERROR, "bad IPv6 address in '%s'"},
    {"zone-file-bad-address", LEVEL_ERROR, "bad address in '%s'"},
    {"zone-file-bad-class", LEVEL_ERROR, "unknown class '%s'"},
    {"zone-file-bad-directive", LEVEL_ERROR, "unknown directive in '%s'"},
    {"zone-file-bad-encoding", LEVEL_ERROR, "bad base32hex data in '%s'"},
    {"zone-file-bad-encoding", LEVEL_ERROR, "bad base64 data in '%s'"},
    {"zone-file-bad-encoding", LEVEL_ERROR, "bad hexadecimal data in '%s'"},
    {"zone-file-bad-escape", LEVEL_ERROR, "bad escape '%s' in '%s'"},
    {"zone-file-bad-generate", LEVEL_ERROR,
     "'$GENERATE' needs a range, an owner, a type and data: '%s'"},
    {"zone-file-bad-generate", LEVEL_ERROR, "bad '$GENERATE' modifier '%s'"},
    {"zone-file-bad-generate", LEVEL_ERROR, "bad '$GENERATE' range '%s'"},
    {"zone-file-bad-include", LEVEL_ERROR, "bad '$INCLUDE' line '%s'"},
    {"zone-file-bad-name", LEVEL_ERROR, "bad domain name in '%s'"},
    {"zone-file-bad-name", LEVEL_ERROR, "domain name longer than 255 bytes in '%s'"},
    {"zone-file-bad-name", LEVEL_ERROR, "label longer than 63 bytes in '%s'"},
    {"zone-file-bad-number", LEVEL_ERROR, "bad number in '%s'"},
    {"zone-file-bad-number", LEVEL_ERROR, "number out of range in '%s'"},
    {"zone-file-bad-origin", LEVEL_ERROR, "bad origin in '%s'"},
    {"zone-file-bad-origin", LEVEL_ERROR, "bad zone origin '%s'"},
    {"zone-file-bad-rdata", LEVEL_ERROR, "bad record data in '%s'"},
    {"zone-file-bad-rdata", LEVEL_ERROR,
     "digest of %u bytes does not fit digest type %u (%u bytes) in '%s'"},
    {"zone-file-bad-rdata", LEVEL_ERROR, "generic data length does not match the data in '%s'"},
    {"zone-file-bad-rdata", LEVEL_ERROR, "incomplete record in '%s'"},
    {"zone-file-bad-rdata", LEVEL_ERROR, "record data longer than 65535 bytes in '%s'"},
    {"zone-file-bad-rdata", LEVEL_ERROR, "record type needs generic data ('\\#') in '%s'"},
    {"zone-file-bad-rdata", LEVEL_ERROR, "unexpected data at the end of '%s'"},
    {"zone-file-bad-text", LEVEL_ERROR, "bad text string in '%s'"},
    {"zone-file-bad-text", LEVEL_ERROR, "text string longer than 255 bytes in '%s'"},
    {"zone-file-bad-text", LEVEL_ERROR, "unterminated quoted string in '%s'"},
    {"zone-file-bad-time", LEVEL_ERROR, "bad timestamp in '%s'"},
    {"zone-file-bad-ttl", LEVEL_ERROR, "bad TTL in '%s'"},
    {"zone-file-below-dname", LEVEL_WARNING,
     "'%s' is below the DNAME record of '%s' and is never served"},
    {"zone-file-byte-order-mark", LEVEL_ERROR,
     "zone file begins with a UTF-8 byte-order mark; save it without one"},
    {"zone-file-class-mismatch", LEVEL_ERROR,
     "class '%s' of the record is not the zone's class '%s'"},
    {"zone-file-cname-and-data", LEVEL_ERROR,
     "'%s' has a CNAME record and other data (its first record at %s:%u)"},
    {"zone-file-cname-at-apex", LEVEL_ERROR, "CNAME record at the zone's apex '%s'"},
    {"zone-file-empty", LEVEL_ERROR, "zone file has no records"},
    {"zone-file-generate-too-long", LEVEL_ERROR,
     "'$GENERATE' makes records longer than its line by more than %u bytes"},
    {"zone-file-generate-too-many", LEVEL_ERROR,
     "'$GENERATE' lines make more than %u records in all at '%s'"},
    {"zone-file-generate-too-many", LEVEL_ERROR,
     "'$GENERATE' range '%s' makes more than %u records"},
    {"zone-file-include-cycle", LEVEL_ERROR, "'$INCLUDE' cycle: '%s' is already being read"},
    {"zone-file-include-too-deep", LEVEL_ERROR,
     "'$INCLUDE' files nested too deeply (more than %u levels) at '%s'"},
    {"zone-file-include-too-many", LEVEL_ERROR, "more than %u '$INCLUDE' files at '%s'"},
    {"zone-file-include-unreadable", LEVEL_ERROR, "cannot read '$INCLUDE' file '%s': %s"},
    {"zone-file-missing-glue", LEVEL_ERROR,
     "NS target '%s' has no address record (A or AAAA) in the zone"},
    {"zone-file-multiple-singleton", LEVEL_ERROR, "more than one %s record at '%s'"},
    {"zone-file-multiple-soa", LEVEL_ERROR, "more than one SOA record (the first at %s:%u)"},
    {"zone-file-name-repeats-origin", LEVEL_WARNING,
     "'%s' ends with the zone's name twice; is a final dot missing?"},
    {"zone-file-no-apex-ns", LEVEL_ERROR, "zone '%s' has no NS records at its apex"},
    {"zone-file-no-owner", LEVEL_ERROR,
     "record without an owner name and no record before it in '%s'"},
    {"zone-file-no-soa", LEVEL_ERROR, "zone '%s' has no SOA record"},
    {"zone-file-ns-alias", LEVEL_ERROR, "NS target '%s' is an alias (CNAME)"},
    {"zone-file-occluded", LEVEL_WARNING, "'%s' is a delegation; its %s records are not served"},
    {"zone-file-occluded", LEVEL_WARNING,
     "'%s' is below the delegation at '%s'; its %s records are not served"},
    {"zone-file-out-of-zone", LEVEL_WARNING,
     "'%s' is outside the zone '%s'; the record is ignored"},
    {"zone-file-parentheses", LEVEL_ERROR, "unbalanced parentheses in '%s'"},
    {"zone-file-soa-not-at-apex", LEVEL_ERROR, "SOA record at '%s', not at the zone's apex '%s'"},
    {"zone-file-syntax", LEVEL_ERROR, "syntax error in '%s'"},
    {"zone-file-target-alias", LEVEL_WARNING, "%s target '%s' is an alias (CNAME)"},
    {"zone-file-target-missing", LEVEL_WARNING,
     "%s target '%s' has no address record (A or AAAA) in the zone"},
    {"zone-file-target-missing", LEVEL_WARNING, "%s target '%s' has no records in the zone"},
    {"zone-file-ttl-mismatch", LEVEL_WARNING,
     "TTL %u of '%s %s' differs from %u, the TTL of the set's first record"},
    {"zone-file-unknown-type", LEVEL_ERROR, "unknown record type in '%s'"},
    {"zone-invalid-class", LEVEL_ERROR, "zone '%s': invalid class %s"},
    {"zone-invalid-name", LEVEL_ERROR, "zone '%s': is not a valid name"},
    {"zone-invalid-type", LEVEL_ERROR, "zone '%s': invalid type %s"},
    {"zone-missing-file", LEVEL_ERROR, "zone '%s': missing 'file' entry"},
    {"zone-missing-masters", LEVEL_ERROR, "zone '%s': missing 'masters' entry"},
    {"zone-missing-type", LEVEL_ERROR, "zone '%s': type not present"},
    {"zone-option-ignored", LEVEL_WARNING, "option '%s' is not allowed in '%s' zone '%s'"},
    {"zone-option-not-allowed", LEVEL_ERROR, "option '%s' is not allowed in '%s' zone '%s'"},
    {"zone-outside-views", LEVEL_ERROR, "when using 'view' statements, all zones must be in views"},
    {"zone-redirect-not-root", LEVEL_ERROR, "redirect zones must be called \".\""},
};

// Taken from the array itself, so a new row is counted without a second edit, and by_format grows
// with it. The row numbers are stored as unsigned short, which holds 0 to 65535, so the table may
// have at most 65536 rows before the casts below would wrap.
constexpr size_t CODE_COUNT = sizeof(codes) / sizeof(codes[0]);

// Strict order on format first and level second; the code takes no part, which lets a search key
// leave it null. Two rows with the same format and level would count as equal here, and a lookup
// could then give the code of only one of them, so each such pair has to stay unique even where
// the codes differ.
constexpr bool before(const oru_logcode &a, const oru_logcode &b) {
	// Views compare by content and can do so in a constant expression, where std::strcmp can't be
	// used; comparing the pointers would order addresses, not texts. Building a view measures the
	// string up to its NUL, so neither format may be null. oru_log_codeof turns a null format away
	// before it gets here.
	std::string_view fa = a.format, fb = b.format;
	// Level decides only between equal texts. "option '%s' is not allowed in '%s' zone '%s'" is in
	// the table twice, as a warning (zone-option-ignored) and as an error
	// (zone-option-not-allowed), and this tie-break keeps the two apart. Where one text is the
	// start of another, the shorter comes first: "undefined ACL '%s'" stands before "undefined ACL
	// '%s' (did you mean %s?)".
	return fa != fb ? fa < fb : a.level < b.level;
}

/* The rows in the order of (format, level), for a binary search. */
constexpr std::array<unsigned short, CODE_COUNT> by_format = [] {
	// A std::array rather than a plain array, because the lambda has to return it by value. The
	// braces zero it first; the loop then overwrites every element.
	std::array<unsigned short, CODE_COUNT> order{};
	// Starts from the identity, 0, 1, 2 and so on, so that each row number is present exactly
	// once. The sort only swaps elements, so the result is still a permutation: no row can be lost
	// or listed twice.
	for (size_t i = 0; i < CODE_COUNT; i++)
		order[i] = static_cast<unsigned short>(i);
	// Sorts the row numbers by the rows they stand for and leaves codes itself in code order.
	// Taking just the first three rows, whose formats begin "attempt to", "acl '%s' refers" and
	// "expected an", the order 0, 1, 2 becomes 1, 0, 2. The sort isn't stable, which makes no
	// difference as long as no two rows share both format and level. Running std::sort in a
	// constant expression needs C++20 or later.
	std::sort(order.begin(), order.end(),
	          [](unsigned short a, unsigned short b) { return before(codes[a], codes[b]); });
	// The result initialises a constexpr variable, so the whole lambda runs during compilation and
	// the finished array is part of the program's constant data. A lookup made while other static
	// objects are still being constructed therefore already finds it complete.
	return order;
}();

} // namespace

// Gives the whole table in code order, with a code repeated on neighbouring rows when it has
// several wordings or levels. A caller that wants each code once has to skip the repeats. The row
// whose format is "%s" is included here, although oru_log_codeof never returns it. The storage is
// static: the caller must not free it, and the pointer stays good for the life of the program.
extern "C" const oru_logcode *oru_log_codes(size_t *countp) {
	// The count is optional, for a caller that needs only the pointer. No closing row marks the
	// end of the table, so whoever walks it needs this number to know where to stop.
	if (countp != nullptr) *countp = CODE_COUNT;
	// The array decays to a pointer to its first row, and its length is lost with that.
	return codes;
}

// Finds the code by the text of the format, not by its address, since the literal at the writing
// call and the one in the table may be separate copies. The text has to match to the last
// character, before arguments are filled in: "flags too big: %u\n" is found only with its final
// newline. A null result means that no row has this format at this level. Otherwise the result is
// a string literal from the table, which the caller doesn't own. With a couple of hundred rows the
// binary search takes about eight steps.
extern "C" const char *oru_log_codeof(int level, const char *fmt) {
	// Null has to be turned away first, as both std::strcmp and the views in before() read the
	// text. The exit for "%s" is needed because the table does hold such a row,
	// trust-anchor-bad-key-data at LEVEL_ERROR. Without it, every error passed on as already
	// formatted text would be given that code, whatever it says.
	if (fmt == nullptr || std::strcmp(fmt, "%s") == 0) return nullptr;
	// A row made up for the search, with the wanted level and format in their places. Its code can
	// stay null because before() never reads it. It only borrows fmt, which is enough for the
	// length of this call.
	oru_logcode key{nullptr, level, fmt};
	// Kept in a variable because it serves twice: as the upper bound of the search and as the mark
	// of a search that ran off the end.
	auto end = by_format.end();
	// Finds the first row that isn't ordered before the key, which is the matching row if there is
	// one. std::lower_bound passes the element first and the key second, so the lambda takes a row
	// number and then a row; std::upper_bound would pass them the other way round. The order must
	// be the one by_format was sorted with, or the halving could go past a row that is there.
	auto at = std::lower_bound(
	    by_format.begin(), end, key,
	    [](unsigned short row, const oru_logcode &k) { return before(codes[row], k); });
	// Reached when the key sorts behind every row, as a format such as "zoo" would, since the last
	// formats begin with "zone". There is no element at end, so this test has to come before the
	// dereference below.
	if (at == end) return nullptr;
	// Two steps: the iterator points at a row number in by_format, and that number picks the row
	// in codes. The reference avoids a copy and refers to static data.
	const oru_logcode &found = codes[*at];
	// The search gives the nearest row at or after the key, not necessarily an equal one, so both
	// parts are checked again. Looking up "undefined ACL" lands on "undefined ACL '%s'" and is
	// refused by the text comparison. A known format at a level it has no row for also ends in
	// null, whether the search stopped at its own row or at the next one.
	return found.level == level && std::strcmp(found.format, fmt) == 0 ? found.code : nullptr;
}
