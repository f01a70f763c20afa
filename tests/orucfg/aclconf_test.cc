// The ACL builder: the elements each kind of entry gives, named lists shared
// through the context, the problems of a list (undefined names, loops, too
// deep nesting) reported on every build, long reference chains, the lists
// that match nothing, and running out of memory at every allocation.
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <dns/acl.h>
#include <oru/mem_internal.h>
#include <oru/net.h>
#include <orucfg/aclconf.h>
#include <orucfg/cfg.h>

#include "capture.h"

namespace {

using tolm9test::Capture;
using tolm9test::E;
using tolm9test::Message;

// "10.0.0.0/8; !key k; any; { nested }" — the elements as written back.
std::string describe(const dns_acl *acl) {
	std::string out;
	for (unsigned i = 0; i < dns_acl_elementcount(acl); i++) {
		const dns_aclelement *e = dns_acl_element(acl, i);
		if (i > 0) out += "; ";
		if (e->negative) out += "!";
		switch (e->type) {
		case dns_aclelementtype_ipprefix: {
			char text[ORU_NETADDR_FORMATSIZE];
			oru_netaddr address;
			dns_acladdr_tonetaddr(&e->address, &address);
			oru_netaddr_format(&address, text, sizeof(text));
			out += std::string(text) + "/" + std::to_string(e->prefixlen);
			break;
		}
		case dns_aclelementtype_keyname:
			out += std::string("key ") + e->keyname;
			break;
		case dns_aclelementtype_nestedacl:
			out += "{ " + describe(e->nestedacl) + " }";
			break;
		case dns_aclelementtype_localhost:
			out += "localhost";
			break;
		case dns_aclelementtype_localnets:
			out += "localnets";
			break;
		case dns_aclelementtype_any:
			out += "any";
			break;
		}
	}
	return out;
}

// A parsed configuration, an ACL context, and builds of its lists.
class AclBuild {
      public:
	explicit AclBuild(std::string_view text) {
		oru_result r = cfg_parse_buffer(text.data(), text.size(), tolm9test::kTestFile,
		                                nullptr, cap.log(), cap.mem(), &tree);
		EXPECT_EQ(r, RESULT_SUCCESS) << "configuration does not parse";
		cap.messages.clear();
		EXPECT_EQ(cfg_aclconfctx_create(cap.mem(), &actx), RESULT_SUCCESS);
	}
	~AclBuild() {
		cfg_aclconfctx_detach(&actx);
		cfg_obj_destroy(&tree);
	}

	// The list of the global option 'name'.
	const cfg_obj *option(const char *name) const {
		const cfg_obj *options = nullptr;
		const cfg_obj *list = nullptr;
		cfg_map_get(tree, "options", &options);
		cfg_map_get(options, name, &list);
		EXPECT_NE(list, nullptr) << "no option " << name;
		return list;
	}

	struct Outcome {
		oru_result result;
		std::string elements; // "-" when no ACL came back
		bool isnone;
		std::vector<Message> messages;
	};

	Outcome build(const char *optionname) { return build(option(optionname)); }
	Outcome build(const cfg_obj *list) {
		cap.messages.clear();
		dns_acl *acl = nullptr;
		Outcome out;
		out.result = cfg_acl_fromconfig(list, tree, cap.log(), actx, cap.mem(), 0, &acl);
		out.elements = acl != nullptr ? describe(acl) : "-";
		out.isnone = acl != nullptr && dns_acl_isnone(acl);
		if (acl != nullptr) dns_acl_detach(&acl);
		out.messages = cap.messages;
		return out;
	}

