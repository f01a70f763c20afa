// Fuzz target: tolm9_check_zonefile on the input as a zone file. Its
// $INCLUDE files: "self.db" is the input again (a cycle), "hosts.db" a
// short fixed text, any other name cannot be read. The origin is one of a
// few, chosen from the input. Every run must end with its blocks released;
// the result is success exactly when no error was given (or memory ran
// out); every message of the zone file is at a line of it. Then the check
// runs again with one allocation made to fail, and must say so.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <oru/mem_internal.h>
#include <tolm9/zone.h>

#include "fuzz_support.h"

namespace {

constexpr std::string_view kHosts = "ns1 A 192.0.2.1\nwww CNAME ns1\n";

struct Input {
	std::string_view text;
};

int read_file(void *closure, const char *path, const char **textp, size_t *lengthp) {
	auto *input = static_cast<Input *>(closure);
	std::string_view name = path;
	std::string_view text;
	if (name == "self.db")
		text = input->text;
	else if (name == "hosts.db")
		text = kHosts;
	else
		return ENOENT;
	*textp = text.data();
	*lengthp = text.size();
	return 0;
}

const char *const kOrigins[] = {"example.com", ".", "Sub.Example.COM.", "0.0.10.in-addr.arpa"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 16) return 0;
	Input input{std::string_view(reinterpret_cast<const char *>(data), size)};
	const uint64_t h = tolm9fuzz::input_hash(input.text);
	const char *origin = kOrigins[h % (sizeof(kOrigins) / sizeof(kOrigins[0]))];
	size_t lines = 1;
	for (char c : input.text)
		lines += c == '\n';

	size_t allocations = 0;
	{
		tolm9fuzz::Context ctx;
		oru_result r =
		    tolm9_check_zonefile(input.text.data(), input.text.size(), "fuzz.db", origin,
		                         nullptr, read_file, &input, ctx.log(), ctx.mem());
		allocations = oru_mem_allocations(ctx.mem());
		bool errors = false;
		for (const tolm9fuzz::Message &m : ctx.messages) {
			errors |= m.level <= LEVEL_ERROR;
			if ((m.file == "fuzz.db" || m.file == "self.db") && m.line > lines)
				tolm9fuzz::fail("a message past the last line", m.text);
		}
		if (r == RESULT_NOMEMORY)
			tolm9fuzz::fail("out of memory without a failing allocation");
		if ((r == RESULT_SUCCESS) == errors)
			tolm9fuzz::fail(errors ? "success with an error"
			                       : "failure without an error");
	}
	if (allocations == 0) return 0;
	tolm9fuzz::Context failing;
	oru_mem_failafter(failing.mem(), 1 + (h >> 8) % allocations, ((h >> 40) & 1) != 0 ? 1 : 0);
	oru_result r =
	    tolm9_check_zonefile(input.text.data(), input.text.size(), "fuzz.db", origin, nullptr,
	                         read_file, &input, failing.log(), failing.mem());
	if (r != RESULT_NOMEMORY) tolm9fuzz::fail("a failed allocation was hidden");
	return 0;
}
