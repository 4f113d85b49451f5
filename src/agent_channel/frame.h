// Newline-delimited frames on the assistant socket: the buffered reader, the capped writer and
// the strict JSON reading shared by both directions.
#pragma once

#include <array>
#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pelmar::agent {

using Socket = asio::local::stream_protocol::socket;

constexpr std::size_t kReadBufferBytes = 8192;
constexpr std::size_t kFirstFrameLimit = 4096;
constexpr std::size_t kFrameLimit = 16u * 1024u * 1024u;

enum class FrameError { oversized, incomplete, read_failed };

struct FrameResult {
  enum class Kind { frame, end_of_stream, error } kind = Kind::frame;
  std::string bytes;  // the frame without its line feed
  FrameError error = FrameError::read_failed;
};

// What the relay sees while it watches a connection it is waiting for.
enum class WatchResult { bytes, closed, failed };

// The connection's buffered read side: one 8 KiB buffer, bytes after a line feed stay buffered
// and begin the next frame.
class FrameReader {
 public:
  explicit FrameReader(Socket& socket) : socket_(socket) {}

  // Pure frame assembly over the buffer (used by the coroutine below and by the fuzz target).
  // Returns true with `out` set to the frame once a line feed is found; fails with oversized as
  // soon as the accumulation would pass `limit`, before the chunk is consumed.
  enum class Step { need_more, frame, oversized };
  Step take_buffered(std::string& accumulation, std::size_t limit);

  // With `frame_deadline`, a frame whose first byte has arrived must be complete within that
  // time, else it ends as incomplete; waiting for the first byte has no limit.
  asio::awaitable<FrameResult> read_frame(
      std::size_t limit, std::optional<std::chrono::milliseconds> frame_deadline = std::nullopt);

  // Waits until the client sends a byte or ends the stream, without consuming anything.
  asio::awaitable<WatchResult> watch();

  bool has_buffered() const { return begin_ < end_; }

  // Lets tests and the fuzz target feed bytes without a socket.
  void feed_for_test(std::string_view bytes);

 private:
  Socket& socket_;
  std::array<char, kReadBufferBytes> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Serialises `value` compactly with sorted keys (nlohmann::json keeps object members in byte
// order) plus a line feed; nothing when the JSON text would pass kFrameLimit.
std::optional<std::string> serialize_frame(const nlohmann::json& value,
                                           std::size_t limit = kFrameLimit);

// Writes one whole frame with one write; false on failure or when nothing was accepted.
asio::awaitable<bool> write_bytes(Socket& socket, const std::string& bytes);

// Parses one JSON text strictly: no trailing text, no repeated key at any depth, valid UTF-8,
// nesting within the host's bound.
std::optional<nlohmann::json> parse_strict_json(std::string_view text);

// Copies an insertion-ordered value into the key-sorted form frames use; recursive, so only for
// values whose depth is bounded.
nlohmann::json to_sorted_json(const nlohmann::ordered_json& value);

}  // namespace pelmar::agent