	Capture cap;
	cfg_obj *tree = nullptr;
	cfg_aclconfctx *actx = nullptr;
};

std::string options_with(std::string_view acls, std::string_view list) {
	return std::string(acls) + "options {\n\tallow-transfer " + std::string(list) + ";\n};\n";
}

// Lists that build without a problem, and what they give. Each text is one
// line, followed by the options block.
struct CleanCase {
	const char *name;
	const char *acls; // acl statements before the options block
	const char *list;
	const char *elements;
	bool isnone;
};
const CleanCase kCleanCases[] = {
    {"addresses", "", "{ 10.0.0.1; 2001:db8::1; }", "10.0.0.1/32; 2001:db8::1/128", false},
    {"prefixes", "", "{ 10/8; 192.168.1.0/24; 2001:db8::/32; }",
     "10.0.0.0/8; 192.168.1.0/24; 2001:db8::/32", false},
    {"negation", "", "{ !10.0.0.1; !key k; !localhost; !any; }",
     "!10.0.0.1/32; !key k; !localhost; !any", true},
    {"nested", "", "{ { 10.0.0.1; !10.0.0.2; }; !{ any; }; { }; }",
     "{ 10.0.0.1/32; !10.0.0.2/32 }; !{ any }; {  }", false},
    {"keys", "", "{ key \"k1\"; key K2.example.; }", "key k1; key K2.example.", false},
    {"builtins_any_case", "", "{ ANY; None; LocalHost; LOCALNETS; }",
     "any; !any; localhost; localnets", false},
    {"not_none_is_any", "", "{ !none; }", "any", false},
    {"named", "acl internal { 10/8; !key k; };\n", "{ internal; !INTERNAL; }",
     "{ 10.0.0.0/8; !key k }; !{ 10.0.0.0/8; !key k }", false},
    {"named_in_nested", "acl a { 192.0.2.1; };\nacl b { { a; }; };\n", "{ b; }",
     "{ { { 192.0.2.1/32 } } }", false},
    {"first_of_equal_names", "acl dup { 10.0.0.1; };\nacl DUP { 10.0.0.2; };\n", "{ dup; }",
     "{ 10.0.0.1/32 }", false},
    {"builtin_word_wins", "acl any { 10.0.0.1; };\n", "{ any; }", "any", false},
    // The three lists that match nothing.
    {"none", "", "{ none; }", "!any", true},
    {"not_any", "", "{ !any; }", "!any", true},
    {"empty", "", "{ }", "", true},
    {"named_none", "acl nothing { none; };\n", "{ nothing; }", "{ !any }", true},
};

class CleanList : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanList, Elements) {
	const CleanCase &c = GetParam();
	AclBuild b(options_with(c.acls, c.list));
	AclBuild::Outcome out = b.build("allow-transfer");
	EXPECT_EQ(out.result, RESULT_SUCCESS) << oru_result_totext(out.result);
	EXPECT_EQ(out.elements, c.elements);
	EXPECT_EQ(out.isnone, c.isnone);
	EXPECT_EQ(out.messages, std::vector<Message>{});
}

INSTANTIATE_TEST_SUITE_P(Table, CleanList, ::testing::ValuesIn(kCleanCases),
                         [](const ::testing::TestParamInfo<CleanCase> &info) {
	                         return std::string(info.param.name);
                         });

