// Test support: the shared zone-file helper.
#include "zone_capture.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <tolm9/zone.h>

namespace tolm9test {

// Prints the result by number and name, then one message a line through the operator for Message,
// so a failed comparison shows the whole outcome.
std::ostream &operator<<(std::ostream &os, const ZoneOutcome &o) {
	os << "{result=" << o.result << " (" << oru_result_totext(o.result) << ")";
	for (const Message &m : o.messages)
		os << "\n  " << m;
	return os << "}";
}

namespace {

// The closure for read_file. It only points at the caller's table and list, so both must outlive
// the check.
struct Reader {
	const ZoneFiles *files;
	std::vector<std::string> *asked;
};

int read_file(void *closure, const char *path, const char **textp, size_t *lengthp) {
	auto *reader = static_cast<Reader *>(closure);
	// Recorded before the lookup, so a name that is missing or refused is listed too.
	reader->asked->push_back(path);
	auto found = reader->files->find(path);
	if (found == reader->files->end()) return ENOENT;
	// The whole text must equal the marker. On either error the out parameters stay unset.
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
	// The address of out.included went into the reader, so the names asked for are already in
	// 'out' when the call returns.
	out.result = tolm9_check_zonefile(text.data(), text.size(), kZoneFile, origin, rdclass,
	                                  read_file, &reader, cap.log(), cap.mem());
	out.messages = cap.messages;
	out.columns = cap.columns;
	return out;
}

namespace {

bool read_text(const std::string &path, std::string *text) {
	std::ifstream in(path, std::ios::binary);
	if (!in) return false;
	std::ostringstream all;
	all << in.rdbuf();
	*text = all.str();
	return true;
}

struct DirReader {
	std::string dir;
	std::map<std::string, std::string> texts; // kept until the check returns
};

// An included file's text must outlive this call, so it is moved into the map and the pointer is
// taken from there. Adding other paths to a std::map does not move the strings it already holds.
int read_from_dir(void *closure, const char *path, const char **textp, size_t *lengthp) {
	auto *reader = static_cast<DirReader *>(closure);
	std::string text;
	// Any failure to open the file is given as ENOENT, which is the reason the include-missing row
	// expects.
	if (!read_text(reader->dir + "/" + path, &text)) return ENOENT;
	const std::string &kept = reader->texts[path] = std::move(text);
	*textp = kept.data();
	*lengthp = kept.size();
	return 0;
}

} // namespace

ZoneOutcome check_zone_file(const std::string &dir, const std::string &name, const char *origin) {
	DirReader reader{std::string(TOLM9_TEST_DATA) + "/" + dir, {}};
	std::string text;
	ZoneOutcome out;
	if (!read_text(reader.dir + "/" + name, &text)) {
		// ADD_FAILURE marks the test failed but does not leave the function, so an outcome with
		// RESULT_FAILURE is still returned and the caller's loop goes on to its next row.
		ADD_FAILURE() << "cannot read " << reader.dir << "/" << name;
		out.result = RESULT_FAILURE;
		return out;
	}
	Capture cap;
	out.result = tolm9_check_zonefile(text.data(), text.size(), name.c_str(), origin, "IN",
	                                  read_from_dir, &reader, cap.log(), cap.mem());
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
