// The texts of a report's messages (checkconf.h): copied into large blocks
// that are freed together, file names and codes once each.
#include <cstring>
#include <unordered_set>

#include "checkconf.h"

namespace checkconf {

struct message_texts::store {
	// Texts are copied into blocks of this size; a longer one gets a block
	// of its own.
	static constexpr size_t BLOCK_BYTES = 64 * 1024;
	std::vector<std::unique_ptr<char[]>> blocks;
	char *next = nullptr;
	size_t left = 0;
	std::unordered_set<std::string_view> names;
	std::string_view last_name;
};

message_texts::store &message_texts::get() {
	if (!store_) store_ = std::make_shared<store>();
	return *store_;
}

std::string_view message_texts::copy(std::string_view text) {
	if (text.empty()) return {};
	store &s = get();
	if (text.size() > s.left) {
		if (text.size() > store::BLOCK_BYTES / 4) {
			s.blocks.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
			std::memcpy(s.blocks.back().get(), text.data(), text.size());
			return {s.blocks.back().get(), text.size()};
		}
		s.blocks.push_back(std::make_unique_for_overwrite<char[]>(store::BLOCK_BYTES));
		s.next = s.blocks.back().get();
		s.left = store::BLOCK_BYTES;
	}
	char *at = s.next;
	std::memcpy(at, text.data(), text.size());
	s.next += text.size();
	s.left -= text.size();
	return {at, text.size()};
}

std::string_view message_texts::intern(std::string_view name) {
	if (name.empty()) return {};
	store &s = get();
	// Messages come in runs from the same file with the same code.
	if (name == s.last_name) return s.last_name;
	auto found = s.names.find(name);
	if (found == s.names.end()) found = s.names.insert(copy(name)).first;
	s.last_name = *found;
	return s.last_name;
}

} // namespace checkconf
