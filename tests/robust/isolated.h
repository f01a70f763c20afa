// Runs one parse-and-check in a child process, so that a hostile input that
// crashes, hangs or eats memory fails its test instead of the whole test
// program, and so the child's peak memory can be measured on its own.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <oru/log.h>
#include <oru/mem.h>
#include <oru/result.h>
#include <orucfg/cfg.h>

#include <tolm9/check.h>

#include "capture.h"

namespace tolm9robust {

// What the child did.
struct Isolated {
	bool finished = false;    // exited normally with a report
	bool timed_out = false;   // killed at the deadline
	std::string how_it_ended; // "exit N", "signal N", "timeout"
	bool parsed = false;
	oru_result parse = RESULT_SUCCESS;
	oru_result check = RESULT_SUCCESS;
	std::vector<tolm9test::Message> messages; // texts cut at kMaxText
	size_t longest_text = 0;                  // length of the longest message before the cut
	size_t outstanding = 0;                   // blocks left after the tree was released
	long peak_rss_kb = 0;                     // of the child
	double seconds = 0;
};

inline constexpr size_t kMaxText = 512;

// The work done in the child: parse (with the given contexts) and return
// the tree, or null.
using ParseFn = std::function<oru_result(oru_log *, oru_mem *, cfg_obj **)>;

namespace detail {

// The child's report: fixed fields, then the messages, each as
// line, level, text length, file length, text, file.
struct ReportHead {
	uint32_t parsed, parse, check, count;
	uint64_t longest, outstanding;
};

inline void put(std::string &out, const void *p, size_t n) {
	out.append(static_cast<const char *>(p), n);
}

struct ChildLog {
	std::vector<tolm9test::Message> messages;
	size_t longest = 0;
	static void sink(void *arg, const oru_logrecord *r) {
		auto *self = static_cast<ChildLog *>(arg);
		std::string text = r->text != nullptr ? r->text : "";
		if (text.size() > self->longest) self->longest = text.size();
		if (text.size() > kMaxText) text.resize(kMaxText);
		if (self->messages.size() < 64)
			self->messages.push_back(tolm9test::Message{
			    r->file != nullptr ? r->file : "", r->line, r->level, text});
	}
};

[[noreturn]] inline void child(const ParseFn &parse, int fd) {
	ChildLog log;
	oru_mem *logmem = nullptr, *mem = nullptr;
	oru_log *lctx = nullptr;
	if (oru_mem_create(&logmem) != RESULT_SUCCESS || oru_mem_create(&mem) != RESULT_SUCCESS ||
	    oru_log_create(logmem, &lctx) != RESULT_SUCCESS)
		_exit(3);
	oru_log_setsink(lctx, ChildLog::sink, &log);
	cfg_obj *tree = nullptr;
	ReportHead head{};
	head.parse = parse(lctx, mem, &tree);
	head.parsed = tree != nullptr;
	if (tree != nullptr) {
		head.check = tolm9_check_morvaconf(tree, lctx, mem);
		cfg_obj_destroy(&tree);
	}
	head.outstanding = oru_mem_outstanding(mem);
	head.count = static_cast<uint32_t>(log.messages.size());
	head.longest = log.longest;
	std::string out;
	put(out, &head, sizeof head);
	for (const tolm9test::Message &m : log.messages) {
		uint32_t fields[4] = {m.line, static_cast<uint32_t>(m.level),
		                      static_cast<uint32_t>(m.text.size()),
		                      static_cast<uint32_t>(m.file.size())};
		put(out, fields, sizeof fields);
		out += m.text;
		out += m.file;
	}
	const char *p = out.data();
	size_t left = out.size();
	while (left > 0) {
		ssize_t n = write(fd, p, left);
		if (n <= 0) _exit(4);
		p += n;
		left -= static_cast<size_t>(n);
	}
	_exit(0); // no destructors, no leak report of the child: the parent judges
}

inline bool decode(const std::string &in, Isolated &out) {
	ReportHead head;
	if (in.size() < sizeof head) return false;
	std::memcpy(&head, in.data(), sizeof head);
	out.parsed = head.parsed != 0;
	out.parse = head.parse;
	out.check = head.check;
	out.longest_text = head.longest;
	out.outstanding = head.outstanding;
	size_t pos = sizeof head;
	for (uint32_t i = 0; i < head.count; i++) {
		uint32_t fields[4];
		if (in.size() - pos < sizeof fields) return false;
		std::memcpy(fields, in.data() + pos, sizeof fields);
		pos += sizeof fields;
		if (in.size() - pos < size_t{fields[2]} + fields[3]) return false;
		tolm9test::Message m;
		m.line = fields[0];
		m.level = static_cast<int>(fields[1]);
		m.text.assign(in, pos, fields[2]);
		pos += fields[2];
		m.file.assign(in, pos, fields[3]);
		pos += fields[3];
		out.messages.push_back(std::move(m));
	}
	return pos == in.size();
}

} // namespace detail

// Parses with 'parse' in a child and, when that succeeds, checks the tree.
// The child is killed after 'deadline_seconds'; without a sanitizer its
// address space is limited to 'memory_limit_mb'.
inline Isolated run_isolated(const ParseFn &parse, double deadline_seconds,
                             size_t memory_limit_mb = 0) {
	Isolated result;
	int fds[2];
	if (pipe(fds) != 0) {
		result.how_it_ended = "no pipe";
		return result;
	}
	auto start = std::chrono::steady_clock::now();
	pid_t pid = fork();
	if (pid == 0) {
		close(fds[0]);
		if (memory_limit_mb != 0) {
			rlimit limit{memory_limit_mb << 20, memory_limit_mb << 20};
			setrlimit(RLIMIT_AS, &limit);
		}
		detail::child(parse, fds[1]);
	}
	close(fds[1]);
	if (pid < 0) {
		close(fds[0]);
		result.how_it_ended = "no fork";
		return result;
	}
	std::string report;
	auto deadline = start + std::chrono::duration<double>(deadline_seconds);
	for (;;) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
		    deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0) {
			result.timed_out = true;
			kill(pid, SIGKILL);
			break;
		}
		pollfd pfd{fds[0], POLLIN, 0};
		int ready = poll(&pfd, 1, static_cast<int>(left.count()));
		if (ready < 0) continue;
		if (ready == 0) continue; // the deadline test above ends the wait
		char buf[65536];
		ssize_t n = read(fds[0], buf, sizeof buf);
		if (n <= 0) break; // the child closed the pipe: it ended
		report.append(buf, static_cast<size_t>(n));
	}
	close(fds[0]);
	int status = 0;
	rusage usage{};
	wait4(pid, &status, 0, &usage);
	result.seconds =
	    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	result.peak_rss_kb = usage.ru_maxrss;
	if (result.timed_out)
		result.how_it_ended = "timeout after " + std::to_string(deadline_seconds) + " s";
	else if (WIFSIGNALED(status))
		result.how_it_ended = "signal " + std::to_string(WTERMSIG(status));
	else
		result.how_it_ended = "exit " + std::to_string(WEXITSTATUS(status));
	result.finished = !result.timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
	                  detail::decode(report, result);
	return result;
}

// True under AddressSanitizer, ThreadSanitizer or another sanitizer that
// makes large inputs slow.
inline bool under_sanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
	return true;
#else
	return false;
#endif
#else
	return false;
#endif
}

// True under ThreadSanitizer, whose job is the concurrency tests: the
// largest inputs there take minutes and gigabytes of shadow memory.
inline bool under_thread_sanitizer() {
#if defined(__SANITIZE_THREAD__)
	return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
	return true;
#else
	return false;
#endif
#else
	return false;
#endif
}

} // namespace tolm9robust
