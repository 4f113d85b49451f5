/*
 * Tests the parsing, token check, framing and error frames of the assistant protocol without a
 * live connection. Tables pair input text with the expected verdict, and each failing row prints
 * its text or size. The request table runs parse_request and request_fields_valid in the same
 * order as the session, since the two failures lead to different error frames. Frame assembly is
 * fed by hand through feed_for_test, so no socket is opened and no event loop runs.
 */
#include "agent_channel/protocol.h"

#include <gtest/gtest.h>

#include "agent_channel/frame.h"

namespace pelmar::agent {
namespace {

const std::string kToken(64, 'a');

// A secret of 32 equal bytes, so its hex form is one digit pair repeated.
std::array<std::uint8_t, 32> secret_of(std::uint8_t b) {
  std::array<std::uint8_t, 32> s{};
  s.fill(b);
  return s;
}

// Covers readability only: the one-letter token passes here because its length and digits are
// checked later. Key order and trailing spaces do not matter; 4294967296 is one past the largest
// 32-bit version.
TEST(AgentProtocol, AuthFrameAcceptanceTable) {
  struct Case {
    const char* text;
    bool readable;
  } cases[] = {
      {R"({"version":1,"id":"auth","token":"t","clientName":"c"})", true},
      {R"({"clientName":"c","token":"t","id":"auth","version":1})", true},
      {R"({"version":1.0,"id":"auth","token":"t","clientName":"c"})", false},
      {R"({"version":"1","id":"auth","token":"t","clientName":"c"})", false},
      {R"({"version":4294967296,"id":"auth","token":"t","clientName":"c"})", false},
      {R"({"version":-1,"id":"auth","token":"t","clientName":"c"})", false},
      {R"({"version":1,"id":"auth","token":"t"})", false},
      {R"({"version":1,"id":"auth","token":"t","clientName":"c","extra":0})", false},
      {R"({"version":1,"id":"auth","token":"t","clientName":"c","token":"t"})", false},
      {R"({"version":1,"id":"auth","token":"t","clientName":"c"} x)", false},
      {R"({"version":1,"id":"auth","token":"t","clientName":"c"}  )", true},
      {R"([1,"auth","t","c"])", false},
      {"", false},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_auth_frame(c.text).has_value(), c.readable) << c.text;
}

TEST(AgentProtocol, RequestReadingAndFieldTests) {
  // malformed means parse_request gave nothing; bad_fields means it parsed but
  // request_fields_valid said no. Version 2 is therefore bad_fields, while 1.0, having the wrong
  // number type, is malformed.
  enum Expect { malformed, bad_fields, ok };
  struct Case {
    std::string text;
    Expect expect;
  } cases[] = {
      {R"({"version":1,"id":"a","tool":"t","args":{}})", ok},
      {R"({"version":1,"id":"a","tool":"t","args":{},"project":null,"generation":null})", ok},
      {R"({"version":1,"id":"a","tool":"t","args":{},"project":"p","generation":7})", ok},
      {R"({"version":2,"id":"a","tool":"t","args":{}})", bad_fields},
      {R"({"version":1.0,"id":"a","tool":"t","args":{}})", malformed},
      {R"({"version":1,"id":"a","tool":"t","args":{},"other":1})", malformed},
      {R"({"version":1,"id":"a","tool":"t"})", malformed},
      {R"({"version":1,"id":"a","id":"b","tool":"t","args":{}})", malformed},
      {R"({"version":1,"id":"a","tool":"t","args":{"k":1,"k":2}})", malformed},
      {R"({"version":1,"id":"a","tool":"t","args":{},"generation":-1})", malformed},
      {R"({"version":1,"id":"a","tool":"t","args":{},"project":5})", malformed},
      {R"({"version":1,"id":"","tool":"t","args":{}})", bad_fields},
      {R"({"version":1,"id":")" + std::string(128, 'x') + R"(","tool":"t","args":{}})", ok},
      {R"({"version":1,"id":")" + std::string(129, 'x') + R"(","tool":"t","args":{}})", bad_fields},
      {R"({"version":1,"id":"a\u0007","tool":"t","args":{}})", bad_fields},
      {R"({"version":1,"id":"a\u0085","tool":"t","args":{}})", bad_fields},
      {R"({"version":1,"id":"a\u007f","tool":"t","args":{}})", bad_fields},
      {R"({"version":1,"id":"é\u00a0","tool":"t","args":{}})", ok},
      {R"({"version":1,"id":"a","tool":"","args":{}})", bad_fields},
      {R"({"version":1,"id":"a","tool":")" + std::string(129, 't') + R"(","args":{}})", bad_fields},
      {R"({"version":1,"id":"a","tool":"t","args":[]})", bad_fields},
      {"", malformed},
  };
  for (const auto& c : cases) {
    auto r = parse_request(c.text);
    // request_fields_valid may run only on a parsed request, so the empty case is sorted out
    // first.
    Expect got = !r ? malformed : request_fields_valid(*r) ? ok : bad_fields;
    EXPECT_EQ(got, c.expect) << c.text;
  }
}

TEST(AgentProtocol, LargeObjectsStayLinearAndRepeatsAreFoundAtDepth) {
  std::string many = R"({"version":1,"id":"a","tool":"t","args":{)";
  // Builds k0 to k99999 and leaves both closing braces to the callers, so one of them can append a
  // repeated key. No time is measured; comparing each key with all earlier ones would take about
  // five billion steps and show as a very slow run.
  for (int i = 0; i < 100000; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  EXPECT_TRUE(parse_request(many + "}}"));
  EXPECT_FALSE(parse_request(many + R"(,"k99999":1}})")) << "a repeat among many keys";
  EXPECT_FALSE(
      parse_request(R"({"version":1,"id":"a","tool":"t","args":{"a":[{"b":{"c":1,"c":2}}]}})"));
  EXPECT_TRUE(
      parse_request(R"({"version":1,"id":"a","tool":"t","args":{"a":{"c":1},"b":{"c":2}}})"))
      << "the same key in sibling objects is no repeat";
}

TEST(AgentProtocol, TokenVerification) {
  auto secret = secret_of(0xab);
  std::string good;
  // 32 pairs make the 64 digits that match a secret of 0xab bytes.
  for (int i = 0; i < 32; ++i) good += "ab";
  EXPECT_TRUE(verify_session_token(secret, good));
  std::string upper = good;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  // Only lower-case digits count, even though the value would be the same.
  EXPECT_FALSE(verify_session_token(secret, upper));
  EXPECT_FALSE(verify_session_token(secret, good.substr(0, 63)));
  EXPECT_FALSE(verify_session_token(secret, good + "a"));
  std::string last = good;
  // Changes only the last byte, from 0xab to 0xac, so the comparison has to reach the end to
  // notice.
  last[63] = 'c';
  EXPECT_FALSE(verify_session_token(secret, last));
  std::string first = good;
  // Changes only the first byte, to 0x0b; the 31 equal bytes after it must not hide the
  // difference.
  first[0] = '0';
  EXPECT_FALSE(verify_session_token(secret, first));
  EXPECT_FALSE(verify_session_token(secret, std::string(64, 'g')));
}

TEST(AgentProtocol, FramesAreCompactSortedAndCapped) {
  auto e = serialize_frame(protocol_error_frame(ProtocolError::rate_limit, "r1"));
  ASSERT_TRUE(e);
  // Keys come out in alphabetical order because nlohmann::json keeps objects in a sorted map,
  // whatever order the code adds them in.
  EXPECT_EQ(*e,
            "{\"error\":{\"code\":\"rate-limit\",\"hint\":\"Try: wait a second before sending more "
            "requests.\",\"message\":\"Too many local requests.\"},\"id\":\"r1\",\"version\":1}\n");
  nlohmann::json nested{{"z", {{"b", 1}, {"a", 2}}}, {"a", nullptr}};
  EXPECT_EQ(*serialize_frame(reply_frame("x", nested)),
            "{\"id\":\"x\",\"result\":{\"a\":null,\"z\":{\"a\":2,\"b\":1}},\"version\":1}\n");

  // The cap is on the JSON text; the line feed comes on top.
  nlohmann::json s = std::string(10, 'x');  // 12 bytes of JSON
  // Ten letters and two quotes are 12 bytes, which just fits; the line feed makes 13. A limit of
  // 11 is one short.
  EXPECT_EQ(serialize_frame(s, 12)->size(), 13u);
  EXPECT_FALSE(serialize_frame(s, 11));
}

TEST(AgentProtocol, FrameAssemblyLimits) {
  asio::io_context io;
  // Never opened; FrameReader just needs a socket to be built.
  Socket sock(io);
  struct Case {
    std::string bytes;
    std::size_t limit;
    FrameReader::Step step;
    std::size_t frame_size;
  } cases[] = {
      {std::string(4096, 'a') + "\n", 4096, FrameReader::Step::frame, 4096},
      {std::string(4097, 'a') + "\n", 4096, FrameReader::Step::oversized, 0},
      {"\n", 4096, FrameReader::Step::frame, 0},
      {"abc\r\n", 4096, FrameReader::Step::frame, 4},
      {"abc", 4096, FrameReader::Step::need_more, 3},
  };
  // A new reader for each row, so bytes left from one case cannot reach the next. The limit leaves
  // out the line feed: 4096 letters fit and 4097 do not. A carriage return stays in the frame, so
  // "abc\r\n" gives 4 bytes.
  for (const auto& c : cases) {
    FrameReader reader(sock);
    std::string acc;
    FrameReader::Step step = FrameReader::Step::need_more;
    for (std::size_t off = 0; off < c.bytes.size() && step == FrameReader::Step::need_more;
         off += 8192) {
      reader.feed_for_test(std::string_view(c.bytes).substr(off, 8192));
      step = reader.take_buffered(acc, c.limit);
    }
    EXPECT_EQ(step, c.step) << c.bytes.size();
    // An oversized frame makes no promise about what is left in acc, so its size is not compared.
    if (step != FrameReader::Step::oversized) EXPECT_EQ(acc.size(), c.frame_size);
  }
  // Bytes after a line feed stay buffered for the next frame.
  FrameReader reader(sock);
  // Both frames arrive in one feed; the second must come out without feeding again.
  reader.feed_for_test("one\ntwo\n");
  std::string a, b;
  EXPECT_EQ(reader.take_buffered(a, 10), FrameReader::Step::frame);
  EXPECT_TRUE(reader.has_buffered());
  EXPECT_EQ(reader.take_buffered(b, 10), FrameReader::Step::frame);
  EXPECT_EQ(a, "one");
  EXPECT_EQ(b, "two");
}

}  // namespace
}  // namespace pelmar::agent
