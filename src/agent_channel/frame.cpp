/*
 * Cuts the byte stream of the assistant socket into frames ended by a line feed, and turns JSON
 * values into such frames. read_frame refills the buffer only when it is used up, and
 * take_buffered moves bytes from it into the growing frame; what follows the line feed waits
 * between begin_ and end_ for the next call. watch looks at the same buffer and socket without
 * taking anything. On the way out, serialize_frame builds the whole text under a size cap before
 * write_bytes sends it.
 */
#include "agent_channel/frame.h"

#include <sys/socket.h>

#include <algorithm>
#include <asio/experimental/awaitable_operators.hpp>
#include <cerrno>
#include <cstring>

#include "json_depth.h"

namespace pelmar::agent {

using namespace asio::experimental::awaitable_operators;

// With "ab\ncd" buffered and an empty accumulation, this appends "ab", moves begin_ past the line
// feed and returns frame, leaving "cd" for the next frame.
FrameReader::Step FrameReader::take_buffered(std::string& accumulation, std::size_t limit) {
  const char* start = buffer_.data() + begin_;
  std::size_t held = end_ - begin_;
  const void* lf = std::memchr(start, '\n', held);
  std::size_t chunk = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : held;
  // The line feed is not counted: with a limit of 4096, a frame of 4096 bytes passes and one of
  // 4097 is oversized. Testing before the append keeps the accumulation within the limit.
  if (accumulation.size() + chunk > limit) return Step::oversized;
  accumulation.append(start, chunk);
  begin_ += chunk;
  if (lf) {
    ++begin_;
    return Step::frame;
  }
  return Step::need_more;
}

void FrameReader::feed_for_test(std::string_view bytes) {
  if (begin_ == end_) begin_ = end_ = 0;
  // Bytes that do not fit are dropped: with end_ at 8190, an input of 5 bytes stores 2.
  std::size_t n = std::min(bytes.size(), buffer_.size() - end_);
  std::memcpy(buffer_.data() + end_, bytes.data(), n);
  end_ += n;
}

asio::awaitable<FrameResult> FrameReader::read_frame(
    std::size_t limit, std::optional<std::chrono::milliseconds> frame_deadline) {
  std::string accumulation;
  std::optional<asio::steady_timer> deadline;
  // Arms the timer once per frame. Later chunks do not restart it, so sending a byte now and then
  // does not buy more time.
  auto start_deadline = [&] {
    if (frame_deadline && !deadline) deadline.emplace(socket_.get_executor(), *frame_deadline);
  };
  // Bytes left over from the previous read are already the start of this frame, so its time runs
  // from now.
  if (has_buffered()) start_deadline();
  for (;;) {
    if (begin_ == end_) {
      begin_ = end_ = 0;
      asio::error_code ec;
      std::size_t n = 0;
      if (deadline) {
        // Whichever wait ends first cancels the other. as_tuple hands errors back as values, so a
        // failed read also ends the wait instead of throwing.
        auto got =
            co_await (socket_.async_read_some(asio::buffer(buffer_),
                                              asio::experimental::as_tuple(asio::use_awaitable)) ||
                      deadline->async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
        // A client that stops in the middle of a frame must not hold its connection for ever.
        if (got.index() == 1)
          co_return FrameResult{FrameResult::Kind::error, {}, FrameError::incomplete};
        std::tie(ec, n) = std::get<0>(got);
      } else {
        std::tie(ec, n) = co_await socket_.async_read_some(
            asio::buffer(buffer_), asio::experimental::as_tuple(asio::use_awaitable));
      }
      // The end of the stream is normal between frames, but after "ab" without a line feed the
      // frame is incomplete.
      if (ec == asio::error::eof || (!ec && n == 0)) {
        if (accumulation.empty()) co_return FrameResult{FrameResult::Kind::end_of_stream, {}, {}};
        co_return FrameResult{FrameResult::Kind::error, {}, FrameError::incomplete};
      }
      if (ec) co_return FrameResult{FrameResult::Kind::error, {}, FrameError::read_failed};
      end_ = n;
      start_deadline();
    }
    switch (take_buffered(accumulation, limit)) {
      case Step::frame:
        co_return FrameResult{FrameResult::Kind::frame, std::move(accumulation), {}};
      case Step::oversized:
        co_return FrameResult{FrameResult::Kind::error, {}, FrameError::oversized};
      case Step::need_more:
        break;
    }
  }
}

asio::awaitable<WatchResult> FrameReader::watch() {
  // Buffered bytes have already left the socket, so waiting on it would not reveal them.
  if (has_buffered()) co_return WatchResult::bytes;
  for (;;) {
    auto [ec] = co_await socket_.async_wait(Socket::wait_read,
                                            asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) co_return WatchResult::failed;
    char probe = 0;
    // Peeking leaves the byte for read_frame, and the non-blocking flag keeps a false wake-up from
    // stalling the thread. Zero means the client ended its side.
    ssize_t n = ::recv(socket_.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) co_return WatchResult::bytes;
    if (n == 0) co_return WatchResult::closed;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    co_return WatchResult::failed;
  }
}

namespace {

// Thrown to break out of the serialiser in mid-value; serialize_frame catches it.
struct FrameTooLarge {};

// Output adapter that refuses to grow past the frame limit, so an oversized reply is stopped
// while it is being serialised.
class CappedOutput : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  // Keeps a reference, so the string must outlive the adapter.
  CappedOutput(std::string& out, std::size_t limit) : out_(out), limit_(limit) {}
  void write_character(char c) override {
    if (out_.size() + 1 > limit_) throw FrameTooLarge{};
    out_.push_back(c);
  }
  void write_characters(const char* s, std::size_t length) override {
    if (out_.size() + length > limit_) throw FrameTooLarge{};
    out_.append(s, length);
  }

 private:
  std::string& out_;
  std::size_t limit_;
};

}  // namespace

std::optional<std::string> serialize_frame(const nlohmann::json& value, std::size_t limit) {
  std::string out;
  try {
    auto adapter = std::make_shared<CappedOutput>(out, limit);
    // Invalid UTF-8 in a string is replaced instead of making the dump throw.
    nlohmann::detail::serializer<nlohmann::json> s(adapter, ' ',
                                                   nlohmann::json::error_handler_t::replace);
    s.dump(value, false, false, 0);
  } catch (const FrameTooLarge&) {
    return std::nullopt;
  }
  // Added after the cap, so a frame can be limit + 1 bytes long, which matches how take_buffered
  // counts. Compact JSON escapes line feeds inside strings, so this is the only one in the frame.
  out.push_back('\n');
  return out;
}

// Holds only a reference, so the caller must keep the bytes alive until the write ends. An empty
// string gives false.
asio::awaitable<bool> write_bytes(Socket& socket, const std::string& bytes) {
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(bytes),
                                            asio::experimental::as_tuple(asio::use_awaitable));
  co_return !ec && n == bytes.size() && n > 0;
}

// The caller learns only that the text was refused, not why.
std::optional<nlohmann::json> parse_strict_json(std::string_view text) {
  auto j = read_json(text, {.max_depth = kMaxJsonDepth, .refuse_repeated_keys = true});
  if (!j) return std::nullopt;
  return std::move(*j);
}

nlohmann::json to_sorted_json(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
      nlohmann::json out = nlohmann::json::object();
      for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = to_sorted_json(*it);
      return out;
    }
    case nlohmann::ordered_json::value_t::array: {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& v : value) out.push_back(to_sorted_json(v));
      return out;
    }
    case nlohmann::ordered_json::value_t::string:
      return value.get<std::string>();
    case nlohmann::ordered_json::value_t::boolean:
      return value.get<bool>();
    case nlohmann::ordered_json::value_t::number_integer:
      return value.get<std::int64_t>();
    // Kept apart from signed numbers, since 18446744073709551615 read as a signed 64-bit value
    // would become -1.
    case nlohmann::ordered_json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case nlohmann::ordered_json::value_t::number_float:
      return value.get<double>();
    // Null lands here, and so does any kind without a case above, such as binary.
    default:
      return nullptr;
  }
}

}  // namespace pelmar::agent
