// The controls statement: allow lists, unix socket paths and permissions,
// and the keys a channel lists.
#include <sys/un.h>

#include <gtest/gtest.h>

#include "capture.h"
#include "check/internal.h"

namespace {

using namespace tolm9test;

using Case = tolm9test::CheckCase;

std::string unix_control(const char *perm) {
	return std::string("controls { unix \"/run/ctl\" perm ") + perm + " owner 0 group 0; };";
}

TEST(Controls, Permissions) {
	const char *everyone = "unix control '/run/ctl' allows access to everyone";
	const char *nobody = "unix control '/run/ctl' allows access to nobody";
	struct Row {
		const char *perm;
		const char *warning; // null: none
	};
	// The rows follow the read and write bits taken together. A 6 for others warns about everyone,
	// as in 0606. No 6 in any of the three digits warns about nobody, as in 0440. A 6 for owner or
	// group alone is silent, as in 0640 and 0060. The last two rows are 0600 in other bases: 6 *
	// 64 = 384 = 0x180.
	const Row rows[] = {
	    {"0666", everyone}, {"0606", everyone}, {"0006", everyone}, {"0600", nullptr},
	    {"0660", nullptr},  {"0060", nullptr},  {"0640", nullptr},  {"0400", nobody},
	    {"0200", nobody},   {"0440", nobody},   {"0004", nobody},   {"0", nobody},
	    {"0x180", nullptr}, {"384", nullptr},
	};
	std::vector<Case> cases;
	for (const Row &row : rows) {
		std::vector<Message> expected;
		if (row.warning != nullptr) expected.push_back(W(1, row.warning));
		// Both findings are warnings, so success is expected even for rows that log one.
		cases.push_back({std::string("perm ") + row.perm, unix_control(row.perm), expected,
		                 RESULT_SUCCESS});
	}
	tolm9test::expect_check_cases(cases);
}

TEST(Controls, SocketPath) {
	// The operand of sizeof is not evaluated, so the null pointer is never followed. Taking the
	// size from the platform's own structure keeps the test right where sun_path has another
	// length.
	const size_t room = sizeof(((struct sockaddr_un *)nullptr)->sun_path);
	// One byte of sun_path is kept for the terminating NUL. Where the array has 108 bytes, as on
	// Linux, 107 characters fit and 108 are too long.
	std::string fits(room - 1, 'p');
	std::string too_long(room, 'p');
	// Only the first character is replaced, which makes both paths absolute without changing their
	// lengths.
	fits[0] = too_long[0] = '/';
	tolm9test::expect_check_cases({
	    {"longest path that fits",
	     "controls { unix \"" + fits + "\" perm 0600 owner 0 group 0; };",
	     {},
	     RESULT_SUCCESS},
	    {"path too long: permissions and keys still checked",
	     "controls {\n  unix \"" + too_long + "\" perm 0 owner 0 group 0 keys { \"k\"; };\n};",
	     {E(2, "unix control '" + too_long + "': path too long"),
	      W(2, "unix control '" + too_long + "' allows access to nobody"),
	      E(2, "unknown key 'k'")},
	     RESULT_FAILURE},
	});
}

TEST(Controls, Keys) {
	tolm9test::expect_check_cases({
	    {"a key written in other case than its statement",
	     R"(key "CTL-KEY" { algorithm hmac-sha256; secret "c2VjcmV0"; };
controls { inet * allow { any; } keys { "ctl-key"; }; };)",
	     {},
	     RESULT_SUCCESS},
	    {"a key defined only in a view is unknown",
	     R"(view "v" {
  key "vk" { algorithm hmac-sha256; secret "c2VjcmV0"; };
};
controls {
  inet * allow { any; } keys { "vk"; };
};)",
	     {E(5, "unknown key 'vk'")},
	     RESULT_FAILURE},
	    {"no top-level keys: every listed key is reported",
	     R"(controls {
  inet 127.0.0.1 allow { any; } keys {
    "a";
    "b";
  };
  unix "/run/ctl" perm 0600 owner 0 group 0 keys { "c"; };
};
controls { inet ::1 allow { any; } keys { "d"; }; };)",
	     {E(3, "unknown key 'a'"), E(4, "unknown key 'b'"), E(6, "unknown key 'c'"),
	      E(8, "unknown key 'd'")},
	     RESULT_FAILURE},
	    {"a channel without keys",
	     R"(controls { inet * allow { any; }; };)",
	     {},
	     RESULT_SUCCESS},
	    {"inet channels come before unix channels of one statement",
	     R"(controls {
  unix "/run/ctl" perm 0600 owner 0 group 0 keys { "u"; };
  inet * allow { any; } keys { "i"; };
};)",
	     {E(3, "unknown key 'i'"), E(2, "unknown key 'u'")},
	     RESULT_FAILURE},
	    {"an allow list naming an undefined acl: keys still examined",
	     R"(controls {
  inet * allow { "nosuch"; } keys { "k"; };
};)",
	     {E(2, "undefined ACL 'nosuch'"), E(2, "unknown key 'k'")},
	     RESULT_FAILURE},
	    {"an allow list naming a defined acl",
	     R"(acl "local" { 127.0.0.1; };
controls { inet * allow { "local"; }; };)",
	     {},
	     RESULT_SUCCESS},
	});
}

// The check's own codes: a too long path records RESULT_NOSPACE, an unknown
// key RESULT_NOTFOUND, the last one recorded winning.
TEST(Controls, OwnResult) {
	const size_t room = sizeof(((struct sockaddr_un *)nullptr)->sun_path);
	const std::string too_long(room, 'p');
	struct Row {
		std::string config;
		oru_result result;
	};
	// In the second row one channel has both faults. Its path is tested before its keys, so the
	// key's code is the last recorded. In the third row the inet channel's key comes first and the
	// unix path later, so RESULT_NOSPACE remains.
	const Row rows[] = {
	    {"controls { unix \"" + too_long + "\" perm 0600 owner 0 group 0; };", RESULT_NOSPACE},
	    {"controls { unix \"" + too_long + "\" perm 0600 owner 0 group 0 keys { \"k\"; }; };",
	     RESULT_NOTFOUND},
	    {"controls { inet * allow { any; } keys { \"k\"; }; unix \"" + too_long +
	         "\" perm 0600 owner 0 group 0; };",
	     RESULT_NOSPACE},
	    {"controls { };", RESULT_SUCCESS},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.config);
		Capture cap;
		cfg_obj *tree = cap.parse(row.config);
		ASSERT_NE(tree, nullptr);
		const cfg_obj *controls = nullptr;
		ASSERT_EQ(cfg_map_get(tree, "controls", &controls), RESULT_SUCCESS);
		// The function is called directly because the check of a whole configuration turns these
		// codes into RESULT_FAILURE, as the cases above expect, and the difference between them
		// would be lost.
		EXPECT_EQ(verify_controls(tree, controls, cap.log(), cap.mem()), row.result);
		cfg_obj_destroy(&tree);
	}
}

} // namespace