// Lists with problems: the messages against the element at fault, the
// result, and the ACL that still comes back.
struct ProblemCase {
	const char *name;
	const char *text;
	oru_result result;
	const char *elements;
	std::vector<Message> messages;
};
const std::vector<ProblemCase> &problem_cases() {
	static const std::vector<ProblemCase> table = {
	    {"undefined",
	     "options {\n"
	     "\tallow-transfer { 10.0.0.1;\n"
	     "\t\tnosuch; };\n"
	     "};\n",
	     RESULT_NOTFOUND,
	     "10.0.0.1/32",
	     {E(3, "undefined ACL 'nosuch'")}},
	    // names one letter off a defined or builtin list are offered
	    {"one_letter_off",
	     "acl internal { 10/8; };\n"
	     "options { allow-transfer { internl; }; };\n",
	     RESULT_NOTFOUND,
	     "",
	     {E(2, "undefined ACL 'internl' (did you mean 'internal'?)")}},
	    {"one_letter_off_any_case_or_swapped",
	     "acl Internal { 10/8; };\n"
	     "options { allow-transfer { INTERNLA; iNtErNaLs; }; };\n",
	     RESULT_NOTFOUND,
	     "",
	     {E(2, "undefined ACL 'INTERNLA' (did you mean 'Internal'?)"),
	      E(2, "undefined ACL 'iNtErNaLs' (did you mean 'Internal'?)")}},
	    // a name defined twice is offered once, as it was first written
	    {"one_letter_off_several_in_order",
	     "acl lan2 { 10/8; };\nacl lan1 { 10/8; };\nacl LAN2 { any; };\nacl wan { any; };\n"
	     "options { allow-transfer { lan; localhst; }; };\n",
	     RESULT_NOTFOUND,
	     "",
	     {E(5, "undefined ACL 'lan' (did you mean 'lan2', 'lan1' or 'wan'?)"),
	      E(5, "undefined ACL 'localhst' (did you mean 'localhost'?)")}},
	    // a name of 64 bytes is offered whole; longer ones are never offered
	    {"one_letter_off_long_names",
	     "acl nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn { 10/8; };\n"
	     "acl mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm { 10/8; };\n"
	     "options { allow-transfer { "
	     "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn; "
	     "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm; }; };\n",
	     RESULT_NOTFOUND,
	     "",
	     {E(3, "undefined ACL "
	           "'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn' (did you "
	           "mean 'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn'?)"),
	      E(3, "undefined ACL "
	           "'mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm'")}},
	    {"two_letters_off_or_too_short",
	     "acl internal { 10/8; };\nacl b { any; };\n"
	     "options { allow-transfer { intrnl; a; }; };\n",
	     RESULT_NOTFOUND,
	     "",
	     {E(3, "undefined ACL 'intrnl'"), E(3, "undefined ACL 'a'")}},
	    {"undefined_in_named",
	     "acl outer {\n"
	     "\tinner; 10.0.0.9; };\n"
	     "options { allow-transfer { outer; }; };\n",
	     RESULT_NOTFOUND,
	     "{ 10.0.0.9/32 }",
	     {E(2, "undefined ACL 'inner'")}},
	    {"undefined_in_nested_of_named",
	     "acl outer { { 10.0.0.1; missing; }; };\n"
	     "options { allow-transfer { outer; }; };\n",
	     RESULT_NOTFOUND,
	     "{ { 10.0.0.1/32 } }",
	     {E(1, "undefined ACL 'missing'")}},
	    {"loop",
	     "acl a { b; };\n"
	     "acl b {\n"
	     "\ta; };\n"
	     "options { allow-transfer { a; }; };\n",
	     RESULT_FAILURE,
	     "{ {  } }",
	     {E(3, "acl 'a' refers to itself (loop: a -> b -> a)")}},
	    {"self_loop",
	     "acl a { 10.0.0.1; a; };\n"
	     "options { allow-transfer { a; }; };\n",
	     RESULT_FAILURE,
	     "{ 10.0.0.1/32 }",
	     {E(1, "acl 'a' refers to itself (loop: a -> a)")}},
	    {"loop_through_nested",
	     "acl a { { !b; }; };\n"
	     "acl b { a; };\n"
	     "options { allow-transfer { a; }; };\n",
	     RESULT_FAILURE,
	     "{ { !{  } } }",
	     {E(2, "acl 'a' refers to itself (loop: a -> b -> a)")}},
	    {"loop_named_as_written_in_statements",
	     "acl Alpha { BETA; };\n"
	     "acl beta { alpha; };\n"
	     "options { allow-transfer { ALPHA; }; };\n",
	     RESULT_FAILURE,
	     "{ {  } }",
	     {E(2, "acl 'Alpha' refers to itself (loop: Alpha -> beta -> Alpha)")}},
	    {"last_problem_gives_result",
	     "acl a { a; };\n"
	     "options { allow-transfer { a;\n"
	     "\tnosuch; }; };\n",
	     RESULT_NOTFOUND,
	     "{  }",
	     {E(1, "acl 'a' refers to itself (loop: a -> a)"), E(3, "undefined ACL 'nosuch'")}},
	    {"shared_list_reported_once_per_build",
	     "acl c { u1; };\n"
	     "acl p { c;\n"
	     "\tx; };\n"
	     "options { allow-transfer { p; c; c; }; };\n",
	     RESULT_NOTFOUND,
	     "{ {  } }; {  }; {  }",
	     {E(1, "undefined ACL 'u1'"), E(3, "undefined ACL 'x'")}},
	};
	return table;
}

