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
#include <oru/hash.h>
#include <oru/mem_array.h>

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

/*
 * "Matches nothing", decided from the elements: a list matches nothing when
 * every request one of its positive elements applies to is denied first by
 * a negated element before it. The negated elements seen so far make a
 * cover, which only ever holds what they surely deny (an under-estimate):
 * everything, for "!any"; the prefixes of each family, merged so that the
 * union of two halves is their whole; key names; localhost and localnets;
 * and for a negated nested list, what its positive elements before its first
 * negated one allow (past that, the list is not decided, and nothing more
 * is taken). A positive element is denied when the cover holds all it may
 * apply to; a positive nested list when each of its own positive elements
 * is, under the cover and the list's own negated elements before it (which
 * count only inside it). So the answer is "matches nothing" only when that
 * is certain. Out of memory, the cover holds less: the answer stays sound.
 */

/* A cover entry: a prefix (family, length, masked address), a key name, or
 * a nested list whose allowed part is already in. Or, in a table of its
 * own, a nested list decided under one state of the cover ('length' the
 * answer). */
enum cover_kind : uint8_t {
	COVER_EMPTY,
	COVER_INET,
	COVER_INET6,
	COVER_KEY,
	COVER_LIST,
	COVER_DECIDED
};

/* A nested list as decided for one state of the cover. */
struct decided_list {
	const dns_acl *list;
	uint64_t state;
};

struct cover_entry {
	cover_kind kind;
	uint8_t length;
	uint32_t hash;
	union {
		unsigned char address[16];
		const char *key;
		const dns_acl *list;
		decided_list decided;
	};
};

/* A table of entries with linear probing and backward-shift removal, from
 * the ACL's memory context. */
class cover_table {
      public:
	explicit cover_table(oru_mem *mctx) : mctx_(mctx) {}
	~cover_table() {
		if (slots_ != nullptr) oru_mem_put(mctx_, slots_, capacity_ * sizeof(cover_entry));
	}
	cover_table(const cover_table &) = delete;
	cover_table &operator=(const cover_table &) = delete;

	bool contains(const cover_entry &e) const { return lookup(e) != nullptr; }
	const cover_entry *lookup(const cover_entry &e) const {
		if (count_ == 0) return nullptr;
		const cover_entry &found = slots_[find(e)];
		return found.kind != COVER_EMPTY ? &found : nullptr;
	}
	/* False when there is no memory for it. */
	bool add(const cover_entry &e) {
		if ((count_ + 1) * 2 > capacity_ && !grow()) return false;
		slots_[find(e)] = e;
		count_++;
		return true;
	}
	void remove(const cover_entry &e) {
		size_t hole = find(e);
		if (slots_[hole].kind == COVER_EMPTY) return;
		size_t mask = capacity_ - 1;
		for (size_t next = (hole + 1) & mask; slots_[next].kind != COVER_EMPTY;
		     next = (next + 1) & mask) {
			size_t home = slots_[next].hash & mask;
			/* Moved back when its home is not between the hole and it. */
			if (((next - home) & mask) >= ((next - hole) & mask)) {
				slots_[hole] = slots_[next];
				hole = next;
			}
		}
		slots_[hole].kind = COVER_EMPTY;
		count_--;
	}

      private:
	static bool same(const cover_entry &a, const cover_entry &b) {
		if (a.kind != b.kind || a.hash != b.hash) return false;
		switch (a.kind) {
		case COVER_INET:
		case COVER_INET6:
			return a.length == b.length && std::memcmp(a.address, b.address, 16) == 0;
		case COVER_KEY:
			return key_matches(a.key, b.key);
		case COVER_LIST:
			return a.list == b.list;
		case COVER_DECIDED:
			return a.decided.list == b.decided.list &&
			       a.decided.state == b.decided.state;
		case COVER_EMPTY:
			break;
		}
		return false;
	}
	size_t find(const cover_entry &e) const {
		size_t mask = capacity_ - 1;
		size_t slot = e.hash & mask;
		while (slots_[slot].kind != COVER_EMPTY && !same(slots_[slot], e))
			slot = (slot + 1) & mask;
		return slot;
	}
	bool grow() {
		size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
		auto *slots =
		    static_cast<cover_entry *>(oru_mem_get(mctx_, capacity * sizeof(cover_entry)));
		if (slots == nullptr) return false;
		for (size_t i = 0; i < capacity; i++)
			slots[i].kind = COVER_EMPTY;
		cover_entry *old = slots_;
		size_t old_capacity = capacity_;
		slots_ = slots;
		capacity_ = capacity;
		for (size_t i = 0; i < old_capacity; i++)
			if (old[i].kind != COVER_EMPTY) slots_[find(old[i])] = old[i];
		if (old != nullptr) oru_mem_put(mctx_, old, old_capacity * sizeof(cover_entry));
		return true;
	}

	oru_mem *mctx_;
	cover_entry *slots_ = nullptr;
	size_t capacity_ = 0; /* a power of two */
	size_t count_ = 0;
};

