// Positions in a list found by their hashes, for lists that are searched for
// an entry equal to a new one: the table holds a 32-bit hash and a position
// per entry (8 bytes), and the entries themselves are compared in place, so
// that finding one costs the same however long the list has grown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace checkconf {

class hash_positions {
      public:
	// The position of an entry that 'same' (given a position) says is equal
	// to the one whose hash is 'hash'; when there is none, 'next' is
	// recorded under 'hash' and returned.
	template <class Same> size_t find_or_add(size_t hash, size_t next, Same same) {
		if ((used_ + 1) * 2 > slots_.size()) grow();
		auto h = static_cast<uint32_t>(hash ^ (hash >> 32));
		size_t mask = slots_.size() - 1;
		for (size_t i = h & mask;; i = (i + 1) & mask) {
			slot &s = slots_[i];
			if (s.position == 0) {
				s = slot{h, static_cast<uint32_t>(next + 1)};
				++used_;
				return next;
			}
			if (s.hash == h && same(size_t{s.position - 1})) return s.position - 1;
		}
	}

      private:
	struct slot {
		uint32_t hash = 0;
		uint32_t position = 0; // one more than the position; 0: empty
	};
	std::vector<slot> slots_;
	size_t used_ = 0;

	void grow() {
		std::vector<slot> old;
		old.swap(slots_);
		slots_.resize(old.empty() ? 64 : old.size() * 2);
		size_t mask = slots_.size() - 1;
		for (const slot &s : old) {
			if (s.position == 0) continue;
			size_t i = s.hash & mask;
			while (slots_[i].position != 0)
				i = (i + 1) & mask;
			slots_[i] = s;
		}
	}
};

// Mixes one more value into a hash.
inline size_t hash_mix(size_t hash, size_t value) {
	return (hash ^ value) * 0x9E3779B97F4A7C15ull + (hash >> 29);
}

} // namespace checkconf