class ProblemList : public ::testing::TestWithParam<ProblemCase> {};

// Built three times in one context: each build reports the same problems
// and gives the same ACL, although named lists are built only once.
TEST_P(ProblemList, ReportedOnEveryBuild) {
	const ProblemCase &c = GetParam();
	AclBuild b(c.text);
	for (int round = 0; round < 3; round++) {
		SCOPED_TRACE("build " + std::to_string(round + 1));
		AclBuild::Outcome out = b.build("allow-transfer");
		EXPECT_EQ(out.result, c.result) << oru_result_totext(out.result);
		EXPECT_EQ(out.elements, c.elements);
		EXPECT_EQ(out.messages, c.messages);
	}
}

INSTANTIATE_TEST_SUITE_P(Table, ProblemList, ::testing::ValuesIn(problem_cases()),
                         [](const ::testing::TestParamInfo<ProblemCase> &info) {
	                         return std::string(info.param.name);
                         });

// A list inherited by several zones is built once per zone: its problem is
// reported each time, also when another list reached the failing named
// list first.
TEST(AclBuilder, FailingNamedListReportedThroughEveryList) {
	AclBuild b("acl bad { 10.0.0.1; nowhere; };\n"
	           "options {\n"
	           "\tallow-query { bad; };\n"
	           "\tallow-transfer { !bad; };\n"
	           "};\n");
	const std::vector<Message> expected = {E(1, "undefined ACL 'nowhere'")};
	for (const char *option :
	     {"allow-query", "allow-transfer", "allow-query", "allow-transfer"}) {
		SCOPED_TRACE(option);
		AclBuild::Outcome out = b.build(option);
		EXPECT_EQ(out.result, RESULT_NOTFOUND);
		EXPECT_EQ(out.messages, expected);
	}
}

// A named list is built once per context and shared; a clean list built
// again costs no allocation.
TEST(AclBuilder, NamedListsSharedAndCleanListsRemembered) {
	AclBuild b("acl shared { 10/8; key k; };\n"
	           "options {\n"
	           "\tallow-query { shared; };\n"
	           "\tallow-transfer { !shared; 192.0.2.1; };\n"
	           "};\n");
	dns_acl *query = nullptr;
	dns_acl *transfer = nullptr;
	ASSERT_EQ(cfg_acl_fromconfig(b.option("allow-query"), b.tree, b.cap.log(), b.actx,
	                             b.cap.mem(), 0, &query),
	          RESULT_SUCCESS);
	ASSERT_EQ(cfg_acl_fromconfig(b.option("allow-transfer"), b.tree, b.cap.log(), b.actx,
	                             b.cap.mem(), 0, &transfer),
	          RESULT_SUCCESS);
	ASSERT_EQ(dns_acl_elementcount(query), 1u);
	ASSERT_EQ(dns_acl_elementcount(transfer), 2u);
	EXPECT_EQ(dns_acl_element(query, 0)->nestedacl, dns_acl_element(transfer, 0)->nestedacl);
	EXPECT_TRUE(dns_acl_element(transfer, 0)->negative);

	size_t allocations = oru_mem_allocations(b.cap.mem());
	dns_acl *again = nullptr;
	ASSERT_EQ(cfg_acl_fromconfig(b.option("allow-transfer"), b.tree, b.cap.log(), b.actx,
	                             b.cap.mem(), 0, &again),
	          RESULT_SUCCESS);
	EXPECT_EQ(oru_mem_allocations(b.cap.mem()), allocations);
	EXPECT_EQ(describe(again), describe(transfer));
	dns_acl_detach(&again);
	dns_acl_detach(&query);
	dns_acl_detach(&transfer);
	EXPECT_EQ(b.cap.messages, std::vector<Message>{});
}

