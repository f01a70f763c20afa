// Domain names: the rules of the text form, printing, comparisons.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <dns/name.h>

namespace {

// A name with its own 255-byte buffer, as the checks make it.
struct parsed {
	dns_name name;
	// The name's octets are written here through buffer, so the name is usable only as long as
	// this object lives.
	unsigned char storage[DNS_NAME_MAXWIRE];
	oru_buffer buffer;
	oru_result result;
	std::string text;

	// room may be set below the storage size to make the parse run out of space. On failure text
	// stays empty and only result is meaningful.
	parsed(const std::string &source, unsigned int options = 0,
	       unsigned int room = DNS_NAME_MAXWIRE) {
		dns_name_init(&name, nullptr);
		oru__buffer_init(&buffer, storage, room);
		dns_name_setbuffer(&name, &buffer);
		oru_buffer src;
		oru__buffer_init(&src, source.data(), static_cast<unsigned int>(source.size()));
		// Marks the source octets as present; a freshly initialised buffer counts as empty, and
		// the parse would see no text.
		oru__buffer_add(&src, static_cast<unsigned int>(source.size()));
		// With the root as origin, "example.com" and "example.com." give the same absolute name.
		// The null target makes the parse write to the buffer attached to the name.
		result = dns_name_fromtext(&name, &src, dns_rootname, options, nullptr);
		if (result == RESULT_SUCCESS) {
			char buf[DNS_NAME_FORMATSIZE];
			dns_name_format(&name, buf, sizeof(buf));
			text = buf;
		}
	}
	// A copy's name and buffer would still point into the storage of the original.
	parsed(const parsed &) = delete;
};

std::string label(size_t n, char c = 'a') {
	return std::string(n, c);
}

// n octets of wire form made of 63-octet labels and one shorter one:
// returns text whose absolute wire form takes exactly 'wire' octets.
std::string name_of_wire_length(size_t wire) {
	std::string text;
	size_t left = wire - 1; // the root label
	while (left > 0) {
		// A label costs its octets plus one for the length, hence left - 1. For 253, left starts
		// at 252 and the labels are 63, 63, 63 and 59: 3 * 64 + 60 = 252, plus the root.
		size_t len = left - 1 > 63 ? 63 : left - 1;
		if (len == 0) {
			// a single octet left: lengthen the previous label by one instead
			break;
		}
		text += label(len, 'b') + ".";
		left -= len + 1;
	}
	return text;
}

// Length is that of the wire form: "example.com" takes 1 + 7 + 1 + 3 + 1 = 13 octets, and the root
// counts as a label, which makes 3. Escapes are decoded before they are counted or lowered: \065
// is 'A', becomes 'a' under DNS_NAME_DOWNCASE, and takes one octet. Printing escapes again only
// what needs it, so \a comes back as a plain "a" and a tab as \009.
TEST(NameTest, ParsesAndPrints) {
	const struct {
		const char *text;
		unsigned int options;
		const char *printed;
		unsigned int length;
		unsigned int labels;
	} cases[] = {
	    {"example.com", 0, "example.com", 13, 3},
	    {"example.com.", 0, "example.com", 13, 3},
	    {".", 0, ".", 1, 1},
	    {"@", 0, ".", 1, 1},
	    {"Example.COM", 0, "Example.COM", 13, 3},
	    {"Example.COM", DNS_NAME_DOWNCASE, "example.com", 13, 3},
	    {"\\065B\\.c.d", DNS_NAME_DOWNCASE, "ab\\.c.d", 8, 3},
	    {"a\\.b.c", 0, "a\\.b.c", 7, 3},
	    {"a\\\\b", 0, "a\\\\b", 5, 2},
	    {"\\a\\b", 0, "ab", 4, 2},
	    {"\\000\\255\\032x", 0, "\\000\\255\\032x", 6, 2},
	    {"semi\\;colon", 0, "semi\\;colon", 12, 2},
	    {"q\"p(a)r$s@t", 0, "q\\\"p\\(a\\)r\\$s\\@t", 13, 2},
	    {"tab\there", 0, "tab\\009here", 10, 2},
	    {"hi\x7f", 0, "hi\\127", 5, 2},
	    {"*.example", 0, "*.example", 11, 3},
	    {"_sip._tcp", 0, "_sip._tcp", 11, 3},
	};
	for (const auto &c : cases) {
		parsed p(c.text, c.options);
		ASSERT_EQ(RESULT_SUCCESS, p.result) << c.text;
		EXPECT_EQ(c.printed, p.text) << c.text;
		EXPECT_EQ(c.length, p.name.length) << c.text;
		EXPECT_EQ(c.labels, p.name.labels) << c.text;
		// Holds for text without a final dot too, since the root origin completes it.
		EXPECT_TRUE(dns_name_isabsolute(&p.name)) << c.text;
		// The buffer holds exactly the name and nothing left over from parsing.
		EXPECT_EQ(c.length, p.buffer.used) << c.text;
	}
}

// Each text breaks one rule, and the result must name that rule. A decimal escape needs three
// digits and a value of at most 255, so \25 at the end and \256 are both bad escapes. Label length
// is counted after decoding: 62 letters plus \065\066 make 64 octets, one too many.
TEST(NameTest, Refuses) {
	const struct {
		std::string text;
		oru_result result;
	} cases[] = {
	    {"", RESULT_UNEXPECTEDEND},
	    {"..", RESULT_EMPTYLABEL},
	    {".com", RESULT_EMPTYLABEL},
	    {"a..b", RESULT_EMPTYLABEL},
	    {"a.b..", RESULT_EMPTYLABEL},
	    {"\\", RESULT_BADESCAPE},
	    {"a\\25", RESULT_BADESCAPE},
	    {"a\\2x5", RESULT_BADESCAPE},
	    {"a\\256", RESULT_BADESCAPE},
	    {"a\\999.b", RESULT_BADESCAPE},
	    {label(64), RESULT_LABELTOOLONG},
	    {label(64) + ".com", RESULT_LABELTOOLONG},
	    {"com." + label(64) + ".", RESULT_LABELTOOLONG},
	    {label(62) + "\\065\\066", RESULT_LABELTOOLONG},
	    {name_of_wire_length(254) + "cc", RESULT_NAMETOOLONG},
	    {name_of_wire_length(254) + "cc.", RESULT_NAMETOOLONG},
	};
	for (const auto &c : cases) {
		parsed p(c.text);
		EXPECT_EQ(c.result, p.result) << c.text;
	}
}

// Texts that are canonical as written, but for letter case and the final
// dot: exactly what the parse in lower case and the print would give. Every
// other text is refused, whether it is a valid name or not.
TEST(NameTest, PlainText) {
	const struct {
		std::string text;
		bool plain;
		// Length of the text without its final dot: 11 for both "example.com" and "Example.COM.".
		// The root is the exception and keeps its only character.
		unsigned int keylength;
	} cases[] = {
	    {"example.com", true, 11},
	    {"Example.COM.", true, 11},
	    {".", true, 1},
	    {"*._tcp.x-y.example", true, 18},
	    {"a/b+c=d~e!f%g&h'i,j.k", true, 21},
	    {label(63) + ".com", true, 67},
	    {name_of_wire_length(253) + "c", true, 253},
	    {name_of_wire_length(253) + "c.", true, 253},
	    // Valid names the parse must see: escapes, octets printed escaped.
	    {"@", false, 0},
	    {"a\\.b", false, 0},
	    {"\\065b", false, 0},
	    {"semi;colon", false, 0},
	    {"q\"p", false, 0},
	    {"(a)", false, 0},
	    {"$x", false, 0},
	    {"a@b", false, 0},
	    {"tab\there", false, 0},
	    {"sp ace", false, 0},
	    {"hi\x7f", false, 0},
	    {"caf\xc3\xa9", false, 0},
	    // Not names at all.
	    {"", false, 0},
	    {"..", false, 0},
	    {".com", false, 0},
	    {"a..b", false, 0},
	    {"a.b..", false, 0},
	    {label(64), false, 0},
	    {name_of_wire_length(253) + "cc", false, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		unsigned int keylength = 0;
		bool plain = dns_name_isplaintext(
		    c.text.data(), static_cast<unsigned int>(c.text.size()), &keylength);
		EXPECT_EQ(c.plain, plain);
		// A refused text has no key, so neither its length nor the parse is looked at.
		if (!plain) continue;
		EXPECT_EQ(c.keylength, keylength);
		// The key is the canonical form the parse and the print make.
		parsed p(c.text, DNS_NAME_DOWNCASE);
		ASSERT_EQ(RESULT_SUCCESS, p.result);
		// Built from the text alone, with no parse: drop the final dot and lower the ASCII
		// letters. Agreement with the parsed and printed form is what lets a caller use it in
		// place of a parse.
		std::string key = c.text.substr(0, keylength);
		for (char &ch : key)
			if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
		EXPECT_EQ(key, p.text);
	}
}

TEST(NameTest, LimitsAtTheirEdges) {
	// A 63-octet label is fine, also written with escapes.
	EXPECT_EQ(RESULT_SUCCESS, parsed(label(63)).result);
	// 61 letters and two escapes decode to 63 octets, although the text is longer than that.
	EXPECT_EQ(RESULT_SUCCESS, parsed(label(61) + "\\065\\066.").result);

	// 255 octets of wire form is the most there is; 256 is too long.
	std::string at_limit = name_of_wire_length(253) + "c"; // + 2 octets: 255
	// The helper's text takes 252 octets without the root; "c" adds a length octet and one letter,
	// and the root brings it to 255.
	parsed longest(at_limit);
	ASSERT_EQ(RESULT_SUCCESS, longest.result) << at_limit;
	EXPECT_EQ(255u, longest.name.length);
	EXPECT_EQ(RESULT_SUCCESS, parsed(at_limit + ".").result);
	// One more letter makes 256. The limit includes the root octet even when the text leaves out
	// the final dot.
	EXPECT_EQ(RESULT_NAMETOOLONG, parsed(name_of_wire_length(253) + "cc").result);
	EXPECT_EQ(RESULT_NAMETOOLONG, parsed(name_of_wire_length(253) + "cc.").result);

	// 127 one-octet labels and the root: 255 octets, 128 labels.
	std::string many;
	for (int i = 0; i < 127; i++)
		many += "x.";
	parsed p(many);
	ASSERT_EQ(RESULT_SUCCESS, p.result);
	EXPECT_EQ(128u, p.name.labels);
	// The 127 labels take 254 octets and the root one, so another label has no room.
	EXPECT_EQ(RESULT_NAMETOOLONG, parsed(many + "x").result);
}

// "example.com" needs exactly 13 octets, so 13 succeeds and 12 does not. Even the root needs one
// octet, and a room of 0 is refused.
TEST(NameTest, BufferRoom) {
	EXPECT_EQ(RESULT_SUCCESS, parsed("example.com", 0, 13).result);
	EXPECT_EQ(RESULT_NOSPACE, parsed("example.com", 0, 12).result);
	EXPECT_EQ(RESULT_NOSPACE, parsed(".", 0, 0).result);
}

TEST(NameTest, OffsetsAreFilled) {
	// One entry for each label a name can have: 127 one-octet labels and the root.
	unsigned char offsets[128];
	unsigned char storage[DNS_NAME_MAXWIRE];
	oru_buffer buffer;
	dns_name name;
	dns_name_init(&name, offsets);
	oru__buffer_init(&buffer, storage, sizeof(storage));
	dns_name_setbuffer(&name, &buffer);
	const char text[] = "ab.c";
	oru_buffer src;
	// The length is 4, not sizeof(text), which would include the terminating NUL as part of the
	// name.
	oru__buffer_init(&src, text, 4);
	oru__buffer_add(&src, 4);
	ASSERT_EQ(RESULT_SUCCESS, dns_name_fromtext(&name, &src, dns_rootname, 0, nullptr));
	// The wire form is 2 'a' 'b' 1 'c' 0, so the labels begin at 0, 3 and 5, the last being the
	// root.
	EXPECT_EQ(0, offsets[0]);
	EXPECT_EQ(3, offsets[1]);
	EXPECT_EQ(5, offsets[2]);
}

// The origin is added only to text without a final dot, and "@" stands for the origin itself. It
// keeps its own letter case unless DNS_NAME_DOWNCASE is given, which lowers the appended labels as
// well as the typed ones.
TEST(NameTest, RelativeToAnotherOrigin) {
	parsed origin("Example.NET.");
	ASSERT_EQ(RESULT_SUCCESS, origin.result);
	const struct {
		const char *text;
		unsigned int options;
		const char *printed;
	} cases[] = {
	    {"www", 0, "www.Example.NET"},
	    {"@", 0, "Example.NET"},
	    {"www.", 0, "www"},
	    {"WWW", DNS_NAME_DOWNCASE, "www.example.net"},
	};
	for (const auto &c : cases) {
		unsigned char storage[DNS_NAME_MAXWIRE];
		oru_buffer buffer;
		dns_name name;
		// The setup of parsed is repeated here because its constructor always uses the root as
		// origin.
		dns_name_init(&name, nullptr);
		oru__buffer_init(&buffer, storage, sizeof(storage));
		dns_name_setbuffer(&name, &buffer);
		oru_buffer src;
		oru__buffer_init(&src, c.text, static_cast<unsigned int>(std::strlen(c.text)));
		oru__buffer_add(&src, static_cast<unsigned int>(std::strlen(c.text)));
		ASSERT_EQ(RESULT_SUCCESS,
		          dns_name_fromtext(&name, &src, &origin.name, c.options, nullptr));
		char buf[DNS_NAME_FORMATSIZE];
		dns_name_format(&name, buf, sizeof(buf));
		EXPECT_STREQ(c.printed, buf) << c.text;
	}
}

TEST(NameTest, FormatAlwaysTerminates) {
	parsed p("abcdef.example");
	ASSERT_EQ(RESULT_SUCCESS, p.result);
	char buf[8];
	std::memset(buf, 'x', sizeof(buf));
	// A size of 5 leaves four characters and the NUL. The 'x' after them must survive, which shows
	// that the size given is respected and not the real size of the array.
	dns_name_format(&p.name, buf, 5);
	EXPECT_STREQ("abcd", buf);
	EXPECT_EQ('x', buf[5]);
	// The longest printed name fits DNS_NAME_FORMATSIZE: 63-octet labels of
	// octets that each print as four characters.
	std::string wide;
	// Three labels of 63 octets and one of 61 take 3 * 64 + 62 + 1 = 255, the limit. Printed, the
	// 250 octets become 1000 characters, and three dots make 1003.
	for (int l = 0; l < 3; l++) {
		for (int i = 0; i < 63; i++)
			wide += "\\001";
		wide += ".";
	}
	for (int i = 0; i < 61; i++)
		wide += "\\001";
	parsed w(wide);
	ASSERT_EQ(RESULT_SUCCESS, w.result);
	EXPECT_EQ(255u, w.name.length);
	EXPECT_EQ(wide, w.text);
	EXPECT_LT(w.text.size(), static_cast<size_t>(DNS_NAME_FORMATSIZE));
}

// Both comparisons ignore letter case and go by whole labels, not by characters. "wwwexample.com"
// ends in the text "example.com" but is not below it, and in "a\.b.c" the escaped dot belongs to
// the first label, so the name is not below "b.c".
TEST(NameTest, EqualAndSubdomain) {
	const struct {
		const char *a;
		const char *b;
		bool equal;
		bool subdomain; // a is b or below it
	} cases[] = {
	    {"example.com", "EXAMPLE.com.", true, true},
	    {"www.example.com", "example.com", false, true},
	    {"example.com", "www.example.com", false, false},
	    {"wwwexample.com", "example.com", false, false},
	    {"www.example.com", ".", false, true},
	    {".", ".", true, true},
	    {"a\\.b.c", "b.c", false, false},
	    {"x.a\\.b.c", "a\\.b.c", false, true},
	    {"example.org", "example.com", false, false},
	};
	for (const auto &c : cases) {
		parsed a(c.a), b(c.b);
		ASSERT_EQ(RESULT_SUCCESS, a.result);
		ASSERT_EQ(RESULT_SUCCESS, b.result);
		EXPECT_EQ(c.equal, dns_name_equal(&a.name, &b.name)) << c.a << " " << c.b;
		EXPECT_EQ(c.subdomain, dns_name_issubdomain(&a.name, &b.name)) << c.a << " " << c.b;
	}
	parsed root(".");
	// A parsed root equals the built-in constant by content, not by address.
	EXPECT_TRUE(dns_name_equal(&root.name, dns_rootname));
}

// A wildcard name has a leftmost label of exactly one octet, '*'. How it was written does not
// matter, so \* and \042 (decimal 42) count, while "**" and a '*' further in do not.
TEST(NameTest, Wildcard) {
	const struct {
		const char *text;
		bool wildcard;
	} cases[] = {
	    {"*.example", true},   {"*", true},       {"**.example", false}, {"a.*.example", false},
	    {"\\*.example", true}, {"\\042.x", true}, {"example", false},    {".", false},
	};
	for (const auto &c : cases) {
		parsed p(c.text);
		ASSERT_EQ(RESULT_SUCCESS, p.result) << c.text;
		EXPECT_EQ(c.wildcard, dns_name_iswildcard(&p.name)) << c.text;
	}
}

// The constant is never parsed, so its fields are checked directly: one zero octet on the wire,
// counted as one label.
TEST(NameTest, RootName) {
	char buf[DNS_NAME_FORMATSIZE];
	dns_name_format(dns_rootname, buf, sizeof(buf));
	EXPECT_STREQ(".", buf);
	EXPECT_EQ(1u, dns_rootname->length);
	EXPECT_EQ(1u, dns_rootname->labels);
	EXPECT_TRUE(dns_name_isabsolute(dns_rootname));
	EXPECT_FALSE(dns_name_iswildcard(dns_rootname));
}

} // namespace
