/*
 * Exercises the command table end to end against a headless App: registration limits, name lookup,
 * argument and window refusals, reply encoding, progress messages and thrown exceptions. Several
 * tests share one builder for a table of small commands. Calls go through dispatch_for_test, which
 * waits for the answer, except in the progress test, which calls dispatch itself to watch the
 * order of messages. The last two tests turn to the App alone, checking payload depth and state
 * records.
 */
#include "commands.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

namespace pelmar {
namespace {

std::unique_ptr<shell::App> headless_app() {
  shell::AppContext context;
  context.identifier = "com.example.test";
  auto app = shell::AppBuilder().runtime_threads(2, 2).build(context, true);
  EXPECT_TRUE(app.has_value());
  return std::move(*app);
}

// The observer and the responder both append here, possibly from different threads, so log is
// touched only under mutex.
struct Observed {
  std::mutex mutex;
  std::vector<std::string> log;
};

CommandTable sample_table() {
  CommandTable t;
  const auto main_only = sentence("Course folders are available only in the main editor window.");
  EXPECT_TRUE(t.add({.name = "create_course_folder",
                     .args = {arg_text("chosenPath"), arg_bool("force").optional()},
                     .window_error = main_only,
                     .run = [](CommandCall& c) -> CommandResult {
                       if (c.text("chosenPath") == "/bad")
                         return fail("Choose an absolute local path.");
                       return reply(Json{{"parentDir", "/p"}, {"name", c.text("chosenPath")}});
                     }}));
  EXPECT_TRUE(t.add({.name = "kvw_key_present",
                     .window_error = command_error("INVALID_INPUT", "Main window only."),
                     .run = [](CommandCall&) -> CommandResult {
                       return fail(CommandError{"MISSING_KEY", "Add your review key first."});
                     }}));
  EXPECT_TRUE(t.add({.name = "preview_browser_write",
                     .raw_body = true,
                     .window_error = sentence("Preview copies open only from the main window."),
                     .run = [](CommandCall& c) -> CommandResult {
                       // raw() needs no null check because decode_arguments refuses a call without
                       // a raw body for this command. The reply is the body followed by the
                       // header's value, which shows that both arrived.
                       Bytes out = c.raw()->bytes;
                       std::string h = c.raw()->headers.at("x-preview-path");
                       out.insert(out.end(), h.begin(), h.end());
                       return reply_bytes(out);
                     }}));
  // Without window_error the window check is skipped, so other windows may call it. The 3 comes
  // back from the blocking pool and ends up in the reply as text.
  EXPECT_TRUE(t.add({.name = "list_system_fonts",
                     .run_async = [](CommandCall c) -> asio::awaitable<CommandResult> {
                       auto n = co_await c.blocking([] { return 3; });
                       co_return reply(Json::array({"A", std::to_string(n)}));
                     }}));
  EXPECT_TRUE(
      t.add({.name = "extract_archive",
             .args = {arg_text("requestId"), arg_channel("onProgress").optional()},
             .window_error = command_error("IMPORT_EXTRACTION_FAILED", "Main window only."),
             .run_async = [](CommandCall c) -> asio::awaitable<CommandResult> {
               // c is a by-value parameter and so lives in the coroutine frame; the channel it
               // owns stays valid across each co_await below.
               ProgressChannel* ch = c.channel("onProgress");
               for (int i = 0; i < 3; ++i) {
                 co_await c.blocking([] {});
                 if (ch) ch->send(Json{{"requestId", c.text("requestId")}, {"completedBytes", i}});
               }
               (void)c.app().emit_to("main", "dunmarrow-open-course", nullptr);
               co_return reply(Json{{"entries", Json::array()}});
             }}));
  return t;
}

TEST(CommandTable, RegistrationRules) {
  CommandTable t;
  auto noop = [](CommandCall&) -> CommandResult { return reply(); };
  EXPECT_FALSE(t.add({.name = "too_short", .run = noop}));  // 9 characters
  EXPECT_FALSE(t.add({.name = std::string(41, 'a'), .run = noop}));
  EXPECT_TRUE(t.add({.name = "kvw_upload", .run = noop}));          // 10
  EXPECT_TRUE(t.add({.name = std::string(40, 'b'), .run = noop}));  // 40
  EXPECT_FALSE(t.add({.name = "kvw_upload", .run = noop}));         // twice
  // The name has 15 characters and is new, so the refusal can come only from the missing handler.
  EXPECT_FALSE(t.add({.name = "no_handler_here"}));
}

TEST(CommandTable, NameMatching) {
  CommandTable t = sample_table();
  const std::string too_long(41, 'a');  // named: a temporary's c_str() would dangle in the loop
  // The variants fail at different steps. The changed-case names have 20 characters and reach the
  // right bucket, where the exact comparison refuses them; the trailing space makes 21, the bucket
  // of preview_browser_write; 19 characters have no bucket; the empty and the 41-character name
  // fail the length test.
  for (const char* unknown :
       {"Create_course_folder", "create_course_folder ", "CREATE_COURSE_FOLDER",
        "create_course_folde", "", "list_system_fonts_x", too_long.c_str()}) {
    EXPECT_EQ(t.find(unknown), nullptr) << unknown;
  }
  EXPECT_NE(t.find("create_course_folder"), nullptr);
  auto app = headless_app();
  EXPECT_FALSE(dispatch_for_test(*app, t, "Create_course_folder", Json::object()).handled);
}

TEST(CommandTable, ArgumentErrorsNameKeyAndCommand) {
  CommandTable t = sample_table();
  auto app = headless_app();
  struct Case {
    Json args;
    std::string error;
  };
  // Between them: a missing key, an explicit null treated as missing, a wrong type, and a wrong
  // type in an optional argument, which is refused once it is present.
  const std::vector<Case> cases = {
      {Json::object(),
       "Invalid argument `chosenPath` for command create_course_folder: it is missing."},
      {{{"chosenPath", nullptr}},
       "Invalid argument `chosenPath` for command create_course_folder: it is missing."},
      {{{"chosenPath", 5}},
       "Invalid argument `chosenPath` for command create_course_folder: a text is required."},
      {{{"chosenPath", "/a"}, {"force", "yes"}},
       "Invalid argument `force` for command create_course_folder: true or false is required."},
  };
  for (const auto& c : cases) {
    auto a = dispatch_for_test(*app, t, "create_course_folder", c.args, "second");
    EXPECT_EQ(a.status, 400) << c.args.dump();
    EXPECT_EQ(a.json, Json(c.error)) << c.args.dump();  // decoding comes before the window check
  }
  shell::RawBody body{{1}, {{"x-preview-path", "a"}}};
  // The empty arguments would also fail for the missing chosenPath, so this expects the body's
  // shape to be checked first.
  auto raw_to_json =
      dispatch_for_test(*app, t, "create_course_folder", Json::object(), "main", body);
  EXPECT_EQ(raw_to_json.json,
            "Invalid arguments for command create_course_folder: it takes a JSON object of "
            "arguments, not a raw byte body.");
  auto json_to_raw = dispatch_for_test(*app, t, "preview_browser_write", Json::object());
  EXPECT_EQ(
      json_to_raw.json,
      "Invalid arguments for command preview_browser_write: it takes a raw byte body, not JSON.");
}

TEST(CommandTable, RepliesAndErrors) {
  CommandTable t = sample_table();
  auto app = headless_app();
  auto ok = dispatch_for_test(*app, t, "create_course_folder", {{"chosenPath", "/x"}});
  EXPECT_EQ(ok.status, 200);
  // ordered_json writes keys in insertion order, so the dumped text checks that parentDir precedes
  // name as well as the values.
  EXPECT_EQ(ok.json.dump(), R"({"parentDir":"/p","name":"/x"})");
  auto sentence_error =
      dispatch_for_test(*app, t, "create_course_folder", {{"chosenPath", "/bad"}});
  EXPECT_EQ(sentence_error.status, 400);
  EXPECT_EQ(sentence_error.json, "Choose an absolute local path.");
  // The default window main passes the window check, so this error is the handler's own.
  auto ce = dispatch_for_test(*app, t, "kvw_key_present", Json::object());
  EXPECT_EQ(ce.json.dump(), R"({"code":"MISSING_KEY","message":"Add your review key first."})");
  shell::RawBody body{{7, 0, 9}, {{"x-preview-path", "p.html"}}};
  auto bytes = dispatch_for_test(*app, t, "preview_browser_write", Json::object(), "main", body);
  EXPECT_EQ(bytes.content_type, "application/octet-stream");
  // The length is given because the text holds a zero byte, at which a plain C string would end: 3
  // body bytes and the 6 of p.html make 9.
  EXPECT_EQ(bytes.bytes, std::string("\x07\x00\x09p.html", 9));
}

TEST(CommandTable, WindowCheck) {
  CommandTable t = sample_table();
  auto app = headless_app();
  auto s = dispatch_for_test(*app, t, "create_course_folder", {{"chosenPath", "/x"}}, "second");
  EXPECT_EQ(s.json, "Course folders are available only in the main editor window.");
  auto ce = dispatch_for_test(*app, t, "kvw_key_present", Json::object(), "second");
  EXPECT_EQ(ce.json.dump(), R"({"code":"INVALID_INPUT","message":"Main window only."})");
  auto fonts = dispatch_for_test(*app, t, "list_system_fonts", Json::object(), "second");
  EXPECT_EQ(fonts.status, 200);
  EXPECT_EQ(fonts.json, Json::array({"A", "3"}));
}

TEST(CommandTable, ProgressMessagesPrecedeTheAnswerAndEventsReachMain) {
  CommandTable t = sample_table();
  auto app = headless_app();
  ASSERT_TRUE(app->create_window(shell::WindowConfig{.label = "main"}, {}));
  auto observed = std::make_shared<Observed>();
  app->set_observer([observed](const std::string& label, const std::string& kind,
                               const std::string& name, const Json& payload) {
    std::lock_guard lock(observed->mutex);
    observed->log.push_back(label + " " + kind + " " + name + " " + payload.dump());
  });
  shell::InvokeCall call;
  call.command = "extract_archive";
  call.window = "main";
  call.args = {{"requestId", "r1"}, {"onProgress", {{"__pelmarChannel", 7}}}};
  // Taken before call is moved into dispatch; the pointer shares the counter that the channel
  // raises.
  auto counter = call.progress_sent;
  std::promise<shell::ShellReply> done;
  // Captures by reference, which holds because the test waits on done before leaving. The log line
  // is added before set_value, so it is present once get returns.
  ASSERT_TRUE(t.dispatch(*app, std::move(call), [&](shell::ShellReply r) {
    std::lock_guard lock(observed->mutex);
    observed->log.push_back("answer " + r.body);
    done.set_value(std::move(r));
  }));
  auto reply = done.get_future().get();
  // One per send in the handler's loop; the event sent with emit_to is not counted.
  EXPECT_EQ(counter->load(), 3u);  // the transport tells the page to wait for three messages
  std::lock_guard lock(observed->mutex);
  EXPECT_EQ(observed->log, (std::vector<std::string>{
                               R"(main channel 7 {"requestId":"r1","completedBytes":0})",
                               R"(main channel 7 {"requestId":"r1","completedBytes":1})",
                               R"(main channel 7 {"requestId":"r1","completedBytes":2})",
                               "main event dunmarrow-open-course null",
                               R"(answer {"entries":[]})",
                           }));
  EXPECT_FALSE(app->emit_to("nobody", "dunmarrow-open-course", nullptr));
}

TEST(CommandTable, WhateverACommandThrowsBecomesItsFailure) {
  CommandTable t;
  // 42 is not a std::exception, so only a catch of everything turns it into the failure sentence.
  ASSERT_TRUE(
      t.add({.name = "throws_a_number", .run = [](CommandCall&) -> CommandResult { throw 42; }}));
  ASSERT_TRUE(t.add({.name = "throws_an_error", .run = [](CommandCall&) -> CommandResult {
                       throw std::runtime_error("inside");
                     }}));
  ASSERT_TRUE(t.add({.name = "throws_later_async",
                     .run_async = [](CommandCall c) -> asio::awaitable<CommandResult> {
                       co_await c.blocking([] {});
                       // Thrown after a suspension, so it reaches the completion handler as an
                       // exception_ptr, not the try block around synchronous handlers.
                       throw 7;
                     }}));
  auto app = headless_app();
  for (const char* name : {"throws_a_number", "throws_an_error", "throws_later_async"}) {
    auto a = dispatch_for_test(*app, t, name, Json::object());
    EXPECT_EQ(a.status, 400) << name;
    EXPECT_EQ(a.json, "The command " + std::string(name) + " failed unexpectedly.") << name;
  }
}

TEST(CommandTable, EventsNestedPastTheBoundAreRefused) {
  auto app = headless_app();
  ASSERT_TRUE(app->create_window(shell::WindowConfig{.label = "main"}, {}));
  Json deep = 1;
  // Each round wraps the value in one more array, far past the 512 levels in the expected error.
  // Moving deep avoids copying the whole nest each time.
  for (int i = 0; i < 100'000; ++i) deep = Json::array({std::move(deep)});
  auto refused = app->emit_to("main", "dunmarrow-agent", deep);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The payload of dunmarrow-agent nests deeper than 512 levels.");
  EXPECT_FALSE(app->send_channel("main", 3, deep));
  EXPECT_TRUE(app->emit_to("main", "dunmarrow-agent", Json::array({Json::array({1})})));
}

TEST(AppStateRecords, ByTypeOnceOnly) {
  struct A {
    int v = 1;
  };
  struct B {};
  // Records are told apart by type, so a second A is refused even though it is another object, and
  // build reports it as an error.
  auto twice = shell::AppBuilder()
                   .manage(std::make_shared<A>())
                   .manage(std::make_shared<A>())
                   .build(shell::AppContext{}, true);
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().find("registered twice"), std::string::npos);
  auto app = shell::AppBuilder().manage(std::make_shared<A>(A{5})).build(shell::AppContext{}, true);
  ASSERT_TRUE(app);
  // 5 differs from the default 1, so the record handed in is the one returned, not a fresh A.
  EXPECT_EQ((*app)->state<A>()->v, 5);
  // B is unregistered at first and reads as null; manage accepts it once on the built app and
  // refuses the second.
  EXPECT_EQ((*app)->state<B>(), nullptr);
  EXPECT_TRUE((*app)->manage(std::make_shared<B>()));
  EXPECT_FALSE((*app)->manage(std::make_shared<B>()));
}

}  // namespace
}  // namespace pelmar
