// Long lists of acl and kal statements are searched for duplicate names
// through an index (so a million statements take a second, not hours): the
// messages must be those of the plain pairwise comparison, in its order.
#include <gtest/gtest.h>

#include <strings.h>

#include <string>
#include <vector>

#include "capture.h"

namespace {

using tolm9test::E;
using tolm9test::Message;

// What the pairwise comparison reports: every later statement of an earlier
// one's name, against the earlier one's file and line, in the order of the
// earlier statements; a builtin name first, when it is an acl.
std::vector<Message> pairwise(const std::vector<std::string> &names, const char *kind) {
	static const char *const builtins[] = {"localhost", "localnets", "any", "none"};
	std::vector<Message> out;
	for (size_t a = 0; a < names.size(); a++) {
		if (std::string(kind) == "acl")
			for (const char *b : builtins)
				if (strcasecmp(names[a].c_str(), b) == 0) {
					out.push_back(
					    E(unsigned(a + 1), "attempt to redefine builtin acl '" +
					                           names[a] + "'"));
					break;
				}
		for (size_t b = a + 1; b < names.size(); b++)
			if (strcasecmp(names[a].c_str(), names[b].c_str()) == 0)
				out.push_back(E(unsigned(b + 1),
				                "attempt to redefine " + std::string(kind) + " '" +
				                    names[b] + "' previous definition: test.conf:" +
				                    std::to_string(a + 1)));
	}
	return out;
}

TEST(DuplicateNames, LongListsReportLikeThePairwiseComparison) {
	// Sizes on both sides of the point where the search switches to an index.
	for (size_t count : {10u, 64u, 65u, 300u}) {
		for (const char *kind : {"acl", "kal"}) {
			SCOPED_TRACE(std::string(kind) + " x " + std::to_string(count));
			std::vector<std::string> names;
			std::string text;
			for (size_t i = 0; i < count; i++) {
				// Mostly unique names, a few repeated (in either letter case),
				// and a builtin name now and then.
				std::string name = i % 7 == 3    ? "Dup" + std::to_string(i % 3)
				                   : i % 11 == 5 ? "dup" + std::to_string(i % 3)
				                   : i % 50 == 9 ? "any"
				                                 : "n" + std::to_string(i);
				names.push_back(name);
				text += std::string(kind) + " \"" + name + "\" { 10.0.0.1; };\n";
			}
			tolm9test::CheckOutcome out = tolm9test::check_config(text);
			ASSERT_TRUE(out.parsed) << out;
			std::vector<Message> want = pairwise(names, kind);
			EXPECT_EQ(out.messages, want);
			EXPECT_EQ(out.result, want.empty() ? RESULT_SUCCESS : RESULT_FAILURE);
		}
	}
}

} // namespace
