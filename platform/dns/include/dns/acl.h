/* Address-match lists as built from the configuration. */
#ifndef DNS_ACL_H
#define DNS_ACL_H 1

#include <stdbool.h>
#include <stdint.h>

#include <oru/export.h>
#include <oru/mem.h>
#include <oru/net.h>
#include <oru/result.h>

ORU_BEGIN_DECLS

/*
 * How the configuration's words map onto elements: "any" is an element of
 * type any; "none" is a negated "any" (it denies everything, and "!none" is
 * therefore a plain "any"); "localhost" and "localnets" have their own
 * types. A nested list applies only when it allows: a denial inside
 * it is no match outside, so a negated nested list never allows anything by
 * double negation.
 */
typedef struct dns_acl dns_acl;

typedef enum : uint8_t {
	dns_aclelementtype_ipprefix,
	dns_aclelementtype_keyname,
	dns_aclelementtype_nestedacl,
	dns_aclelementtype_localhost,
	dns_aclelementtype_localnets,
	dns_aclelementtype_any
} dns_aclelementtype;

/*
 * The address of a prefix element: an IPv4 or IPv6 address and its zone.
 * An element holds only what a prefix can be, not a whole oru_netaddr (whose
 * room for a socket path would make every element of every list several
 * times larger).
 */
typedef struct dns_acladdr {
	unsigned int family; /* AF_INET, AF_INET6, or 0 */
	union {
		struct in_addr in;
		struct in6_addr in6;
	} type;
	uint32_t zone; /* IPv6 zone (scope id), 0: none */
} dns_acladdr;

/* What an element holds depends on its type: only the member of its type
 * is set (so an element is 32 bytes). */
typedef struct dns_aclelement {
	dns_aclelementtype type;
	bool negative;
	uint8_t prefixlen; /* ipprefix: at most 128 */
	union {
		dns_acladdr address; /* ipprefix */
		const char *keyname; /* keyname: not copied; must outlive the ACL */
		dns_acl *nestedacl;  /* nestedacl: the element takes a reference */
	};
} dns_aclelement;

/* Between an element's address and a netaddr. A netaddr of any other family
 * (a local socket) becomes family 0, which no address matches. */
void dns_acladdr_fromnetaddr(dns_acladdr *addr, const oru_netaddr *na);
void dns_acladdr_tonetaddr(const dns_acladdr *addr, oru_netaddr *na);

/* An empty ACL (matches nothing) with room for n elements to start with. */
oru_result dns_acl_create(oru_mem *mctx, unsigned int n, dns_acl **aclp);
oru_result dns_acl_appendelement(dns_acl *acl, const dns_aclelement *element);
unsigned int dns_acl_elementcount(const dns_acl *acl);
const dns_aclelement *dns_acl_element(const dns_acl *acl, unsigned int i);

void dns_acl_attach(dns_acl *source, dns_acl **targetp);
/* Drops one reference; the last one frees the ACL (and its references to
 * nested ACLs). Sets *aclp to null. */
void dns_acl_detach(dns_acl **aclp);

/* True when the list surely matches nothing: every positive element is
 * covered by the negated elements before it ({ !10/8; 10.0.0.1; },
 * { !10/9; !10.128/9; 10/8; }, { none; }, { }), a nested list counted as it
 * matches. What is not sure counts as matching (a negated nested list
 * covers only what its elements before its first negated one allow). Uses
 * the ACL's memory context; without memory the answer is still sound. */
bool dns_acl_isnone(const dns_acl *acl);
/* True when the first element is a plain "any". */
bool dns_acl_isany(const dns_acl *acl);

/* First-match evaluation: *match > 0 allowed by element *match, < 0 denied,
 * 0 no element matched. keyname may be null. localnets and localhost are
 * taken as the loopback addresses. */
void dns_acl_match(const dns_acl *acl, const oru_netaddr *addr, const char *keyname, int *match);

ORU_END_DECLS

#endif
