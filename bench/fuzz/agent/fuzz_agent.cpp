// Fuzzes the assistant socket's frame reader and request checks: arbitrary bytes split into
// frames under the first-frame and later limits, each read as an authentication frame and as a
// request, and every readable value written back under the frame cap. Byte 0 picks the limit of
// later frames (bit 0 set: the real 16 MiB; clear: a small one, so long frames are reached with
// short inputs).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "agent_channel/frame.h"
#include "agent_channel/protocol.h"
#include "json_depth.h"

using namespace pelmar::agent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static asio::io_context io;
  static Socket socket(io);
  const std::size_t later_limit = (data[0] & 1) ? kFrameLimit : kFirstFrameLimit + 64u * data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  FrameReader reader(socket);
  std::array<std::uint8_t, 32> secret{};
  std::string acc;
  std::size_t limit = kFirstFrameLimit;
  std::size_t offset = 0;
  while (offset < bytes.size() || reader.has_buffered()) {
    if (!reader.has_buffered()) {
      auto chunk = bytes.substr(offset, kReadBufferBytes);
      offset += chunk.size();
      reader.feed_for_test(chunk);
    }
    auto step = reader.take_buffered(acc, limit);
    if (step == FrameReader::Step::oversized) {
      if (acc.size() > limit) __builtin_trap();
      break;
    }
    if (step == FrameReader::Step::need_more) continue;
    if (acc.size() > limit) __builtin_trap();
    if (auto auth = parse_auth_frame(acc)) (void)verify_session_token(secret, auth->token);
    if (auto req = parse_request(acc)) {
      // Whatever reads as a request is within the nesting bound, so the walks below are safe.
      if (pelmar::json_value_too_deep(req->args)) __builtin_trap();
      bool ok = request_fields_valid(*req);
      if (ok && (req->id.empty() || req->id.size() > 128 || !req->args.is_object()))
        __builtin_trap();
      auto out = serialize_frame(reply_frame(req->id, req->args));
      if (out && (out->size() > kFrameLimit + 1 || out->back() != '\n')) __builtin_trap();
    }
    if (auto any = parse_strict_json(acc)) {
      // What we write must read back as the same value.
      auto text = serialize_frame(*any);
      if (text) {
        auto again = parse_strict_json(std::string_view(*text).substr(0, text->size() - 1));
        if (!again || *again != *any) __builtin_trap();
      }
    }
    acc.clear();
    limit = later_limit;
  }
  return 0;
}
