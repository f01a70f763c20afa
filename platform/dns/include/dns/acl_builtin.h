/*
 * The address-match lists every configuration has without an acl
 * statement, by the word that names them (compared without regard to
 * case): the element each one builds. For the C++ sources of the layers
 * and the checks; no installed header includes it.
 */
#ifndef DNS_ACL_BUILTIN_H
#define DNS_ACL_BUILTIN_H 1

#include <dns/acl.h>
#include <oru/ascii.h>

struct dns_acl_builtin {
	const char *name;
	dns_aclelementtype type;
	bool negative;
};

/* In the order suggestions offer them. 'none' is a negated 'any': it
 * denies everything. */
inline constexpr dns_acl_builtin dns_acl_builtins[] = {
    {"any", dns_aclelementtype_any, false},
    {"none", dns_aclelementtype_any, true},
    {"localhost", dns_aclelementtype_localhost, false},
    {"localnets", dns_aclelementtype_localnets, false},
};

/* The builtin list 'name' names, or null. */
constexpr const dns_acl_builtin *dns_acl_builtin_find(const char *name) {
	for (const dns_acl_builtin &builtin : dns_acl_builtins)
		if (oru_ascii_same(name, builtin.name)) return &builtin;
	return nullptr;
}

#endif
