// Framing of the language server's messages (a header with Content-Length,
// a blank line, the JSON body).
#include "lsp_rpc.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include <oru/ascii.h>

#include "../checkconf.h"

namespace checkconf::lsp {
namespace {

// No editor sends a document this large; refusing it keeps memory bounded.
constexpr size_t BODY_MAX = size_t{256} << 20;
// A header block is a few dozen bytes; more without its end is no header.
constexpr size_t HEADER_MAX = 8192;

std::string_view trim(std::string_view s) {
	while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
		s.remove_prefix(1);
	while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
		s.remove_suffix(1);
	return s;
}

} // namespace

// Takes at most one frame from the buffer, so the caller repeats it until READ_NOTHING and then
// calls fill(). The leftovers of a refused body go first, then the search for a new header, and
// only then is a header parsed. 'body' is written only for READ_MESSAGE.
message_reader::read_result message_reader::next(std::string &body) {
	if (skip_ > 0) {
		size_t n = std::min(skip_, buffer_.size());
		buffer_.erase(0, n);
		skip_ -= n;
		if (skip_ > 0) return READ_NOTHING;
	}
	if (resync_) {
		// After a header without a length, whatever body followed it is
		// dropped up to the next header.
		static constexpr std::string_view HEADER_NAME = "Content-Length";
		size_t again = buffer_.find(HEADER_NAME);
		if (again == std::string::npos) {
			// The name may be split between two reads, so its possible first 13 of 14 characters
			// are kept.
			if (buffer_.size() >= HEADER_NAME.size())
				buffer_.erase(0, buffer_.size() - (HEADER_NAME.size() - 1));
			return READ_NOTHING;
		}
		buffer_.erase(0, again);
		resync_ = false;
	}
	size_t end = buffer_.find("\r\n\r\n");
	if (end == std::string::npos) {
		if (buffer_.size() <= HEADER_MAX) return READ_NOTHING;
		// Dropping one byte keeps the search from finding the same header name at the front again
		// and reporting it forever.
		buffer_.erase(0, 1);
		resync_ = true;
		return READ_BAD_HEADER;
	}
	std::string_view headers(buffer_.data(), end);
	bool have_length = false, valid = true;
	size_t length = 0;
	while (!headers.empty()) {
		size_t nl = headers.find("\r\n");
		std::string_view line = headers.substr(0, nl);
		// The last line has no line break of its own, as 'end' lies before the closing one; then
		// everything left is consumed.
		headers.remove_prefix(nl == std::string_view::npos ? headers.size() : nl + 2);
		size_t colon = line.find(':');
		if (colon == std::string_view::npos) {
			valid = false;
			continue;
		}
		std::string_view name = trim(line.substr(0, colon));
		std::string_view value = trim(line.substr(colon + 1));
		if (oru_ascii_same_view(name, "Content-Length")) {
			// The whole value must be a number that fits: "12x" stops early, and "-5" or an
			// overflow sets an error.
			auto [ptr, ec] =
			    std::from_chars(value.data(), value.data() + value.size(), length);
			if (ec != std::errc() || ptr != value.data() + value.size() ||
			    value.empty())
				valid = false;
			else
				have_length = true;
		}
	}
	if (!have_length || !valid) {
		buffer_.erase(0, end + 4);
		resync_ = true;
		return READ_BAD_HEADER;
	}
	if (length > BODY_MAX) {
		buffer_.erase(0, end + 4);
		// With a length of 300000000 and 65000 bytes buffered behind the header, 299935000 are
		// left for fill() to drop.
		skip_ = length;
		size_t n = std::min(skip_, buffer_.size());
		buffer_.erase(0, n);
		skip_ -= n;
		return READ_TOO_LARGE;
	}
	// The header stays buffered and is parsed again on the next call, until the whole body has
	// come.
	if (buffer_.size() - (end + 4) < length) return READ_NOTHING;
	body.assign(buffer_, end + 4, length);
	buffer_.erase(0, end + 4 + length);
	return READ_MESSAGE;
}

bool message_reader::fill(int timeout_ms) {
	if (eof_) return true;
	pollfd p{fd_, POLLIN, 0};
	int r = ::poll(&p, 1, timeout_ms);
	if (r < 0 && errno == EINTR) return false;
	// Any other poll error falls through to read, whose result decides.
	if (r == 0) return false;
	char block[1 << 16];
	ssize_t n = ::read(fd_, block, sizeof block);
	if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
	// A read error counts as the end of input too; what is already buffered can still be taken by
	// next().
	if (n <= 0) {
		eof_ = true;
		return true;
	}
	// Bytes of a refused body are dropped before they reach the buffer, so it does not grow with
	// them.
	if (skip_ > 0) {
		size_t drop = std::min(skip_, static_cast<size_t>(n));
		skip_ -= drop;
		buffer_.append(block + drop, static_cast<size_t>(n) - drop);
	} else {
		buffer_.append(block, static_cast<size_t>(n));
	}
	return true;
}

bool json_depth_within(std::string_view body, size_t limit) {
	size_t depth = 0;
	bool in_string = false;
	for (size_t i = 0; i < body.size(); i++) {
		char c = body[i];
		if (in_string) {
			// Stepping over the escaped byte keeps \" from ending the string.
			if (c == '\\')
				i++;
			else if (c == '"')
				in_string = false;
		} else if (c == '"') {
			in_string = true;
		} else if (c == '[' || c == '{') {
			if (++depth > limit) return false;
		} else if ((c == ']' || c == '}') && depth > 0) {
			// Brackets are not matched by kind, and a stray closing one at depth 0 is ignored,
			// which keeps the unsigned count from wrapping.
			depth--;
		}
	}
	return true;
}

// The header and the body in one write where the pipe takes them, without
// copying the body (a long list of diagnostics) behind the header.
bool write_message(int fd, std::string_view body) {
	std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
	std::string_view parts[2] = {header, body};
	size_t part = 0, done = 0;
	while (part < 2) {
		struct iovec io[2];
		int count = 0;
		// Rebuilt on every round, as a short write may stop inside either part; only the current
		// one starts at 'done'.
		for (size_t k = part; k < 2; k++) {
			size_t skip = k == part ? done : 0;
			io[count].iov_base = const_cast<char *>(parts[k].data() + skip);
			io[count].iov_len = parts[k].size() - skip;
			count++;
		}
		ssize_t n = ::writev(fd, io, count);
		if (n < 0 && errno == EINTR) continue;
		if (n <= 0) return false;
		auto left = static_cast<size_t>(n);
		// For a 23-byte header and a 100-byte body, a write of 50 finishes the header and leaves
		// 'done' at 27 in the body. An empty body is passed here as well, with nothing left to
		// write.
		while (part < 2 && left >= parts[part].size() - done) {
			left -= parts[part].size() - done;
			part++;
			done = 0;
		}
		done += left;
	}
	return true;
}

bool write_bytes(int fd, std::string_view data) {
	while (!data.empty()) {
		ssize_t n = ::write(fd, data.data(), data.size());
		if (n < 0 && errno == EINTR) continue;
		// A write of zero bytes counts as failure, or the loop could spin without progress.
		if (n <= 0) return false;
		data.remove_prefix(static_cast<size_t>(n));
	}
	return true;
}

} // namespace checkconf::lsp
