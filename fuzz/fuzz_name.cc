// Fuzz target: domain names. The first byte chooses the options, the rest is
// the text. A name that parses prints to a text that parses again, relative
// to the root, to an equal name, which prints the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <dns/name.h>
#include <oru/buffer.h>

#include "fuzz_support.h"

namespace {

struct ParsedName {
	unsigned char storage[DNS_NAME_MAXWIRE];
	unsigned char offsets[128];
	oru_buffer buffer;
	dns_name name;
	oru_result result;

	// Parses relative to the root, so a text without a final dot still gives an absolute name. The
	// casts to unsigned int lose nothing: the target caps its input at 4096 bytes.
	ParsedName(const char *text, size_t length, unsigned int options) {
		std::memset(storage, 0xa5, sizeof(storage));
		oru__buffer_init(&buffer, storage, sizeof(storage));
		dns_name_init(&name, offsets);
		dns_name_setbuffer(&name, &buffer);
		oru_buffer source;
		oru__buffer_init(&source, text, static_cast<unsigned int>(length));
		oru__buffer_add(&source, static_cast<unsigned int>(length));
		result = dns_name_fromtext(&name, &source, dns_rootname, options, nullptr);
	}
	// name and buffer point into this object's own storage and offsets, so a copy would still
	// refer to the original's arrays.
	ParsedName(const ParsedName &) = delete;
	ParsedName &operator=(const ParsedName &) = delete;

	std::string format() const {
		char buf[DNS_NAME_FORMATSIZE];
		// With no zero byte in the buffer beforehand, a NUL found below must have been written by
		// dns_name_format; the std::string built on return needs one to stop at.
		std::memset(buf, 'X', sizeof(buf));
		dns_name_format(&name, buf, sizeof(buf));
		if (std::memchr(buf, '\0', sizeof(buf)) == nullptr)
			tolm9fuzz::fail("a formatted name is not NUL-terminated");
		return buf;
	}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 1 || size > 4096) return 0;
	// Only the lowest bit counts: 0x03 turns lower-casing on, 0x02 leaves it off.
	unsigned int options = (data[0] & 1) != 0 ? DNS_NAME_DOWNCASE : 0;
	const char *text = reinterpret_cast<const char *>(data + 1);
	ParsedName first(text, size - 1, options);
	if (first.result != RESULT_SUCCESS) return 0;
	if (first.name.length == 0 || first.name.length > DNS_NAME_MAXWIRE)
		tolm9fuzz::fail("a parsed name has an impossible length");
	if (!dns_name_isabsolute(&first.name)) tolm9fuzz::fail("a name under the root is relative");

	std::string printed = first.format();
	// Parsed with no options even when the first was lower-cased, so the printed text alone must
	// carry the name's case into the second print.
	ParsedName second(printed.data(), printed.size(), 0);
	if (second.result != RESULT_SUCCESS)
		tolm9fuzz::fail("a formatted name does not parse", printed);
	if (!dns_name_equal(&first.name, &second.name))
		tolm9fuzz::fail("a formatted name parses to another name", printed);
	if (second.format() != printed) tolm9fuzz::fail("a name formats two ways", printed);
	if (!dns_name_issubdomain(&first.name, dns_rootname))
		tolm9fuzz::fail("a name is not below the root");
	return 0;
}
