/*
 * Address-match lists: a growing element array from the memory context, a
 * reference count, first-match evaluation and the "matches nothing" test.
 */
#include <atomic>
#include <climits>
#include <cstring>
#include <new>

#include <dns/acl.h>
#include <oru/ascii.h>

/* The elements a list is created with room for follow it in the same
 * block; a list that outgrows them moves its elements to a block of their
 * own. */
struct dns_acl {
	oru_mem *mctx;
	// Starts at 1 for the creator; attach adds one, and the detach that takes it from 1 to 0 tears
	// the list down.
	std::atomic<unsigned int> references;
	unsigned int count;
	unsigned int capacity;
	// Keeps the creation count even after the list grows, because detach must give the block back
	// with the size it was taken with. By then capacity describes the separate array instead.
	unsigned int inline_capacity; /* elements in the list's own block */
	dns_aclelement *elements;

	dns_aclelement *inline_elements() { return reinterpret_cast<dns_aclelement *>(this + 1); }
};
// Keeps this + 1 correctly aligned for the elements that follow the struct.
static_assert(sizeof(dns_acl) % alignof(dns_aclelement) == 0);
static_assert(sizeof(void *) != 8 || sizeof(dns_aclelement) == 32);

namespace {

/* How deep nested lists are followed; the builder bounds nesting well below. */
constexpr unsigned int NESTING_MAX = 64;

// On failure the list is left as it was. The new capacity must exceed count, since the existing
// elements are copied over bytewise; nested references move with them and are not counted again.
bool grow(dns_acl *acl, unsigned int capacity) {
	auto *e = static_cast<dns_aclelement *>(
	    oru_mem_get(acl->mctx, sizeof(dns_aclelement) * capacity));
	if (e == nullptr) return false;
	if (acl->count != 0) std::memcpy(e, acl->elements, sizeof(dns_aclelement) * acl->count);
	// Inline elements belong to the list's own block and cannot be returned separately. The size
	// passed back is the old capacity, so this has to run before the fields below are overwritten.
	if (acl->elements != nullptr && acl->elements != acl->inline_elements())
		oru_mem_put(acl->mctx, acl->elements, sizeof(dns_aclelement) * acl->capacity);
	acl->elements = e;
	acl->capacity = capacity;
	return true;
}

bool prefix_matches(const dns_aclelement *e, const oru_netaddr *addr) {
	if (addr == nullptr || addr->family != e->address.family) return false;
	unsigned int bytes_total = addr->family == AF_INET ? 4 : addr->family == AF_INET6 ? 16 : 0;
	// Clamped to the address width, so a length of 128 on an IPv4 element compares 32 bits and
	// stays inside the address.
	unsigned int bits = e->prefixlen < bytes_total * 8 ? e->prefixlen : bytes_total * 8;
	const auto *a = reinterpret_cast<const unsigned char *>(&addr->type);
	const auto *p = reinterpret_cast<const unsigned char *>(&e->address.type);
	unsigned int whole = bits / 8;
	if (std::memcmp(a, p, whole) != 0) return false;
	unsigned int rest = bits % 8;
	// A whole-byte prefix ends here; for an IPv4 /32, a[whole] would already lie past the address.
	if (rest == 0) return true;
	unsigned char mask = static_cast<unsigned char>(0xffu << (8 - rest));
	return (a[whole] & mask) == (p[whole] & mask);
}

bool is_loopback(const oru_netaddr *addr) {
	if (addr == nullptr) return false;
	if (addr->family == AF_INET)
		return (reinterpret_cast<const unsigned char *>(&addr->type.in))[0] == 127;
	if (addr->family == AF_INET6)
		return std::memcmp(&addr->type.in6, &in6addr_loopback, sizeof(in6addr_loopback)) ==
		       0;
	return false;
}

/* Key names compare without regard to case, a final dot ignored. */
bool key_matches(const char *want, const char *have) {
	if (want == nullptr || have == nullptr) return false;
	size_t a = std::strlen(want), b = std::strlen(have);
	if (a > 0 && want[a - 1] == '.') a--;
	if (b > 0 && have[b - 1] == '.') b--;
	return a == b && oru_ascii_same_n(want, have, a);
}

int match_list(const dns_acl *acl, const oru_netaddr *addr, const char *keyname,
               unsigned int depth);

/* Whether the element applies to the address or key (its sign aside). A
 * nested list applies only when it allows: a denial inside it is no match
 * outside, so a negated nested list never allows by double negation. */
bool element_applies(const dns_aclelement *e, const oru_netaddr *addr, const char *keyname,
                     unsigned int depth) {
	switch (e->type) {
	case dns_aclelementtype_ipprefix:
		return prefix_matches(e, addr);
	case dns_aclelementtype_keyname:
		return key_matches(e->keyname, keyname);
	case dns_aclelementtype_nestedacl:
		// At the nesting limit a nested list simply does not apply, whatever its sign, which also
		// bounds the recursion through match_list.
		return e->nestedacl != nullptr && depth < NESTING_MAX &&
		       match_list(e->nestedacl, addr, keyname, depth + 1) > 0;
	case dns_aclelementtype_localhost:
	case dns_aclelementtype_localnets:
		return is_loopback(addr);
	case dns_aclelementtype_any:
		return true;
	}
	return false;
}

int match_list(const dns_acl *acl, const oru_netaddr *addr, const char *keyname,
               unsigned int depth) {
	for (unsigned int i = 0; i < acl->count; i++) {
		const dns_aclelement *e = &acl->elements[i];
		if (element_applies(e, addr, keyname, depth)) {
			// Positions count from 1 so that 0 can mean no match and the sign can carry the
			// verdict: a hit on a negated third element gives -3.
			int position = static_cast<int>(i) + 1;
			return e->negative ? -position : position;
		}
	}
	return 0;
}

bool list_isnone(const dns_acl *acl, unsigned int depth);

/* An element that denies every address and key: "!any", or a negated nested
 * list that starts with "any". */
bool denies_everything(const dns_aclelement *e) {
	if (!e->negative) return false;
	if (e->type == dns_aclelementtype_any) return true;
	return e->type == dns_aclelementtype_nestedacl && e->nestedacl != nullptr &&
	       dns_acl_isany(e->nestedacl);
}

/* A positive element that can allow something. */
bool may_allow(const dns_aclelement *e, unsigned int depth) {
	if (e->negative) return false;
	if (e->type != dns_aclelementtype_nestedacl) return true;
	// Uses the same depth cut as element_applies: a nested list too deep to be evaluated cannot
	// allow anything.
	return e->nestedacl != nullptr && depth < NESTING_MAX &&
	       !list_isnone(e->nestedacl, depth + 1);
}

// Walks in match order and stops at the first element that settles the answer. { !10/8; none; any;
// } gives true, as the final "any" is never reached; { !10/8; any; } gives false. An empty list
// falls through to true.
bool list_isnone(const dns_acl *acl, unsigned int depth) {
	for (unsigned int i = 0; i < acl->count; i++) {
		const dns_aclelement *e = &acl->elements[i];
		if (denies_everything(e)) return true;
		if (may_allow(e, depth)) return false;
	}
	return true;
}

} // namespace

