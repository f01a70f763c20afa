// Duplicate-detection tables: a repeat is reported against the first
// definition, names compare without regard to case, types are separate name
// spaces, and the table releases every copy it holds.
#include <gtest/gtest.h>

#include "capture.h"
#include "check/internal.h"
#include <oru/mem_internal.h>

namespace {

using namespace tolm9test;

// The conversions are, in this order, the name as given in the repeat, then the file and the line
// of the first definition. A change here must keep their order and types.
const char *const kFormat = "zone '%s': already exists previous definition: %s:%u";

// Zone statements of a parsed text, in order, to register names against.
class Statements {
      public:
	// Collects the zone objects in source order. EXPECT is used because the fatal ASSERT macros
	// return from the function and cannot be used in a constructor. The tree uses the memory
	// context of cap, so the Capture must be declared first and so outlive this object.
	Statements(Capture &cap, std::string_view text, const char *file) {
		EXPECT_EQ(cfg_parse_buffer(text.data(), text.size(), file, nullptr, cap.log(),
		                           cap.mem(), &tree_),
		          RESULT_SUCCESS);
		const cfg_obj *zones = nullptr;
		(void)cfg_map_get(tree_, "zone", &zones);
		for (const cfg_listelt *e = cfg_list_first(zones); e != nullptr;
		     e = cfg_list_next(e))
			objs_.push_back(cfg_listelt_value(e));
	}
	~Statements() { cfg_obj_destroy(&tree_); }
	// Uses at(), so a wrong index in a test throws instead of reading past the end.
	const cfg_obj *operator[](size_t i) const { return objs_.at(i); }