// First match decides, through nested and named lists.
TEST(AclBuilder, MatchResults) {
	AclBuild b("acl lan { 192.168.0.0/16; !192.168.9.0/24; };\n"
	           "options { allow-transfer { !10.0.0.1; 10/8; key tsig; !lan; ::1; }; };\n");
	dns_acl *acl = nullptr;
	ASSERT_EQ(cfg_acl_fromconfig(b.option("allow-transfer"), b.tree, b.cap.log(), b.actx,
	                             b.cap.mem(), 0, &acl),
	          RESULT_SUCCESS);
	struct Probe {
		const char *address;
		const char *key;
		int match;
	};
	const Probe probes[] = {
	    {"10.0.0.1", nullptr, -1}, {"10.0.0.2", nullptr, 2},     {"192.0.2.1", "tsig", 3},
	    {"192.0.2.1", nullptr, 0}, {"192.168.1.1", nullptr, -4}, {"::1", nullptr, 5},
	};
	for (const Probe &p : probes) {
		oru_netaddr addr{};
		if (inet_pton(AF_INET, p.address, &addr.type.in) == 1) {
			addr.family = AF_INET;
		} else {
			ASSERT_EQ(inet_pton(AF_INET6, p.address, &addr.type.in6), 1);
			addr.family = AF_INET6;
		}
		int match = 99;
		dns_acl_match(acl, &addr, p.key, &match);
		EXPECT_EQ(match, p.match) << p.address << " key " << (p.key ? p.key : "-");
	}
	dns_acl_detach(&acl);
}

// Of acl statements with one name (in any case) the first counts, also
// among more names than the index fetches ahead and with repeats between
// them; every name still finds its own first statement.
TEST(AclBuilder, TheFirstOfEqualNamesCounts) {
	std::string text = "acl Dup { 192.0.2.1; };\n";
	for (int i = 0; i < 40; i++) {
		text += "acl n" + std::to_string(i) + " { 10.0.0." + std::to_string(i) + "; };\n";
		if (i % 3 == 0) text += "acl N" + std::to_string(i / 2) + " { 10.1.1.1; };\n";
	}
	text += "acl dup { 198.51.100.1; };\n";
	text += "options { allow-transfer { dup; n0; n7; n20; N39; }; };\n";
	AclBuild b(text);
	AclBuild::Outcome out = b.build("allow-transfer");
	EXPECT_EQ(out.result, RESULT_SUCCESS);
	EXPECT_EQ(out.elements, "{ 192.0.2.1/32 }; { 10.0.0.0/32 }; { 10.0.0.7/32 }; "
	                        "{ 10.0.0.20/32 }; { 10.0.0.39/32 }");
	EXPECT_EQ(out.messages, std::vector<Message>{});
}