extern "C" void dns_acladdr_fromnetaddr(dns_acladdr *addr, const oru_netaddr *na) {
	std::memset(addr, 0, sizeof(*addr));
	if (na->family == AF_INET) {
		addr->family = AF_INET;
		addr->type.in = na->type.in;
	} else if (na->family == AF_INET6) {
		addr->family = AF_INET6;
		addr->type.in6 = na->type.in6;
		addr->zone = na->zone;
	}
}

extern "C" void dns_acladdr_tonetaddr(const dns_acladdr *addr, oru_netaddr *na) {
	std::memset(na, 0, sizeof(*na));
	na->family = addr->family;
	if (addr->family == AF_INET)
		na->type.in = addr->type.in;
	else if (addr->family == AF_INET6)
		na->type.in6 = addr->type.in6;
	na->zone = addr->zone;
}

extern "C" oru_result dns_acl_create(oru_mem *mctx, unsigned int n, dns_acl **aclp) {
	// Keeps the combined size of header and elements from exceeding UINT_MAX.
	if (n > (UINT_MAX - sizeof(dns_acl)) / sizeof(dns_aclelement)) return RESULT_NOMEMORY;
	void *block = oru_mem_get(mctx, sizeof(dns_acl) + sizeof(dns_aclelement) * n);
	if (block == nullptr) return RESULT_NOMEMORY;
	// Constructs the header only; the element slots stay uninitialised, and count tells which ones
	// may be read.
	dns_acl *acl = new (block) dns_acl;
	acl->mctx = mctx;
	acl->references.store(1);
	acl->count = 0;
	acl->capacity = n;
	acl->inline_capacity = n;
	acl->elements = n != 0 ? acl->inline_elements() : nullptr;
	*aclp = acl;
	return RESULT_SUCCESS;
}

