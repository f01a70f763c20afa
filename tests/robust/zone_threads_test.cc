// tolm9-checkconf -z on many zone files, on one thread and on several: the
// same output and status for every number of threads, and, under
// ThreadSanitizer (`make tsan-test`, which builds the command with it), no
// data race in the worker pool or in the zone checks it runs. The command
// inherits TSAN_OPTIONS, so a race ends it with a report and another status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string command_path() {
	const char *dir = std::getenv("TOLM9_BUILD_DIR");
	if (dir == nullptr) return {};
	std::string path = std::string(dir) + "/tools/tolm9-checkconf/tolm9-checkconf";
	return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

struct CommandRun {
	int status = -1;
	std::string output; // standard output, then standard error
};

CommandRun run_command(const std::string &command, const std::string &dir,
                       const std::string &args) {
	std::string out = dir + "/out", err = dir + "/err";
	std::string line =
	    "cd '" + dir + "' && '" + command + "' " + args + " >'" + out + "' 2>'" + err + "'";
	CommandRun run;
	int status = std::system(line.c_str());
	run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	for (const std::string &file : {out, err}) {
		std::ifstream in(file, std::ios::binary);
		run.output.append(std::istreambuf_iterator<char>(in), {});
		run.output += '\0';
	}
	return run;
}

// A configuration of 'zones' master zones and slave zones, each zone file
// with a mistake at a line of its own, some including a file of their own.
void write_zones(const std::string &dir, int zones) {
	std::filesystem::create_directories(dir + "/z");
	std::ofstream conf(dir + "/many.conf");
	conf << "options { directory \"z\"; };\n";
	for (int i = 0; i < zones; ++i) {
		const char *type = i % 5 == 4 ? "slave; masters { 192.0.2.1; }" : "master";
		conf << "zone \"z" << i << ".example\" { type " << type << "; file \"z" << i
		     << ".zone\"; };\n";
		std::ofstream zone(dir + "/z/z" + std::to_string(i) + ".zone");
		zone << "$TTL 60\n@ IN SOA ns1 host 1 1 1 1 1\n@ IN NS ns1\nns1 IN A 192.0.2.1\n";
		for (int k = 0; k < i * 3; ++k)
			zone << "h" << k << " IN A 192.0.2." << k % 250 << "\n";
		zone << "bad IN A 192.0.2.300\n";
		if (i % 3 == 0) {
			zone << "$INCLUDE z" << i << ".inc\n";
			std::ofstream inc(dir + "/z/z" + std::to_string(i) + ".inc");
			inc << "mail IN AAAA 2001:db8::25::1\n";
		}
	}
	// A zone whose file is missing.
	conf << "zone \"gone.example\" { type master; file \"gone.zone\"; };\n";
}

TEST(ZoneThreads, EveryNumberOfThreadsGivesTheSameOutput) {
	std::string command = command_path();
	ASSERT_FALSE(command.empty()) << "no tolm9-checkconf in TOLM9_BUILD_DIR";
	char templ[] = "/tmp/tolm9-zone-threads-XXXXXX";
	ASSERT_NE(mkdtemp(templ), nullptr);
	std::string dir = templ;
	write_zones(dir, 80);
	for (const char *format : {"text", "json"}) {
		SCOPED_TRACE(format);
		std::string args = std::string("-z --format=") + format + " many.conf";
		CommandRun one = run_command(command, dir, "-j 1 " + args);
		EXPECT_EQ(one.status, 1) << one.output;
		for (const char *jobs : {"-j 2", "-j 8", "-j 64", ""}) {
			SCOPED_TRACE(jobs);
			for (int round = 0; round < 3; ++round) {
				CommandRun many =
				    run_command(command, dir, std::string(jobs) + " " + args);
				EXPECT_EQ(many.status, one.status);
				EXPECT_EQ(many.output, one.output);
			}
		}
	}
	std::filesystem::remove_all(dir);
}

} // namespace