constexpr uint8_t DENY_ALL = 1, DENY_LOCALHOST = 2, DENY_LOCALNETS = 4;

class nothing_matches {
      public:
	explicit nothing_matches(oru_mem *mctx)
	    : entries_(mctx), added_(mctx, 32), decided_(mctx) {}

	/* Whether every positive element of the list is denied first. */
	bool denied_list(const dns_acl *acl, unsigned int depth) {
		size_t mark = added_.size();
		uint8_t flags = flags_;
		uint64_t state = state_;
		bool denied = true;
		for (unsigned int i = 0; i < acl->count && denied; i++) {
			const dns_aclelement *e = &acl->elements[i];
			if (e->negative)
				deny(e, depth);
			else
				denied = positive_denied(e, depth);
		}
		/* The list's own negated elements count only inside it. */
		while (added_.size() > mark) {
			const cover_entry &c = added_[added_.size() - 1];
			if (is_prefix(c)) prefixes_of(c)--;
			entries_.remove(c);
			added_.pop();
		}
		flags_ = flags;
		state_ = state;
		return denied;
	}

      private:
	/* The table takes its slot from the low bits: every bit of the hash
	 * mixed into them (addresses that differ only in their last bits would
	 * otherwise crowd together). */
	static uint32_t mixed(uint32_t h) {
		h ^= h >> 16;
		h *= 0x85EBCA6Bu;
		h ^= h >> 13;
		h *= 0xC2B2AE35u;
		return h ^ (h >> 16);
	}
	static cover_entry prefix_entry(unsigned int family, const unsigned char *address,
	                                unsigned int length) {
		cover_entry c{};
		c.kind = family == AF_INET ? COVER_INET : COVER_INET6;
		c.length = static_cast<uint8_t>(length);
		std::memset(c.address, 0, sizeof(c.address));
		unsigned int whole = length / 8;
		std::memcpy(c.address, address, whole);
		if (length % 8 != 0)
			c.address[whole] = static_cast<unsigned char>(address[whole] &
			                                              (0xffu << (8 - length % 8)));
		c.hash = oru_fnv32_bytes(oru_fnv32_step(ORU_FNV32_BASIS, c.kind), c.address, 16);
		c.hash = mixed(oru_fnv32_step(c.hash, c.length));
		return c;
	}
	static cover_entry key_entry(const char *key) {
		cover_entry c{};
		c.kind = COVER_KEY;
		c.length = 0;
		c.key = key;
		size_t n = std::strlen(key);
		if (n > 0 && key[n - 1] == '.') n--;
		uint32_t h = ORU_FNV32_BASIS;
		for (size_t i = 0; i < n; i++)
			h = oru_fnv32_step(h, oru_ascii_lower(static_cast<unsigned char>(key[i])));
		c.hash = mixed(h);
		return c;
	}
	static cover_entry list_entry(const dns_acl *list) {
		cover_entry c{};
		c.kind = COVER_LIST;
		c.length = 0;
		c.list = list;
		auto v = reinterpret_cast<uintptr_t>(list);
		c.hash = mixed(static_cast<uint32_t>(v >> 4) ^ static_cast<uint32_t>(v >> 36));
		return c;
	}
	static unsigned int family_bits(unsigned int family) {
		return family == AF_INET ? 32 : family == AF_INET6 ? 128 : 0;
	}