// Entries are made as names are first looked up, in any order and far
// apart; each stays that name's, however many are made after it.
TEST(AclBuilder, ManyNamedListsLookedUpInAnyOrder) {
	std::string text;
	for (int i = 0; i < 1000; i++)
		text += "acl s" + std::to_string(i) + " { 10." + std::to_string(i / 256) + "." +
		        std::to_string(i % 256) + ".1; };\n";
	text += "options {\n\tallow-transfer { s999; s0; s63; s64; s191; s192; s500; };\n"
	        "\tallow-query { s192; s999; s1; s998; s63; };\n};\n";
	AclBuild b(text);
	for (int round = 0; round < 2; round++) {
		AclBuild::Outcome out = b.build("allow-transfer");
		EXPECT_EQ(out.result, RESULT_SUCCESS);
		EXPECT_EQ(out.elements, "{ 10.3.231.1/32 }; { 10.0.0.1/32 }; { 10.0.63.1/32 }; "
		                        "{ 10.0.64.1/32 }; { 10.0.191.1/32 }; { 10.0.192.1/32 }; "
		                        "{ 10.1.244.1/32 }");
		EXPECT_EQ(out.messages, std::vector<Message>{});
		out = b.build("allow-query");
		EXPECT_EQ(out.result, RESULT_SUCCESS);
		EXPECT_EQ(out.elements, "{ 10.0.192.1/32 }; { 10.3.231.1/32 }; { 10.0.1.1/32 }; "
		                        "{ 10.3.230.1/32 }; { 10.0.63.1/32 }");
		EXPECT_EQ(out.messages, std::vector<Message>{});
	}
}

// acl a0 { a1; }; acl a1 { a2; }; ... acl a<n-1> { <last>; };
std::string chain(size_t n, const std::string &last) {
	std::string text;
	text.reserve(n * 32);
	for (size_t i = 0; i + 1 < n; i++)
		text += "acl a" + std::to_string(i) + " { a" + std::to_string(i + 1) + "; };\n";
	text += "acl a" + std::to_string(n - 1) + " { " + last + "; };\n";
	text += "options { allow-transfer { a0; }; };\n";
	return text;
}

// A chain of references far deeper than any ACL may be: followed no deeper
// than the limit, reported once where the list that can never be built is
// named, and the same on the next build.
TEST(AclBuilder, LongReferenceChain) {
	constexpr size_t n = 100000;
	AclBuild b(chain(n, "10.0.0.1"));
	// a0 is 100000 levels high; the option's list has room for 31.
	const std::vector<Message> expected = {
	    E(n + 1, "acl 'a0' is nested too deeply (limit 32 levels)")};
	for (int round = 0; round < 2; round++) {
		AclBuild::Outcome out = b.build("allow-transfer");
		EXPECT_EQ(out.result, RESULT_FAILURE);
		EXPECT_EQ(out.messages, expected);
		EXPECT_EQ(out.elements, ""); // the part too deep is left out
	}
}

// The deepest chain that is allowed: 31 named levels under the option's
// list.
TEST(AclBuilder, ChainAtTheLimit) {
	AclBuild b(chain(31, "10.0.0.1"));
	AclBuild::Outcome out = b.build("allow-transfer");
	EXPECT_EQ(out.result, RESULT_SUCCESS);
	EXPECT_EQ(out.messages, std::vector<Message>{});
	std::string expected = "10.0.0.1/32";
	for (int i = 0; i < 31; i++)
		expected = "{ " + expected + " }";
	EXPECT_EQ(out.elements, expected);

	AclBuild deeper(chain(32, "10.0.0.1"));
	out = deeper.build("allow-transfer");
	EXPECT_EQ(out.result, RESULT_FAILURE);
	EXPECT_EQ(out.messages,
	          std::vector<Message>{E(33, "acl 'a0' is nested too deeply (limit 32 levels)")});
}