extern "C" oru_result dns_acl_appendelement(dns_acl *acl, const dns_aclelement *element) {
	if (acl->count == acl->capacity) {
		unsigned int capacity = acl->capacity < 4 ? 4 : acl->capacity * 2;
		// Capacity runs 0, 4, 8, or 5, 10, 20. The first test catches a doubling that wraps round;
		// on either failure the list is unchanged.
		if (capacity <= acl->capacity || !grow(acl, capacity)) return RESULT_NOMEMORY;
	}
	dns_aclelement *e = &acl->elements[acl->count++];
	*e = *element;
	// The struct copy duplicates the pointer without counting it, so the list takes its own
	// reference here. The caller keeps its reference and must still detach it.
	if (e->type == dns_aclelementtype_nestedacl && element->nestedacl != nullptr) {
		e->nestedacl = nullptr;
		dns_acl_attach(element->nestedacl, &e->nestedacl);
	}
	return RESULT_SUCCESS;
}

extern "C" unsigned int dns_acl_elementcount(const dns_acl *acl) {
	return acl->count;
}

// The pointer leads into the element array, so it must not be held across an append, which may
// move the elements.
extern "C" const dns_aclelement *dns_acl_element(const dns_acl *acl, unsigned int i) {
	return i < acl->count ? &acl->elements[i] : nullptr;
}

extern "C" void dns_acl_attach(dns_acl *source, dns_acl **targetp) {
	// Relaxed order is enough, because the caller already holds a reference that keeps the list
	// alive.
	source->references.fetch_add(1, std::memory_order_relaxed);
	*targetp = source;
}

extern "C" void dns_acl_detach(dns_acl **aclp) {
	if (aclp == nullptr || *aclp == nullptr) return;
	dns_acl *acl = *aclp;
	*aclp = nullptr;
	// Only the thread that sees 1 goes on to free; acquire-release order makes the other holders'
	// earlier writes visible to it.
	if (acl->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
	for (unsigned int i = 0; i < acl->count; i++) {
		if (acl->elements[i].type == dns_aclelementtype_nestedacl)
			dns_acl_detach(&acl->elements[i].nestedacl);
	}
	// Saved first, because the context is still needed after the header has been destroyed.
	oru_mem *mctx = acl->mctx;
	if (acl->elements != nullptr && acl->elements != acl->inline_elements())
		oru_mem_put(mctx, acl->elements, sizeof(dns_aclelement) * acl->capacity);
	size_t size = sizeof(dns_acl) + sizeof(dns_aclelement) * acl->inline_capacity;
	acl->~dns_acl();
	oru_mem_put(mctx, acl, size);
}

extern "C" bool dns_acl_isnone(const dns_acl *acl) {
	return list_isnone(acl, 0);
}

// Looking at the first element is enough, since evaluation stops there. { !10/8; any; } is not
// "any", because the denial comes first.
extern "C" bool dns_acl_isany(const dns_acl *acl) {
	return acl->count != 0 && acl->elements[0].type == dns_aclelementtype_any &&
	       !acl->elements[0].negative;
}

extern "C" void dns_acl_match(const dns_acl *acl, const oru_netaddr *addr, const char *keyname,
                              int *match) {
	*match = match_list(acl, addr, keyname, 0);
}
