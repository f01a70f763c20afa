// Test support for zone files: the one helper that checks a zone file's
// text, with the texts of its $INCLUDE files from a table, and gives the
// result and every message, so zone tests read as a zone file and what it
// gives.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <oru/result.h>

#include "capture.h"

namespace tolm9test {

// The zone file of the helper is "test.db", for the zone "example.com".
inline constexpr const char *kZoneFile = "test.db";
inline Message ZE(unsigned line, std::string text) {
	return Message{kZoneFile, line, LEVEL_ERROR, std::move(text)};
}
inline Message ZW(unsigned line, std::string text) {
	return Message{kZoneFile, line, LEVEL_WARNING, std::move(text)};
}

// The files a $INCLUDE may name, by the name as written. A name that is not
// there cannot be read (ENOENT); one whose text is "<EACCES>" is refused
// (EACCES).
using ZoneFiles = std::map<std::string, std::string>;

struct ZoneOutcome {
	oru_result result = RESULT_SUCCESS;
	std::vector<Message> messages;
	std::vector<unsigned> columns;
	std::vector<std::string> included; // names the reader was asked for, in order
};
std::ostream &operator<<(std::ostream &os, const ZoneOutcome &o);

// Checks 'text' as kZoneFile for 'origin' with the capture's contexts
// (a leak or a message without a listed code fails the test).
ZoneOutcome check_zone(const std::string &text, const ZoneFiles &files = {},
                       const char *origin = "example.com", const char *rdclass = "IN");

// Checks the zone file 'name' of the directory 'dir' (under the test data)
// for 'origin', its $INCLUDE files read from the same directory; messages
// name the zone file 'name' and an included file as its $INCLUDE line does.
ZoneOutcome check_zone_file(const std::string &dir, const std::string &name,
                            const char *origin = "example.com");

// One row of a zone table: the text, the files it includes, exactly the
// messages and the result.
struct ZoneCase {
	std::string name;
	std::string text;
	std::vector<Message> messages;
	oru_result result = RESULT_SUCCESS;
	ZoneFiles files = {};
};

// Each row gives exactly its messages and its result.
void expect_zone_cases(const std::vector<ZoneCase> &cases);

} // namespace tolm9test