// A loop within the limit is reported once with the ends of the loop; one
// through a chain longer than the limit is too deep before it comes round,
// and its tail is not followed to find the loop.
TEST(AclBuilder, LongLoop) {
	constexpr size_t within = 20;
	AclBuild b(chain(within, "a0"));
	AclBuild::Outcome out = b.build("allow-transfer");
	EXPECT_EQ(out.result, RESULT_FAILURE);
	ASSERT_FALSE(out.messages.empty());
	EXPECT_EQ(out.messages.front(),
	          E(within, "acl 'a0' refers to itself (loop: a0 -> a1 -> a2 -> a3 -> ... -> a16 "
	                    "-> a17 -> a18 -> a19 -> a0)"));
	AclBuild::Outcome again = b.build("allow-transfer");
	EXPECT_EQ(again.messages, out.messages);
	EXPECT_EQ(again.result, out.result);

	constexpr size_t n = 100000;
	AclBuild longer(chain(n, "a0"));
	out = longer.build("allow-transfer");
	EXPECT_EQ(out.result, RESULT_FAILURE);
	EXPECT_EQ(out.messages, (std::vector<Message>{
	                            E(n + 1, "acl 'a0' is nested too deeply (limit 32 levels)")}));
}

// What a build costs does not grow with the part of a chain beyond the
// limit: that part is neither built nor followed.
TEST(AclBuilder, TheTailOfAChainTooDeepIsNotBuilt) {
	auto allocations = [](size_t n) {
		AclBuild b(chain(n, "10.0.0.1"));
		size_t before = oru_mem_allocations(b.cap.mem());
		AclBuild::Outcome out = b.build("allow-transfer");
		EXPECT_EQ(out.messages,
		          (std::vector<Message>{
		              E(n + 1, "acl 'a0' is nested too deeply (limit 32 levels)")}));
		// The index of the acl statements: three blocks, whatever their
		// number, and entries only for the names looked up.
		return oru_mem_allocations(b.cap.mem()) - before;
	};
	EXPECT_EQ(allocations(100000), allocations(100));
}

// A list that does not fit is reported where the option's list brings it
// in: every list below one that fits fits too. A named list built before
// for a place with more room is not taken where it does not fit.
TEST(AclBuilder, ATooHighListIsReportedWhereTheOptionBringsItIn) {
	std::string text = chain(40, "10.0.0.1"); // a0 is 40 levels high, a20 20
	text.resize(text.rfind("options"));
	std::string eleven, close;
	for (int i = 0; i < 11; i++) {
		eleven += "{ ";
		close += " };";
	}
	text += "options {\n"                           // line 41
	        "\tallow-query { a20; };\n"             // 42
	        "\tallow-transfer { 10.0.0.9; a0; };\n" // 43
	        "\tallow-recursion { " +
	        eleven + "a20;" + close +
	        " };\n" // 44
	        "\tallow-query-cache { { " +
	        eleven + "a20;" + close +
	        " }; };\n" // 45
	        "};\n";
	AclBuild b(text);
	EXPECT_EQ(b.build("allow-query").result, RESULT_SUCCESS);
	AclBuild::Outcome out = b.build("allow-transfer");
	EXPECT_EQ(out.result, RESULT_FAILURE);
	EXPECT_EQ(out.messages,
	          (std::vector<Message>{E(43, "acl 'a0' is nested too deeply (limit 32 levels)")}));
	EXPECT_EQ(out.elements, "10.0.0.9/32");
	// Eleven lists and a20: 32 levels with the option's own.
	EXPECT_EQ(b.build("allow-recursion").result, RESULT_SUCCESS);
	// Twelve: the outermost of them cannot fit.
	out = b.build("allow-query-cache");
	EXPECT_EQ(out.result, RESULT_FAILURE);
	EXPECT_EQ(out.messages,
	          (std::vector<Message>{
	              E(45, "address match list is nested too deeply (limit 32 levels)")}));
}

// Every allocation of context creation and of four builds fails in turn
// (alone, and with every later one): never a crash or a leak, and the result
// is the normal one or RESULT_NOMEMORY.
const char *const kSweepText = "acl inner { 10.0.0.1; key k; missing; };\n"
                               "acl outer { inner; { !inner; 192.0.2.0/24; }; outer; };\n"
                               "acl clean { 10/8; };\n"
                               "options {\n"
                               "\tallow-transfer { outer; clean; !inner; { any; }; };\n"
                               "\tallow-query { clean; 10.9.9.9; };\n"
                               "};\n";

