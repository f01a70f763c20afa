// A key's secret and a trust anchor's key data never reach a message: not
// through the checks (bad secret, bad key data, and every other check that
// speaks about a key or trust anchor), not through the parser (a secret in a
// statement it skips, a misplaced or malformed secret clause, a secret glued
// to or quoted with its clause name, a key where keys are skipped), not
// through any output format of tolm9-checkconf or the source lines it
// shows, and neither through `-p -x`.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "capture.h"

namespace {

// Markers: each secret and key data below contains one of them, and no
// message of the system contains them by chance.
constexpr std::string_view kSecretMarker = "S3cr3tMarker";
constexpr std::string_view kKeyDataMarker = "K3yDataMarker";

std::string repeat(std::string_view s, size_t n) {
	std::string out;
	for (size_t i = 0; i < n; i++)
		out += s;
	return out;
}

// Valid base64 of 18 bytes; then texts that are not base64, and a secret
// that decodes to more than the 1024 bytes a key may hold.
const std::string kSecret = "S3cr3tMarkerS3cr3tMarker";
const std::string kBadSecret = "S3cr3tMarker!!bad";
const std::string kLongSecret = repeat("S3cr3tMarkerS3cr", 100);
// Key data: starts with the bytes 1 and 3 (a weak exponent for algorithm 5),
// then the marker; not base64; and more than the 4096 bytes of key data.
const std::string kKeyData = "AQOK3yDataMarkerK3yDataM";
const std::string kBadKeyData = "K3yDataMarker##";
const std::string kLongKeyData = repeat("AQOK3yDataMarker", 400);

struct Case {
	std::string name;
	std::string text;
	bool clean; // checks without errors, so -p prints it
};

std::vector<Case> cases() {
	return {
	    {"bad secret",
	     "key \"k1\" { algorithm hmac-sha256; secret \"" + kBadSecret + "\"; };\n", false},
	    {"secret too long",
	     "key \"k1\" { algorithm hmac-sha256; secret \"" + kLongSecret + "\"; };\n", false},
	    {"unknown algorithm",
	     "key \"k1\" { algorithm hmac-nope; secret \"" + kSecret + "\"; };\n", false},
	    {"digest bits",
	     "key \"k1\" { algorithm hmac-sha256-100; secret \"" + kSecret +
	         "\"; };\n"
	         "key \"k2\" { algorithm hmac-sha256-120; secret \"" +
	         kSecret +
	         "\"; };\n"
	         "key \"k3\" { algorithm hmac-sha256-; secret \"" +
	         kSecret + "\"; };\n",
	     false},
	    {"no algorithm", "key \"k1\" { secret \"" + kSecret + "\"; };\n", false},
	    {"duplicate key",
	     "key \"k1\" { algorithm hmac-md5; secret \"" + kSecret +
	         "\"; };\n"
	         "key \"k1\" { algorithm hmac-md5; secret \"" +
	         kSecret + "\"; };\n",
	     false},
	    {"key used where it is not defined",
	     "key \"k1\" { algorithm hmac-md5; secret \"" + kSecret +
	         "\"; };\n"
	         "server 192.0.2.1 { keys { \"k2\"; }; };\n"
	         "controls { inet 127.0.0.1 allow { key \"k1\"; } keys { \"k3\"; }; };\n"
	         "zone \"example.com\" { type master; file \"x.db\";\n"
	         "  update-policy { grant \"k1\" zonesub ANY; };\n"
	         "  allow-transfer { key \"k4\"; }; };\n",
	     false},
	    {"bad key data",
	     "trusted-keys { \"example.com.\" 257 3 8 \"" + kBadKeyData +
	         "\"; };\n"
	         "managed-keys { \"example.net.\" initial-key 257 3 8 \"" +
	         kBadKeyData + "\"; };\n",
	     false},
	    {"key data too long",
	     "trusted-keys { \"example.com.\" 257 3 8 \"" + kLongKeyData + "\"; };\n", false},
	    {"every trust anchor message",
	     "trusted-keys { \"bad..name.\" 65536 256 256 \"" + kKeyData +
	         "\";\n"
	         "  \"example.com.\" 257 3 5 \"" +
	         kKeyData +
	         "\"; };\n"
	         "managed-keys { \"example.net.\" bogus-init 257 3 1 \"" +
	         kKeyData + "\"; };\n",
	     false},
	    {"clean keys and anchors",
	     "key \"k1\" { algorithm hmac-sha256; secret \"" + kSecret +
	         "\"; };\n"
	         "server 192.0.2.1 { keys { \"k1\"; }; };\n"
	         "trusted-keys { \"example.com.\" 257 3 8 \"" +
	         kKeyData +
	         "\"; };\n"
	         "managed-keys { \"example.net.\" initial-key 257 3 8 \"" +
	         kKeyData + "\"; };\n",
	     true},
	};
}

// Secrets the parser does not take as a key's secret: the statement around
// them is malformed or misplaced and is skipped after its error, or the
// secret's value is not one. Pasted secrets often come with typographic
// quotes, bytes beyond ASCII that the lexer complains about.
const std::string kOpen = "\xe2\x80\x9c", kClose = "\xe2\x80\x9d";
const std::string kPasted = kOpen + kSecret + kClose;

std::vector<Case> skipped_cases() {
	return {
	    {"no ';' after the algorithm",
	     "key \"k1\" {\n\talgorithm hmac-sha256\n\tsecret " + kPasted + ";\n};\n", false},
	    {"a key inside options",
	     "options {\n\tkey \"k1\" { algorithm hmac-sha256; secret " + kPasted + "; };\n};\n",
	     false},
	    {"a secret inside a zone",
	     "zone \"example.com\" {\n\ttype master;\n\tfile \"x.db\";\n\tsecret " + kPasted +
	         ";\n};\n",
	     false},
	    {"a secret at the top level", "secret " + kPasted + ";\n", false},
	    {"a secret in two words",
	     "key \"k1\" { algorithm hmac-sha256; secret " + kOpen + kSecret + " " + kSecret +
	         kClose + "; };\n",
	     false},
	    {"a secret in braces",
	     "key \"k1\" { algorithm hmac-sha256; secret { " + kPasted + " }; };\n", false},
	    {"a secret that looks like an address",
	     "acl \"a\" { secret 10.0.0.1/" + kSecret + "; };\n", false},
	    {"a skipped statement with the rest of a secret",
	     "options {\n\tport 99999999999 secret " + kSecret + " !" + kPasted + ";\n};\n", false},
	    {"an unterminated secret", "key \"k1\" { algorithm hmac-sha256; secret \"" + kSecret,
	     false},
	    {"a mistyped secret clause",
	     "key \"k1\" {\n\talgorithm hmac-sha256;\n\tsecrte " + kPasted + ";\n};\n", false},
	    {"a secret clause with a colon",
	     "key \"k1\" { algorithm hmac-sha256; Secret: \"" + kSecret + "\"; };\n", false},
	    {"a mistyped secret clause in braces",
	     "key \"k1\" { algorithm hmac-sha256; scret { " + kSecret + "; " + kPasted +
	         "; }; };\n",
	     false},
	};
}

// A key's secret in the ways it gets written wrong: glued to its clause
// name, quoted with it, mistyped (one and two edits), holding the bytes that
// end a string and a statement, and with no clause name at all.
std::vector<std::string> secret_forms() {
	return {
	    "secret=" + kSecret,
	    "secret" + kSecret,
	    "secret:" + kSecret,
	    "secret-" + kSecret,
	    "secret," + kSecret,
	    "\"secret\" \"" + kSecret + "\"",
	    "\"secret\" " + kSecret + "\xc3\xa9",
	    "scret " + kSecret + "\xc3\xa9",
	    "sekrit \"" + kSecret + "\"",
	    "secret \"ab\\\";" + kSecret + "\"",
	    kSecret,
	    // a string whose quote was left out at the end of its line: the
	    // lines after it are read again
	    "scret \"" + kSecret + "\n" + kSecret + " \"x",
	};
}

// Each form in each place a key statement stands: the top level, a view,
// blocks and lists where the parser skips it, spelt as a quoted word, after
// a clause whose ';' is missing, and where the key's name should end its
// head.
std::vector<Case> form_cases() {
	std::vector<Case> out;
	for (const std::string &f : secret_forms()) {
		out.push_back({"at the top level: " + f,
		               "key \"k\" { algorithm hmac-sha256; " + f + "; };\n", false});
		out.push_back({"after a missing ';': " + f,
		               "key \"k\" {\n\talgorithm hmac-sha256\n\t" + f + ";\n};\n", false});
		out.push_back(
		    {"in a view: " + f,
		     "view \"v\" {\n\tkey \"k\" { algorithm hmac-sha256; " + f + "; };\n};\n",
		     false});
		out.push_back(
		    {"in options: " + f, "options {\n\tkey \"k\" { " + f + "; };\n};\n", false});
		out.push_back({"in a zone: " + f,
		               "zone \"example.com\" { type master; file \"x.db\"; key \"k\" { " +
		                   f + "; }; };\n",
		               false});
		out.push_back({"a quoted key: " + f, "\"key\" \"k\" { " + f + "; };\n", false});
		out.push_back({"in a dlz statement: " + f,
		               "dlz \"d\" { database \"x\"; key \"k\" { " + f + "; }; };\n",
		               false});
		out.push_back({"in an address-match list: " + f,
		               "acl \"a\" { key \"k\" { " + f + "; }; };\n", false});
		out.push_back({"before the braces: " + f,
		               "key \"k\" " + f + " { algorithm hmac-sha256; };\n", false});
	}
	return out;
}

void expect_no_marker(std::string_view where, std::string_view output) {
	EXPECT_EQ(output.find(kSecretMarker), std::string_view::npos)
	    << where << " shows a key secret:\n"
	    << output;
	EXPECT_EQ(output.find(kKeyDataMarker), std::string_view::npos)
	    << where << " shows trust anchor key data:\n"
	    << output;
}

TEST(Secrets, NoCheckMessageShowsASecretOrKeyData) {
	for (const Case &c : cases()) {
		SCOPED_TRACE(c.name);
		tolm9test::CheckOutcome out = tolm9test::check_config(c.text);
		ASSERT_TRUE(out.parsed) << out;
		EXPECT_EQ(out.result == RESULT_SUCCESS, c.clean) << out;
		if (!c.clean) {
			EXPECT_FALSE(out.messages.empty()) << out;
		}
		for (const tolm9test::Message &m : out.messages)
			expect_no_marker("a message", m.text);
	}
}

TEST(Secrets, NoParseMessageShowsASkippedOrMalformedSecret) {
	for (const Case &c : skipped_cases()) {
		SCOPED_TRACE(c.name);
		tolm9test::CheckOutcome out = tolm9test::parse_config(c.text);
		EXPECT_FALSE(out.parsed) << out;
		EXPECT_FALSE(out.messages.empty()) << out;
		for (const tolm9test::Message &m : out.messages)
			expect_no_marker("a message", m.text);
	}
}

TEST(Secrets, NoMessageShowsASecretInAKeyStatementHoweverSpelt) {
	for (const Case &c : form_cases()) {
		SCOPED_TRACE(c.name);
		tolm9test::CheckOutcome out = tolm9test::check_config(c.text);
		EXPECT_NE(out.result, RESULT_SUCCESS) << out;
		EXPECT_FALSE(out.messages.empty()) << out;
		for (const tolm9test::Message &m : out.messages)
			expect_no_marker("a message", m.text);
	}
}

// ---- the command ----------------------------------------------------------

// The built command, or empty. ctest names the build directory, and
// building these tests builds the command, so a missing command fails the
// tests instead of skipping what they check.
std::string checkconf_path() {
	const char *dir = std::getenv("TOLM9_BUILD_DIR");
	if (dir == nullptr) return {};
	std::string path = std::string(dir) + "/tools/tolm9-checkconf/tolm9-checkconf";
	return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

std::string checkconf_missing() {
	const char *dir = std::getenv("TOLM9_BUILD_DIR");
	if (dir == nullptr) return "TOLM9_BUILD_DIR is not set (ctest sets it)";
	return std::string("no tolm9-checkconf under ") + dir + "/tools/tolm9-checkconf/";
}

struct ToolRun {
	int status = -1;
	std::string output; // standard output and standard error
};

// Runs the command with 'args' on 'file', both streams captured.
ToolRun run_tool(const std::string &tool, const std::vector<std::string> &args,
                 const std::string &file) {
	std::string command = "'" + tool + "'";
	for (const std::string &a : args)
		command += " " + a;
	command += " '" + file + "' 2>&1";
	ToolRun run;
	FILE *p = popen(command.c_str(), "r");
	if (p == nullptr) return run;
	char buf[4096];
	size_t n;
	while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
		run.output.append(buf, n);
	int status = pclose(p);
	run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return run;
}

class TempFile {
      public:
	explicit TempFile(const std::string &text) {
		char templ[] = "/tmp/tolm9-secrets-XXXXXX";
		int fd = mkstemp(templ);
		if (fd < 0) {
			ADD_FAILURE() << "mkstemp failed";
			return;
		}
		path_ = templ;
		if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
			ADD_FAILURE() << "short write to " << path_;
		close(fd);
	}
	~TempFile() {
		if (!path_.empty()) unlink(path_.c_str());
	}
	TempFile(const TempFile &) = delete;
	TempFile &operator=(const TempFile &) = delete;
	const std::string &path() const { return path_; }

      private:
	std::string path_;
};

// A file included inside a key's braces is read as the rest of its body.
TEST(Secrets, AFileIncludedInAKeyShowsNoSecret) {
	TempFile included("algorithm hmac-sha256;\nsecret=" + kSecret + ";\n\"secret\" \"" +
	                  kSecret + "\";\n");
	tolm9test::CheckOutcome out =
	    tolm9test::parse_config("key \"k\" { include \"" + included.path() + "\"; };\n");
	EXPECT_FALSE(out.parsed) << out;
	ASSERT_EQ(out.messages.size(), 2u) << out;
	EXPECT_EQ(out.messages[0].text,
	          "unexpected word in a key statement (its text is not shown)");
	EXPECT_EQ(out.messages[0].line, 2u);
	EXPECT_EQ(out.messages[1].text, "expected an option name near '****'");
	EXPECT_EQ(out.messages[1].line, 3u);
}

// Every output format.
const std::vector<std::vector<std::string>> kFormats = {
    {"--format=text", "--color=never"}, {"--format=json"}, {"--format=sarif"}, {"--format=github"},
    {"--format=codeclimate"},
};
// Text as on a terminal: each message followed by its source line.
const std::vector<std::vector<std::string>> kSourceLines = {
    {"--format=text", "--color=always"},
};

void expect_no_marker_in_formats(const std::vector<std::vector<std::string>> &formats) {
	const std::string tool = checkconf_path();
	ASSERT_FALSE(tool.empty()) << checkconf_missing();
	std::vector<Case> all = cases();
	for (Case &c : skipped_cases())
		all.push_back(std::move(c));
	for (Case &c : form_cases())
		all.push_back(std::move(c));
	for (const Case &c : all) {
		SCOPED_TRACE(c.name);
		TempFile file(c.text);
		for (const auto &format : formats) {
			ToolRun run = run_tool(tool, format, file.path());
			std::string where = "tolm9-checkconf " + format[0];
			if (format.size() > 1) where += " " + format[1];
			EXPECT_EQ(run.status, c.clean ? 0 : 1) << where << "\n" << run.output;
			expect_no_marker(where, run.output);
		}
	}
}

TEST(Secrets, NoOutputFormatOfTheCommandShowsASecretOrKeyData) {
	expect_no_marker_in_formats(kFormats);
}

// The source line shown under a message on a terminal hides the secret of
// the key and the data of the trust anchor it is about.
TEST(Secrets, NoSourceLineShowsASecretOrKeyData) {
	expect_no_marker_in_formats(kSourceLines);
}

TEST(Secrets, PrintWithHiddenKeysShowsNoSecretOrKeyData) {
	const std::string tool = checkconf_path();
	ASSERT_FALSE(tool.empty()) << checkconf_missing();
	for (const Case &c : cases()) {
		if (!c.clean) continue;
		SCOPED_TRACE(c.name);
		TempFile file(c.text);
		// Without -x the secret and key data are printed: the markers are
		// really there to find.
		ToolRun plain = run_tool(tool, {"-p"}, file.path());
		EXPECT_EQ(plain.status, 0) << plain.output;
		EXPECT_NE(plain.output.find(kSecretMarker), std::string::npos) << plain.output;
		EXPECT_NE(plain.output.find(kKeyDataMarker), std::string::npos) << plain.output;

		ToolRun hidden = run_tool(tool, {"-p", "-x"}, file.path());
		EXPECT_EQ(hidden.status, 0) << hidden.output;
		expect_no_marker("-p -x", hidden.output);
		EXPECT_NE(hidden.output.find("\"****\""), std::string::npos) << hidden.output;
	}
}

} // namespace
