// Test support: the shared zone-file helper.
#include "zone_capture.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <tolm9/zone.h>

namespace tolm9test {

std::ostream &operator<<(std::ostream &os, const ZoneOutcome &o) {
	os << "{result=" << o.result << " (" << oru_result_totext(o.result) << ")";
	for (const Message &m : o.messages)
		os << "\n  " << m;
	return os << "}";
}

namespace {

struct Reader {
	const ZoneFiles *files;
	std::vector<std::string> *asked;
};

int read_file(void *closure, const char *path, const char **textp, size_t *lengthp) {
	auto *reader = static_cast<Reader *>(closure);
	reader->asked->push_back(path);
	auto found = reader->files->find(path);
	if (found == reader->files->end()) return ENOENT;
	if (found->second == "<EACCES>") return EACCES;
	*textp = found->second.data();
	*lengthp = found->second.size();
	return 0;
}

} // namespace

ZoneOutcome check_zone(const std::string &text, const ZoneFiles &files, const char *origin,
                       const char *rdclass) {
	Capture cap;
	ZoneOutcome out;
	Reader reader{&files, &out.included};
	out.result = tolm9_check_zonefile(text.data(), text.size(), kZoneFile, origin, rdclass,
	                                  read_file, &reader, cap.log(), cap.mem());
	out.messages = cap.messages;
	out.columns = cap.columns;
	return out;
}

void expect_zone_cases(const std::vector<ZoneCase> &cases) {
	for (const ZoneCase &c : cases) {
		SCOPED_TRACE(c.name);
		ZoneOutcome out = check_zone(c.text, c.files);
		EXPECT_EQ(out.messages, c.messages) << out;
		EXPECT_EQ(out.result, c.result) << out;
	}
}

} // namespace tolm9test