	/* The prefixes of one family and length in the cover, so that a
	 * lookup tries only the lengths that are there. */
	uint32_t &prefixes_of(const cover_entry &c) {
		return prefix_counts_[c.kind == COVER_INET ? 0 : 1][c.length];
	}
	static bool is_prefix(const cover_entry &c) {
		return c.kind == COVER_INET || c.kind == COVER_INET6;
	}
	bool add(const cover_entry &c) {
		if (!added_.push(c)) return false;
		if (!entries_.add(c)) {
			added_.pop();
			return false;
		}
		if (is_prefix(c)) prefixes_of(c)++;
		state_ = ++states_;
		return true;
	}
	/* Whether the cover holds the whole prefix: it or one around it. */
	bool covers_prefix(unsigned int family, const unsigned char *address, unsigned int length) {
		if ((flags_ & DENY_ALL) != 0) return true;
		const uint32_t *counts = prefix_counts_[family == AF_INET ? 0 : 1];
		for (unsigned int l = length + 1; l-- > 0;)
			if (counts[l] != 0 && entries_.contains(prefix_entry(family, address, l)))
				return true;
		return false;
	}
	bool covers_family(unsigned int family) {
		unsigned char zero[16] = {};
		return covers_prefix(family, zero, 0);
	}
	/* A prefix into the cover, and each prefix around it whose two halves
	 * are now both in. */
	void deny_prefix(unsigned int family, const unsigned char *address, unsigned int length) {
		if (covers_prefix(family, address, length)) return;
		cover_entry c = prefix_entry(family, address, length);
		if (!add(c)) return;
		while (c.length > 0) {
			cover_entry sibling = c;
			unsigned int bit = c.length - 1u;
			sibling.address[bit / 8] ^= static_cast<unsigned char>(0x80u >> (bit % 8));
			sibling = prefix_entry(family, sibling.address, c.length);
			if (!entries_.contains(sibling)) return;
			c = prefix_entry(family, c.address, bit);
			if (!add(c)) return;
		}
	}
	/* What the element applies to, into the cover (as far as it is sure). */
	void deny(const dns_aclelement *e, unsigned int depth) {
		switch (e->type) {
		case dns_aclelementtype_any:
			flags_ |= DENY_ALL;
			state_ = ++states_;
			return;
		case dns_aclelementtype_localhost:
			flags_ |= DENY_LOCALHOST;
			state_ = ++states_;
			return;
		case dns_aclelementtype_localnets:
			flags_ |= DENY_LOCALNETS;
			state_ = ++states_;
			return;
		case dns_aclelementtype_ipprefix: {
			unsigned int bits = family_bits(e->address.family);
			if (bits == 0) return;
			deny_prefix(e->address.family,
			            reinterpret_cast<const unsigned char *>(&e->address.type),
			            e->prefixlen < bits ? e->prefixlen : bits);
			return;
		}
		case dns_aclelementtype_keyname:
			if (e->keyname != nullptr && !entries_.contains(key_entry(e->keyname)))
				add(key_entry(e->keyname));
			return;
		case dns_aclelementtype_nestedacl:
			deny_allowed(e->nestedacl, depth + 1);
			return;
		}
	}
	/* What a nested list surely allows: its positive elements before its
	 * first negated one. */
	void deny_allowed(const dns_acl *acl, unsigned int depth) {
		if (acl == nullptr || depth >= NESTING_MAX) return;
		cover_entry c = list_entry(acl);
		if (entries_.contains(c) || !add(c)) return;
		for (unsigned int i = 0; i < acl->count; i++) {
			const dns_aclelement *e = &acl->elements[i];
			if (e->negative) return;
			deny(e, depth);
		}
	}
	bool positive_denied(const dns_aclelement *e, unsigned int depth) {
		if ((flags_ & DENY_ALL) != 0) return true;
		switch (e->type) {
		case dns_aclelementtype_any:
			return false;
		case dns_aclelementtype_ipprefix: {
			unsigned int bits = family_bits(e->address.family);
			if (bits == 0) return false;
			return covers_prefix(
			    e->address.family,
			    reinterpret_cast<const unsigned char *>(&e->address.type),
			    e->prefixlen < bits ? e->prefixlen : bits);
		}
		case dns_aclelementtype_keyname:
			return e->keyname != nullptr && entries_.contains(key_entry(e->keyname));
		case dns_aclelementtype_localhost:
			if ((flags_ & DENY_LOCALHOST) != 0) return true;
			[[fallthrough]];
		case dns_aclelementtype_localnets:
			/* The machine's own addresses and networks are of the two
			 * families. */
			return (flags_ & DENY_LOCALNETS) != 0 ||
			       (covers_family(AF_INET) && covers_family(AF_INET6));
		case dns_aclelementtype_nestedacl:
			return nested_denied(e->nestedacl, depth + 1);
		}
		return false;
	}
	/* A nested list under the cover as it is, decided once per state of the
	 * cover: a list reached along many paths is not walked again. */
	bool nested_denied(const dns_acl *acl, unsigned int depth) {
		if (acl == nullptr) return true; /* applies to nothing */
		/* Without the memory to remember what was decided, a list reached
		 * along many paths would be walked once per path: the answer is
		 * then "it may match", which is always sound. */
		if (depth >= NESTING_MAX || undecidable_) return false;
		cover_entry d{};
		d.kind = COVER_DECIDED;
		d.decided.list = acl;
		d.decided.state = state_;
		uint64_t h =
		    (reinterpret_cast<uintptr_t>(acl) >> 4) ^ (state_ * 0x9E3779B97F4A7C15ull);
		h *= 0xFF51AFD7ED558CCDull;
		d.hash = static_cast<uint32_t>(h >> 32);
		if (const cover_entry *found = decided_.lookup(d)) return found->length != 0;
		bool denied = denied_list(acl, depth);
		d.length = denied ? 1 : 0;
		if (!decided_.add(d)) {
			undecidable_ = true;
			return false;
		}
		return denied;
	}

	cover_table entries_;
	oru_mem_array<cover_entry> added_; /* in the order added, to take them out again */
	cover_table decided_;
	uint32_t prefix_counts_[2][129] = {};
	uint8_t flags_ = 0;
	uint64_t state_ = 0, states_ = 0;
	bool undecidable_ = false; /* out of memory for the decisions */
};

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
	/* Lists that start with an element that allows need no cover. */
	if (acl->count > 0 && !acl->elements[0].negative &&
	    acl->elements[0].type != dns_aclelementtype_nestedacl)
		return false;
	nothing_matches walk(acl->mctx);
	return walk.denied_list(acl, 0);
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
