// The accessors' contracts, and their totality: a null object, or one of
// another kind, gives null or the absent answer, never a crash.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "shape.h"
#include <oru/net_internal.h>

namespace tolm9test {
namespace {

// Parses small configuration texts and checks what the read accessors return for the trees. The
// tests that use this shared text each parse it afresh, so no tree passes from one test to
// another. They reach an object by its clause name or path, then call accessors on it, on objects
// of other kinds and on null. The text holds an object of every kind that the kinds test asks
// about, and its line layout counts too, because the log test expects an exact line and column.
const char config[] = "options {\n"
                      "\tdirectory \"/d\"; port 53; recursion yes; max-cache-size 2k;\n"
                      "\tnotify-source 192.0.2.1 port 5300; listen-on { any; };\n"
                      "\tsig-validity-interval 10;\n"
                      "};\n"
                      "key \"k\" { algorithm hmac-sha256; secret \"c2VjcmV0\"; };\n"
                      "server 10.0.0.0/8 { keys k; };\n"
                      "acl empty { };\n";

TEST(Accessors, MapGet) {
	Parsed p(config);
	ASSERT_EQ(p.result, RESULT_SUCCESS);
	const cfg_obj *options = clause(p.root(), "options");
	const cfg_obj *obj = nullptr;
	EXPECT_EQ(cfg_map_get(options, "directory", &obj), RESULT_SUCCESS);
	EXPECT_STREQ(cfg_obj_asstring(obj), "/d");
	/* A name in another buffer than the literal the grammar holds. */
	std::string name = "recursion";
	EXPECT_EQ(cfg_map_get(options, name.c_str(), &obj), RESULT_SUCCESS);
	EXPECT_TRUE(cfg_obj_asboolean(obj));
	/* Absent: NOTFOUND, the out-object untouched. */
	const cfg_obj *sentinel = p.root();
	// Pointing obj at an unrelated object makes any write by a failed lookup visible.
	obj = sentinel;
	// Near misses of real names: "recursio" is one letter short, "recursionx" one too long, "d"
	// only a first letter, and "Directory" differs in case. A lookup that compares prefixes or
	// ignores case would find one of them.
	for (const char *absent : {"allow-query", "recursio", "recursionx", "", "d", "Directory"}) {
		EXPECT_EQ(cfg_map_get(options, absent, &obj), RESULT_NOTFOUND) << absent;
		EXPECT_EQ(obj, sentinel);
	}
	EXPECT_EQ(cfg_map_get(nullptr, "port", &obj), RESULT_NOTFOUND);
	EXPECT_EQ(cfg_map_get(options, nullptr, &obj), RESULT_NOTFOUND);
	// The port object is a number, not a map, so even its own clause name is not found in it.
	EXPECT_EQ(cfg_map_get(at(p.root(), "options/port"), "port", &obj), RESULT_NOTFOUND);
	EXPECT_EQ(obj, sentinel);
	// A null out-pointer is allowed and turns the call into a plain test for presence.
	EXPECT_EQ(cfg_map_get(options, "port", nullptr), RESULT_SUCCESS);
}

TEST(Accessors, MapGetInMapsWithManyClauses) {
	/* Enough clauses that the map carries an index. */
	const char *names[] = {
	    "directory",   "dump-file",    "pid-file",      "statistics-file", "port",
	    "recursion",   "notify",       "allow-query",   "allow-transfer",  "allow-recursion",
	    "blackhole",   "forward",      "forwarders",    "max-cache-ttl",   "lame-ttl",
	    "tcp-clients", "transfers-in", "transfers-out", "empty-server",    "version"};
	// Paired with names by index, so both arrays must keep the same length and order; each value
	// has to suit the grammar of its clause.
	const char *values[] = {"\"/d\"",
	                        "\"d\"",
	                        "\"p\"",
	                        "\"s\"",
	                        "53",
	                        "no",
	                        "yes",
	                        "{ any; }",
	                        "{ none; }",
	                        "{ any; }",
	                        "{ none; }",
	                        "only",
	                        "{ 192.0.2.1; }",
	                        "60",
	                        "60",
	                        "5",
	                        "5",
	                        "5",
	                        "\"e\"",
	                        "\"v\""};
	std::string text = "options {\n";
	for (size_t i = 0; i < std::size(names); i++)
		text += std::string("\t") + names[i] + " " + values[i] + ";\n";
	text += "};\n";
	Parsed p(text);
	ASSERT_EQ(p.result, RESULT_SUCCESS) << ::testing::PrintToString(p.messages());
	const cfg_obj *options = clause(p.root(), "options");
	for (size_t i = 0; i < std::size(names); i++) {
		std::string copy = names[i];
		const cfg_obj *obj = nullptr;
		EXPECT_EQ(cfg_map_get(options, copy.c_str(), &obj), RESULT_SUCCESS) << names[i];
		EXPECT_EQ(cfg_obj_line(obj), i + 2) << names[i];
	}
	// "directoryx" and "allow-query-on" extend names that are present, so a match on the leading
	// part alone would fail here.
	for (const char *absent : {"querylog", "directoryx", "allow-query-on", "x", ""})
		EXPECT_EQ(cfg_map_get(options, absent, nullptr), RESULT_NOTFOUND) << absent;
}

TEST(Accessors, MapNames) {
	Parsed p(config);
	const cfg_obj *key = first(clause(p.root(), "key"));
	EXPECT_STREQ(cfg_obj_asstring(cfg_map_getname(key)), "k");
	const cfg_obj *server = first(clause(p.root(), "server"));
	oru_netaddr na;
	unsigned len = 99;
	cfg_obj_asnetprefix(cfg_map_getname(server), &na, &len);
	EXPECT_EQ(na.family, unsigned{AF_INET});
	EXPECT_EQ(len, 8u);
	// Null is the answer both for a map without a name, such as options, and for an object that is
	// no map at all, such as the port number below.
	EXPECT_EQ(cfg_map_getname(clause(p.root(), "options")), nullptr);
	EXPECT_EQ(cfg_map_getname(p.root()), nullptr);
	EXPECT_EQ(cfg_map_getname(nullptr), nullptr);
	EXPECT_EQ(cfg_map_getname(at(p.root(), "options/port")), nullptr);
}

TEST(Accessors, TupleFields) {
	Parsed p(config);
	const cfg_obj *sig = at(p.root(), "options/sig-validity-interval");
	EXPECT_EQ(cfg_obj_asuint32(cfg_tuple_get(sig, "validity")), 10u);
	const cfg_obj *resign = cfg_tuple_get(sig, "re-sign");
	ASSERT_NE(resign, nullptr); /* omitted: a void object, never null */
	EXPECT_TRUE(cfg_obj_isvoid(resign));
	EXPECT_EQ(cfg_tuple_get(sig, "no-such-field"), nullptr);
	EXPECT_EQ(cfg_tuple_get(sig, nullptr), nullptr);
	EXPECT_EQ(cfg_tuple_get(clause(p.root(), "options"), "validity"), nullptr);
	EXPECT_EQ(cfg_tuple_get(nullptr, "validity"), nullptr);
	std::string field = "validity";
	// Comparing pointers shows two things: the field name is matched by its characters, not its
	// address, and repeated calls return the same object.
	EXPECT_EQ(cfg_tuple_get(sig, field.c_str()), cfg_tuple_get(sig, "validity"));
}

TEST(Accessors, Lists) {
	Parsed p(config);
	const cfg_obj *listen = at(p.root(), "options/listen-on");
	EXPECT_TRUE(cfg_obj_islist(listen));
	EXPECT_EQ(cfg_list_length(listen), 1u);
	const cfg_listelt *e = cfg_list_first(listen);
	ASSERT_NE(e, nullptr);
	EXPECT_TRUE(cfg_obj_istuple(cfg_listelt_value(e)));
	EXPECT_EQ(cfg_list_next(e), nullptr);
	// Empty braces still produce a list object. Callers get a list of length 0 whose first element
	// is null, so a normal loop simply runs zero times.
	const cfg_obj *empty = cfg_tuple_get(first(clause(p.root(), "acl")), "value");
	EXPECT_TRUE(cfg_obj_islist(empty));
	EXPECT_EQ(cfg_list_first(empty), nullptr);
	EXPECT_EQ(cfg_list_length(empty), 0u);
	EXPECT_EQ(cfg_list_first(nullptr), nullptr);
	EXPECT_EQ(cfg_list_first(clause(p.root(), "options")), nullptr);
	EXPECT_EQ(cfg_list_next(nullptr), nullptr);
	EXPECT_EQ(cfg_listelt_value(nullptr), nullptr);
	EXPECT_EQ(cfg_list_length(nullptr), 0u);
}

TEST(Accessors, KindsAndValues) {
	Parsed p(config);
	const cfg_obj *dir = at(p.root(), "options/directory");
	const cfg_obj *port = at(p.root(), "options/port");
	const cfg_obj *rec = at(p.root(), "options/recursion");
	const cfg_obj *size = at(p.root(), "options/max-cache-size");
	const cfg_obj *src = at(p.root(), "options/notify-source");
	const cfg_obj *resign =
	    cfg_tuple_get(at(p.root(), "options/sig-validity-interval"), "re-sign");
	// The order is significant: the object at index i is of the kind that tests[i] asks about.
	// Null comes last at index 10, beyond the ten tests, so o == t is never true for it and every
	// test must say false.
	const cfg_obj *objects[] = {dir,
	                            port,
	                            rec,
	                            size,
	                            src,
	                            resign,
	                            clause(p.root(), "options"),
	                            at(p.root(), "options/listen-on"),
	                            first(at(p.root(), "options/listen-on")),
	                            cfg_map_getname(first(clause(p.root(), "server"))),
	                            nullptr};
	using is_fn = bool (*)(const cfg_obj *);
	// Keep this in step with objects; a new kind needs an entry at the same index in both arrays,
	// with null staying last.
	const is_fn tests[] = {cfg_obj_isstring,   cfg_obj_isuint32,   cfg_obj_isboolean,
	                       cfg_obj_isuint64,   cfg_obj_issockaddr, cfg_obj_isvoid,
	                       cfg_obj_ismap,      cfg_obj_islist,     cfg_obj_istuple,
	                       cfg_obj_isnetprefix};
	/* Each object is of exactly its own kind; null is of none. */
	for (size_t o = 0; o < std::size(objects); o++)
		for (size_t t = 0; t < std::size(tests); t++)
			EXPECT_EQ(tests[t](objects[o]), o == t) << "object " << o << " test " << t;

	EXPECT_STREQ(cfg_obj_asstring(dir), "/d");
	EXPECT_EQ(cfg_obj_asuint32(port), 53u);
	EXPECT_TRUE(cfg_obj_asboolean(rec));
	// The suffix k multiplies by 1024, so 2k reads as 2048.
	EXPECT_EQ(cfg_obj_asuint64(size), 2048u);
	EXPECT_EQ(oru_sockaddr_getport(cfg_obj_assockaddr(src)), 5300);
	/* Another kind: "" / 0 / false / a zeroed address. */
	for (const cfg_obj *o : {port, resign, static_cast<const cfg_obj *>(nullptr)}) {
		EXPECT_STREQ(cfg_obj_asstring(o), "");
		// The port is 53 but is stored as a 32-bit number, and the 64-bit accessor does not widen
		// it: it gives 0 as for any other kind.
		EXPECT_EQ(cfg_obj_asuint64(o), 0u);
		EXPECT_FALSE(cfg_obj_asboolean(o));
		// The result is dereferenced even for a null object, so the accessor must return a usable
		// address and never null.
		EXPECT_EQ(cfg_obj_assockaddr(o)->type.sa.sa_family, 0);
	}
	EXPECT_EQ(cfg_obj_asuint32(dir), 0u);
	oru_netaddr na;
	// Both outputs start at 77 so that the zeros below prove they were cleared and not just
	// skipped.
	na.family = 77;
	unsigned len = 77;
	cfg_obj_asnetprefix(dir, &na, &len);
	EXPECT_EQ(na.family, 0u);
	EXPECT_EQ(len, 0u);
	EXPECT_EQ(cfg_obj_file(nullptr), nullptr);
	EXPECT_EQ(cfg_obj_line(nullptr), 0u);
	EXPECT_EQ(cfg_obj_column(nullptr), 0u);
}

TEST(Accessors, PrefixesKeepTheirBitsAndFamily) {
	Parsed p("acl a { 10.1.2.3/8; 2001:db8::1/32; fe80::1%3; 0/0; };");
	ASSERT_EQ(p.result, RESULT_SUCCESS);
	const cfg_obj *list = cfg_tuple_get(first(clause(p.root(), "acl")), "value");
	struct want {
		unsigned family, len;
		const char *text;
		uint32_t zone;
	} wants[] = {{AF_INET, 8, "10.1.2.3", 0},
	             {AF_INET6, 32, "2001:db8::1", 0},
	             {AF_INET6, 128, "fe80::1", 3},
	             {AF_INET, 0, "0.0.0.0", 0}};
	const cfg_listelt *e = cfg_list_first(list);
	for (const want &w : wants) {
		// Rows and list elements advance together; the assertion stops the test before a list that
		// is too short leads to reading a null element.
		ASSERT_NE(e, nullptr);
		oru_netaddr na;
		unsigned len = 0;
		cfg_obj_asnetprefix(cfg_listelt_value(e), &na, &len);
		char text[ORU_NETADDR_FORMATSIZE];
		inet_ntop(static_cast<int>(na.family), &na.type, text, sizeof(text));
		EXPECT_EQ(na.family, w.family);
		EXPECT_EQ(len, w.len);
		EXPECT_STREQ(text, w.text);
		EXPECT_EQ(oru_netaddr_getzone(&na), w.zone);
		e = cfg_list_next(e);
	}
}

TEST(Accessors, LogTagsTheObject) {
	Parsed p(config);
	const cfg_obj *port = at(p.root(), "options/port");
	Capture cap;
	cap.require_codes = false; // formats of the test's own
	cfg_obj_log(port, cap.log(), LEVEL_ERROR, "port '%u' of %s", cfg_obj_asuint32(port), "x");
	cfg_obj_log(nullptr, cap.log(), LEVEL_WARNING, "no object");
	// Without a log context the message is dropped, which is why three calls leave only two
	// messages.
	cfg_obj_log(port, nullptr, LEVEL_ERROR, "no log");
	ASSERT_EQ(cap.messages.size(), 2u);
	EXPECT_EQ(cap.messages[0], E(2, "port '53' of x"));
	// The position is that of the value 53, not of the word port. The tab counts as one column:
	// directory starts at 2, "/d" at 12, port at 18 and 53 at 23.
	EXPECT_EQ(cap.columns[0], 23u);
	// With no object to point at, the message still goes out, with an empty file name and line and
	// column 0.
	EXPECT_EQ(cap.messages[1], (Message{"", 0, LEVEL_WARNING, "no object"}));
	EXPECT_EQ(cap.columns[1], 0u);
}

TEST(Accessors, DestroyReleasesAndClears) {
	Capture cap;
	cfg_obj *tree = nullptr;
	// Destruction is measured against this baseline, so anything the context already holds does
	// not disturb the check.
	size_t before = oru_mem_outstanding(cap.mem());
	// The length leaves out the terminating NUL, which sizeof counts.
	ASSERT_EQ(
	    cfg_parse_buffer(config, sizeof(config) - 1, "x", nullptr, cap.log(), cap.mem(), &tree),
	    RESULT_SUCCESS);
	EXPECT_GT(oru_mem_outstanding(cap.mem()), before);
	cfg_obj_destroy(&tree);
	EXPECT_EQ(tree, nullptr);
	EXPECT_EQ(oru_mem_outstanding(cap.mem()), before);
	// The first call set tree to null, so a repeated destroy does nothing; a null pointer to the
	// handle is accepted as well.
	cfg_obj_destroy(&tree);
	cfg_obj_destroy(nullptr);
}

TEST(Accessors, ManyThreadsReadOneTree) {
	Parsed p(config);
	std::vector<std::thread> threads;
	// Sized before any thread starts and never resized, so each thread can write its own element
	// without a lock.
	std::vector<unsigned> found(8, 0);
	for (unsigned t = 0; t < found.size(); t++) {
		// t is captured by value because the loop goes on changing it; the rest is captured by
		// reference and outlives the threads, which are joined below.
		threads.emplace_back([&, t] {
			const cfg_obj *options = clause(p.root(), "options");
			for (int i = 0; i < 20000; i++) {
				const cfg_obj *o = nullptr;
				// A round counts only if the present clause is found with its right value and the
				// absent one is not found, so a single wrong read leaves the total below 20000.
				if (cfg_map_get(options, "port", &o) == RESULT_SUCCESS &&
				    cfg_obj_asuint32(o) == 53 &&
				    cfg_map_get(options, "allow-query", &o) == RESULT_NOTFOUND)
					found[t]++;
			}
		});
	}
	// Joining makes the counts visible to this thread, and must happen before the vector goes,
	// since destroying a joinable std::thread ends the program.
	for (std::thread &t : threads)
		t.join();
	for (unsigned f : found)
		EXPECT_EQ(f, 20000u);
}

TEST(Accessors, NullArgumentsToTheParser) {
	Capture cap;
	// A non-null pointer that is no real tree: the failing calls must overwrite it without
	// following or freeing it, and the null check further down confirms that they did.
	cfg_obj *tree = reinterpret_cast<cfg_obj *>(&cap);
	// Null text is refused only because the length is 5; with length 0, as in the last call, it is
	// an empty configuration and parses.
	EXPECT_EQ(cfg_parse_buffer(nullptr, 5, "x", nullptr, cap.log(), cap.mem(), &tree),
	          RESULT_FAILURE);
	EXPECT_EQ(cfg_parse_buffer("", 0, "x", nullptr, cap.log(), nullptr, &tree), RESULT_FAILURE);
	EXPECT_EQ(cfg_parse_buffer("", 0, "x", nullptr, cap.log(), cap.mem(), nullptr),
	          RESULT_FAILURE);
	EXPECT_EQ(cfg_parse_file(nullptr, nullptr, cap.log(), cap.mem(), &tree), RESULT_FAILURE);
	/* No log context: errors are counted all the same. */
	EXPECT_EQ(cfg_parse_buffer("bogus;", 6, "x", nullptr, nullptr, cap.mem(), &tree),
	          RESULT_FAILURE);
	EXPECT_EQ(tree, nullptr);
	EXPECT_EQ(cfg_parse_buffer(nullptr, 0, "x", nullptr, nullptr, cap.mem(), &tree),
	          RESULT_SUCCESS);
	// The empty configuration still yielded a tree, which belongs to the caller and must be
	// released.
	cfg_obj_destroy(&tree);
}

} // namespace
} // namespace tolm9test