// Runs the builds with the nth allocation from now failing (0: none); the
// number of allocations asked for in *made.
void sweep_once(size_t nth, bool sticky, size_t *made) {
	Capture cap;
	cfg_obj *tree = nullptr;
	ASSERT_EQ(cfg_parse_buffer(kSweepText, std::strlen(kSweepText), "test.conf", nullptr,
	                           cap.log(), cap.mem(), &tree),
	          RESULT_SUCCESS);
	const cfg_obj *options = nullptr;
	const cfg_obj *transfer = nullptr;
	const cfg_obj *query = nullptr;
	cfg_map_get(tree, "options", &options);
	cfg_map_get(options, "allow-transfer", &transfer);
	cfg_map_get(options, "allow-query", &query);
	size_t before = oru_mem_outstanding(cap.mem());
	size_t allocations = oru_mem_allocations(cap.mem());

	oru_mem_failafter(cap.mem(), nth, sticky ? 1 : 0);
	cfg_aclconfctx *actx = nullptr;
	oru_result r = cfg_aclconfctx_create(cap.mem(), &actx);
	if (r == RESULT_SUCCESS) {
		const cfg_obj *lists[] = {transfer, query, transfer, query};
		const oru_result normal[] = {RESULT_NOTFOUND, RESULT_SUCCESS, RESULT_NOTFOUND,
		                             RESULT_SUCCESS};
		for (size_t i = 0; i < 4; i++) {
			dns_acl *acl = nullptr;
			oru_result br =
			    cfg_acl_fromconfig(lists[i], tree, cap.log(), actx, cap.mem(), 0, &acl);
			EXPECT_TRUE(br == normal[i] || (nth != 0 && br == RESULT_NOMEMORY))
			    << "list " << i << ": " << oru_result_totext(br);
			if (acl != nullptr) dns_acl_detach(&acl);
		}
		cfg_aclconfctx_detach(&actx);
	} else {
		EXPECT_NE(nth, 0u);
		EXPECT_EQ(r, RESULT_NOMEMORY);
	}
	oru_mem_failafter(cap.mem(), 0, 0);
	*made = oru_mem_allocations(cap.mem()) - allocations;
	EXPECT_EQ(oru_mem_outstanding(cap.mem()), before) << "leak";
	cfg_obj_destroy(&tree);
}

TEST(AclBuilder, AllocationFailureAtEveryStep) {
	size_t total = 0;
	sweep_once(0, false, &total);
	ASSERT_GT(total, 0u);
	for (int sticky = 0; sticky <= 1; sticky++) {
		for (size_t nth = 1; nth <= total; nth++) {
			SCOPED_TRACE("allocation " + std::to_string(nth) +
			             (sticky ? " and later" : ""));
			size_t made = 0;
			sweep_once(nth, sticky != 0, &made);
		}
	}
}

// The context may be shared; the last reference releases it.
TEST(AclBuilder, ContextReferences) {
	Capture cap;
	size_t before = oru_mem_outstanding(cap.mem());
	cfg_aclconfctx *actx = nullptr;
	ASSERT_EQ(cfg_aclconfctx_create(cap.mem(), &actx), RESULT_SUCCESS);
	cfg_aclconfctx *second = nullptr;
	cfg_aclconfctx_attach(actx, &second);
	EXPECT_EQ(second, actx);
	cfg_aclconfctx_detach(&actx);
	EXPECT_EQ(actx, nullptr);
	EXPECT_GT(oru_mem_outstanding(cap.mem()), before);
	cfg_aclconfctx_detach(&second);
	EXPECT_EQ(second, nullptr);
	EXPECT_EQ(oru_mem_outstanding(cap.mem()), before);
}

} // namespace