      private:
	cfg_obj *tree_ = nullptr;
	// Borrowed pointers into tree_, valid only until the destructor frees the tree.
	std::vector<const cfg_obj *> objs_;
};

// One zone on each line, so zones[i] is reported at line i + 1.
const char *const kThreeZones = "zone \"a\" { };\nzone \"b\" { };\nzone \"c\" { };\n";

TEST(Registration, RepeatsAndNameSpaces) {
	Capture cap;
	Statements zones(cap, kThreeZones, kTestFile);
	// Taken after parsing and before the table exists, so the comparison at the end covers just
	// the table and what was registered in it.
	size_t before = oru_mem_outstanding(cap.mem());
	oru_symtab *table = nullptr;
	ASSERT_EQ(check_create_name_table(cap.mem(), 100, &table), RESULT_SUCCESS);

	struct Step {
		size_t obj;
		const char *key;
		unsigned int type;
		oru_result result;
	};
	const Step steps[] = {
	    {0, "example.com", 1, RESULT_SUCCESS},
	    {1, "example.com", 2, RESULT_SUCCESS}, // another type: another name space
	    {1, "EXAMPLE.com", 1, RESULT_EXISTS},  // case does not matter
	    {2, "example.com", 1, RESULT_EXISTS},  // still points at the first
	    {2, "other", 1, RESULT_SUCCESS},
	};
	for (const Step &s : steps) {
		SCOPED_TRACE(s.key);
		EXPECT_EQ(register_unique_name(zones[s.obj], s.key, s.type, table, kFormat,
		                               cap.log(), cap.mem()),
		          s.result);
	}
	// The entries are 'example.com' under types 1 and 2, and 'other'. The two rejected repeats add
	// nothing.
	EXPECT_EQ(oru_symtab_count(table), 3u);
	EXPECT_EQ(cap.messages, (std::vector<Message>{
	                            E(2, "zone 'EXAMPLE.com': already exists previous definition: "
	                                 "test.conf:1"),
	                            E(3, "zone 'example.com': already exists previous definition: "
	                                 "test.conf:1")}));
	// The table has to be gone before the memory is counted, as its copies were made after the
	// first reading.
	oru_symtab_destroy(&table);
	EXPECT_EQ(oru_mem_outstanding(cap.mem()), before);
}

TEST(Registration, FirstDefinitionWithoutFileName) {
	Capture cap;
	Statements zones(cap, kThreeZones, nullptr);
	oru_symtab *table = nullptr;
	ASSERT_EQ(check_create_name_table(cap.mem(), 100, &table), RESULT_SUCCESS);
	EXPECT_EQ(register_unique_name(zones[1], "n", 1, table, kFormat, cap.log(), cap.mem()),
	          RESULT_SUCCESS);
	EXPECT_EQ(register_unique_name(zones[2], "n", 1, table, kFormat, cap.log(), cap.mem()),
	          RESULT_EXISTS);
	oru_symtab_destroy(&table);
	// The missing name shows in two ways: the message's own file is empty, while the text names
	// the first definition's file as '<unknown file>'.
	EXPECT_EQ(cap.messages,
	          (std::vector<Message>{
	              Message{"", 3, LEVEL_ERROR,
	                      "zone 'n': already exists previous definition: <unknown file>:2"}}));
}

TEST(Registration, NoMemoryForTheCopy) {
	Capture cap;
	Statements zones(cap, kThreeZones, kTestFile);
	oru_symtab *table = nullptr;
	ASSERT_EQ(check_create_name_table(cap.mem(), 100, &table), RESULT_SUCCESS);
	// Unlike in the first test, this reading includes the empty table, which is still alive when
	// the two are compared.
	size_t before = oru_mem_outstanding(cap.mem());
	// Armed only now, so that parsing and creating the table succeed and the failure falls inside
	// register_unique_name.
	oru_mem_failafter(cap.mem(), 1, 0);
	EXPECT_EQ(register_unique_name(zones[0], "n", 1, table, kFormat, cap.log(), cap.mem()),
	          RESULT_NOMEMORY);
	oru_mem_failafter(cap.mem(), 0, 0);
	// A failed registration leaves no entry and no memory behind, and it is not reported as a
	// duplicate.
	EXPECT_EQ(oru_symtab_count(table), 0u);
	EXPECT_EQ(oru_mem_outstanding(cap.mem()), before);
	EXPECT_TRUE(cap.messages.empty());
	oru_symtab_destroy(&table);
}

TEST(Registration, SharedHelpers) {
	Capture cap;
	Statements zones(cap, kThreeZones, nullptr);
	EXPECT_STREQ(check_file_or_unknown(zones[0]), "<unknown file>");

	struct Row {
		const char *text;
		oru_result result;
		const char *printed;
	};
	// A DNS label holds at most 63 octets, so this is one too long. The rows keep a pointer to its
	// characters, so the string must outlive them.
	const std::string long_label(64, 'x');
	// A final dot is dropped in printing, except for the root name, which is nothing but the dot.
	// Case is kept, since the flags are 0. An empty label and an empty text give different errors.
	const Row rows[] = {
	    {"Example.COM.", RESULT_SUCCESS, "Example.COM"},
	    {"example.com", RESULT_SUCCESS, "example.com"},
	    {".", RESULT_SUCCESS, "."},
	    {"a..b", RESULT_EMPTYLABEL, nullptr},
	    {"", RESULT_UNEXPECTEDEND, nullptr},
	    {long_label.c_str(), RESULT_LABELTOOLONG, nullptr},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.text);
		struct check_name name;
		EXPECT_EQ(check_parse_name(&name, row.text, 0), row.result);
		// Rows that expect an error have nothing to print, and the name must not be read after a
		// failed parse.
		if (row.printed == nullptr) continue;
		char text[DNS_NAME_FORMATSIZE];
		dns_name_format(&name.name, text, sizeof(text));
		EXPECT_STREQ(text, row.printed);
	}

	// The same input as in the first row, now with the flag that turns the name to lower case as
	// it is parsed.
	struct check_name lower;
	ASSERT_EQ(check_parse_name(&lower, "Example.COM", DNS_NAME_DOWNCASE), RESULT_SUCCESS);
	char text[DNS_NAME_FORMATSIZE];
	dns_name_format(&lower.name, text, sizeof(text));
	EXPECT_STREQ(text, "example.com");
}

} // namespace
