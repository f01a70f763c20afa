// The language server's wire: messages framed by a Content-Length header on
// standard input and output, and the file URIs the protocol names files by.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace checkconf::lsp {

// Reads framed messages from a file descriptor without blocking past what
// the caller allows.
class message_reader {
      public:
	explicit message_reader(int fd) : fd_(fd) {}
	enum read_result {
		READ_NOTHING,    // no whole message buffered
		READ_MESSAGE,    // 'body' holds one
		READ_BAD_HEADER, // a header without a usable Content-Length: skipped
		READ_TOO_LARGE,  // a body above the limit: skipped as it arrives
	};
	read_result next(std::string &body);
	// Waits up to timeout_ms (-1: no limit) for input and buffers what came.
	// False on a timeout; sets at_end() once the input has ended.
	bool fill(int timeout_ms);
	bool at_end() const { return eof_; }

      private:
	int fd_;
	std::string buffer_;
	size_t skip_ = 0;     // bytes of a refused body still to drop
	bool resync_ = false; // looking for the next header after a broken one
	bool eof_ = false;
};

// How deeply a message may nest arrays and objects. A client's messages nest
// a few levels; far deeper ones would only exhaust the stack of whatever
// walks the value, so they are refused before they are parsed.
inline constexpr size_t JSON_DEPTH_MAX = 256;
// Whether the arrays and objects of 'body' nest at most 'limit' levels deep:
// one pass over the bytes that skips strings (and the escapes in them),
// whether or not the body is valid JSON.
bool json_depth_within(std::string_view body, size_t limit);

// Writes one message with its header; false once the output is gone.
bool write_message(int fd, std::string_view body);
// Writes every byte of 'data' (a message's header and body, or a part of a
// long one); false once the output is gone.
bool write_bytes(int fd, std::string_view data);

} // namespace checkconf::lsp
