// render_slide through pelmar-mcp and the host's assistant channel: the editor's consent first,
// then the saved folder or the editor's snapshot, then the PNG in the tool result.
#include <openssl/evp.h>

#include "../test/host_fixture.h"
#include "render_fixture.h"

namespace pelmar::mcp::testing {
namespace {

// Expects padded base64 whose length is a multiple of four. EVP_DecodeBlock counts the padding as
// decoded zero bytes, so the tail is cut by hand: "QQ==" gives n = 3, two bytes are dropped and
// the single byte "A" remains.
std::string from_base64(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n) - (text.ends_with("==")  ? 2
                                            : text.ends_with("=") ? 1
                                                                  : 0));
  return out;
}

std::string to_base64(const std::string& bytes) {
  // Each started group of three bytes takes four characters, and one more byte is needed for the
  // NUL that EVP_EncodeBlock writes. Four input bytes give 4 * 2 + 1 = 9. The returned length
  // leaves out the NUL, so the resize below trims the string to 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

struct ServerRenderTest : HostChannelTest {
  json doc = render_fixture();
  void SetUp() override {
    // The base class goes first, since the lines below write into course and env, which belong to
    // it.
    HostChannelTest::SetUp();
    fs::create_directories(course + "/assets");
    std::ofstream(course + "/assets/pic.png", std::ios::binary) << blue_png();
    std::ofstream(course + "/course.zoz.json") << doc.dump();
    // Rendering needs a display: without DISPLAY render_png answers renderer-missing. The variable
    // must therefore be set where these tests run.
    env["DISPLAY"] = std::getenv("DISPLAY");
  }
  // Takes the first image entry of the tool result and skips other content such as text. A result
  // without an image gives a default Decoded, so tests check isError first to get a readable
  // failure.
  Decoded image_of(const json& result) {
    for (const auto& c : result["content"])
      if (c["type"] == "image") return decode(from_base64(c["data"].get<std::string>()));
    return {};
  }
};

TEST_F(ServerRenderTest, ASavedCourseAfterPrepareRender) {
  // The callback plays the editor: it receives each request and returns the reply. Here it accepts
  // prepare_render alone, so a render that also asked for a snapshot would be told no.
  editor.answer = [](const json& e) -> std::optional<json> {
    if (e["tool"] == "prepare_render")
      return json{{"data", {{"ready", true}}},
                  {"ok", true},
                  {"summary", "Saved the editor snapshot for rendering."}};
    return json{{"ok", false}, {"error", "unexpected"}, {"hint", "Try: no."}};
  };
  auto s = server();
  ASSERT_TRUE(s->initialize());
  auto r = s->call(1, "render_slide", {{"slideId", "s1"}, {"maxSize", 640}}, 60000);
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->contains("isError")) << r->dump().substr(0, 400);
  // The whole object is compared, so a field added to the result data fails here too.
  EXPECT_EQ((*r)["structuredContent"]["data"],
            (json{{"height", 360}, {"slideId", "s1"}, {"source", "saved"}, {"width", 640}}));
  auto image = image_of(*r);
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 360);
  EXPECT_TRUE(near(image.at(100, 180), 0xff0000));
  EXPECT_TRUE(near(image.at(480, 180), 0x0000ff));
  auto request = editor.wait_for("request");
  EXPECT_EQ((*request)["tool"], "prepare_render");
  // Only the slide id reaches the editor; maxSize is not passed on.
  EXPECT_EQ((*request)["args"], (json{{"slideId", "s1"}}));
}

TEST_F(ServerRenderTest, UnsavedEditsComeFromTheEditorsSnapshot) {
  // The author's unsaved edit turned the box green; only the snapshot knows it.
  json edited = doc;
  // Only this copy is changed. The file written in SetUp still has the red box, which is what lets
  // the pixels reveal the source used.
  edited["slides"][0]["objects"][0]["shape"]["fill"]["color"] = "#00ff00";
  editor.answer = [&](const json& e) -> std::optional<json> {
    // The unsaved-edits code is what leads to the second request, render_snapshot. Another
    // refusal, such as consent-denied in the next test, ends the call instead.
    if (e["tool"] == "prepare_render")
      return json{{"code", "unsaved-edits"},
                  {"error", "The course has edits that are not saved."},
                  {"hint", "Try: render from the snapshot."},
                  {"ok", false}};
    // The snapshot carries the document as text and each asset as a path with base64 bytes, so the
    // picture can be drawn without reading the saved folder.
    return json{{"data",
                 {{"document", edited.dump(2) + "\n"},
                  {"assets", {{{"path", "assets/pic.png"}, {"data", to_base64(blue_png())}}}}}},
                {"ok", true},
                {"summary", "Snapshot of slide \"s1\" for rendering."}};
  };
  auto s = server();
  ASSERT_TRUE(s->initialize());
  auto r = s->call(1, "render_slide", {{"slideId", "s1"}, {"maxSize", 640}}, 60000);
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->contains("isError")) << r->dump().substr(0, 400);
  EXPECT_EQ((*r)["structuredContent"]["data"]["source"], "snapshot");
  auto image = image_of(*r);
  // Red here would mean the saved file was rendered in place of the snapshot.
  EXPECT_TRUE(near(image.at(100, 180), 0x00ff00));
  EXPECT_TRUE(near(image.at(480, 180), 0x0000ff));
  // Waits for the second request, the one that follows the refused prepare_render.
  EXPECT_EQ((*editor.wait_for("request", 2))["tool"], "render_snapshot");
}

TEST_F(ServerRenderTest, TheEditorsRefusalStopsTheRender) {
  // Every request gets the same refusal, whichever tool it names, so neither the saved folder nor
  // a snapshot is released.
  editor.answer = [](const json&) -> std::optional<json> {
    return json{{"code", "consent-denied"},
                {"error", "Access denied by the user for assistant \"Claude Code\"."},
                {"hint", "Try: ask the user."},
                {"ok", false}};
  };
  auto s = server();
  ASSERT_TRUE(s->initialize());
  auto r = s->call(1, "render_slide", {{"slideId", "s1"}});
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["isError"], true);
  EXPECT_EQ((*r)["structuredContent"]["code"], "consent-denied");
  // The one entry left is the error text.
  EXPECT_EQ((*r)["content"].size(), 1u) << "no image";
}

}  // namespace
}  // namespace pelmar::mcp::testing

namespace pelmar::mcp::testing {
namespace {

TEST_F(ServerRenderTest, AccessibilityScanOfOneSlideAndOfTheCourse) {
  // SetUp has already saved the one-slide document, so the file is written again below. Two slides
  // make the scan of s1 and the scan of the course give different counts.
  doc["slides"].push_back({{"id", "s2"},
                           {"title", "Two"},
                           {"kind", "content"},
                           {"layout", "fixed"},
                           {"objects", json::array()}});
  std::ofstream(course + "/course.zoz.json") << doc.dump();
  editor.answer = [](const json&) -> std::optional<json> {
    return json{{"data", {{"ready", true}}}, {"ok", true}, {"summary", "Saved."}};
  };
  auto s = server();
  ASSERT_TRUE(s->initialize());
  auto r = s->call(1, "accessibility_scan", {{"slideId", "s1"}}, 60000);
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->contains("isError")) << r->dump().substr(0, 600);
  auto report = (*r)["structuredContent"]["data"];
  EXPECT_EQ(report["screensScanned"], 1);
  EXPECT_FALSE(report["passingCriteria"].empty());
  EXPECT_EQ((*editor.wait_for("request"))["tool"], "prepare_render");

  // Leaving out slideId asks for the whole course.
  r = s->call(2, "accessibility_scan", json::object(), 60000);
  ASSERT_FALSE(r->contains("isError")) << r->dump().substr(0, 600);
  EXPECT_TRUE(
      (*r)["structuredContent"]["summary"].get<std::string>().starts_with("Checked the course"));
  EXPECT_EQ((*r)["structuredContent"]["data"]["screensScanned"], 2);
  // The editor is asked again for the second scan, and the empty arguments show that the request
  // is for the course and not for a slide.
  EXPECT_EQ((*editor.wait_for("request", 2))["args"], json::object());
}

}  // namespace
}  // namespace pelmar::mcp::testing

namespace pelmar::mcp::testing {
namespace {

TEST_F(ServerRenderTest, ImageSamplesLargestShownFirstAndSmall) {
  // A second, larger picture (2000 x 1000 pixels) shown at a larger size.
  cairo_surface_t* big = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2000, 1000);
  cairo_t* cr = cairo_create(big);
  // A plain green fill lets one pixel identify this picture after scaling.
  cairo_set_source_rgb(cr, 0, 1, 0);
  cairo_paint(cr);
  // The context holds its own reference to the surface, so both have to be released; the surface
  // is kept until the PNG is written.
  cairo_destroy(cr);
  cairo_surface_write_to_png(big, (course + "/assets/wide.png").c_str());
  cairo_surface_destroy(big);
  doc["assets"].push_back(
      {{"id", "wide"}, {"type", "image"}, {"uri", "assets/wide.png"}, {"mimeType", "image/png"}});
  // The bounds decide the order of the samples: 1280 x 640 on the slide is larger than the
  // fixture's picture, so wide comes first although it was added last.
  doc["slides"][0]["objects"].push_back(
      {{"id", "banner"},
       {"name", "Banner"},
       {"type", "image"},
       {"bounds", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 640}}},
       {"image", {{"assetId", "wide"}}},
       {"accessibility", {{"altText", "A green field"}}}});
  std::ofstream(course + "/course.zoz.json") << doc.dump();
  editor.answer = [](const json&) -> std::optional<json> {
    return json{{"data", {{"ready", true}}}, {"ok", true}, {"summary", "Saved."}};
  };
  auto s = server();
  ASSERT_TRUE(s->initialize());
  auto r = s->call(1, "get_image_style_samples", json::object(), 60000);
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->contains("isError")) << r->dump().substr(0, 600);
  auto samples = (*r)["structuredContent"]["data"]["samples"];
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0]["assetId"], "wide");
  EXPECT_EQ(samples[0]["altText"], "A green field");
  EXPECT_EQ(samples[1]["assetId"], "pic");
  // The images in content follow the order of samples, so entry 0 belongs to wide and entry 1 to
  // pic.
  auto first = decode(from_base64((*r)["content"][0]["data"].get<std::string>()));
  // The 2000 x 1000 picture is scaled by 0.384 to a longest side of 768, which gives a height of
  // 384 and keeps the proportions.
  EXPECT_EQ(first.width, 768);
  EXPECT_EQ(first.height, 384);
  EXPECT_TRUE(near(first.at(10, 10), 0x00ff00));
  auto second = decode(from_base64((*r)["content"][1]["data"].get<std::string>()));
  EXPECT_EQ(second.width, 64) << "never enlarged";

  r = s->call(2, "get_image_style_samples", {{"count", 1}}, 60000);
  EXPECT_EQ((*r)["structuredContent"]["data"]["samples"].size(), 1u);
  // A count that is too high is refused as an error rather than cut down to what the course has.
  r = s->call(3, "get_image_style_samples", {{"count", 9}});
  EXPECT_EQ((*r)["isError"], true);
}

}  // namespace
}  // namespace pelmar::mcp::testing

namespace pelmar::mcp::testing {
namespace {

TEST_F(ServerRenderTest, AnUnsavedCourseRendersFromTheSnapshotOnly) {
  // The nullopt stands for the folder: the hub now has a project named Draft with no saved place
  // on disk.
  ASSERT_TRUE(agent::hub_set_unsaved_project(*m.hub, "Draft", std::nullopt));
  editor.answer = [&](const json& e) -> std::optional<json> {
    // Any other tool is refused, so the render succeeds only if the server goes to the snapshot
    // directly.
    if (e["tool"] != "render_snapshot")
      return json{{"ok", false}, {"error", "unexpected"}, {"hint", "Try: no."}};
    // No assets are sent, so this test checks the source and the width and leaves the picture's
    // pixels alone.
    return json{{"data", {{"document", doc.dump(2) + "\n"}, {"assets", json::array()}}},
                {"ok", true},
                {"summary", "Snapshot of slide \"s1\" for rendering."}};
  };
  auto s = server();
  ASSERT_TRUE(s->initialize());
  auto r = s->call(1, "render_slide", {{"slideId", "s1"}, {"maxSize", 320}}, 60000);
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->contains("isError")) << r->dump().substr(0, 400);
  EXPECT_EQ((*r)["structuredContent"]["data"]["source"], "snapshot");
  EXPECT_EQ((*r)["structuredContent"]["data"]["width"], 320);
  EXPECT_EQ((*editor.wait_for("request"))["tool"], "render_snapshot");
  EXPECT_EQ(editor.count("request"), 1u) << "no prepare_render for a course without a folder";

  // The whole course of an unsaved course cannot be read from one slide's snapshot.
  r = s->call(2, "accessibility_scan", json::object());
  EXPECT_EQ((*r)["isError"], true);
  // The hint has to name the tool that gets the assistant out of this state, since a saved course
  // can be scanned whole.
  EXPECT_NE((*r)["structuredContent"]["hint"].get<std::string>().find("save_project"),
            std::string::npos);
}

}  // namespace
}  // namespace pelmar::mcp::testing

namespace pelmar::mcp::testing {
namespace {

// The fixture's slide with a cue point at 2 s that shows a green layer over the right half, and a
// click on the red box that sets a variable.
json played_fixture(json doc) {
  // doc was passed by value, so the fixture's own copy stays as it was and the caller must save
  // the returned one.
  auto& slide = doc["slides"][0];
  slide["durationSeconds"] = 10;
  // The inner pairs form one object and the outer braces wrap it in an array. Dropping a brace
  // level would change the JSON type without a compile error.
  slide["cuePoints"] = {{{"id", "c1"}, {"timeSeconds", 2}}};
  slide["layers"] = {{{"id", "popup"},
                      {"name", "Popup"},
                      {"objects",
                       {{{"id", "green"},
                         {"type", "shape"},
                         {"bounds", {{"x", 640}, {"y", 0}, {"width", 640}, {"height", 720}}},
                         {"shape", {{"fill", {{"type", "solid"}, {"color", "#00ff00"}}}}}}}}}};
  // The three triggers cover three outcomes: the cue point opens the layer, the script is there to
  // be skipped, and the click changes a variable.
  slide["triggers"] = {
      {{"id", "at-cue"},
       {"event", {{"type", "cuePoint"}, {"cuePointId", "c1"}}},
       {"actions", {{{"type", "showLayer"}, {"layerId", "popup"}}}}},
      {{"id", "script"},
       {"event", {{"type", "timelineStart"}}},
       {"actions", {{{"type", "executeJavaScript"}, {"code", "course.object('Box').hide();"}}}}},
      {{"id", "on-box"},
       {"event", {{"type", "click"}, {"objectId", "box"}}},
       {"actions",
        {{{"type", "setVariable"},
          {"variableId", "clicked"},
          {"operator", "assign"},
          {"value", {{"literal", true}}}}}}}};
  // It starts as false, so a true value after playing shows that the click trigger ran.
  doc["variables"] = {{{"id", "clicked"},
                       {"name", "clicked"},
                       {"type", "boolean"},
                       {"kind", "user"},
                       {"defaultValue", false}}};
  return doc;
}

TEST_F(ServerRenderTest, PlaySlideReportsTheLayerShownAtItsCuePointAndTheClicks) {
  std::ofstream(course + "/course.zoz.json") << played_fixture(doc).dump();
  editor.answer = [](const json&) -> std::optional<json> {
    return json{{"data", {{"ready", true}}}, {"ok", true}, {"summary", "Saved."}};
  };
  auto s = server();
  ASSERT_TRUE(s->initialize());
  // Three seconds take the playback past the cue point at 2 s. One click names the red box by a
  // label other than its id, and the other names an object the slide does not have.
  auto r = s->call(1, "play_slide",
                   {{"slideId", "s1"}, {"seconds", 3}, {"click", {"Red box", "nothing"}}}, 60000);
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->contains("isError")) << r->dump().substr(0, 600);
  auto data = (*r)["structuredContent"]["data"];
  EXPECT_EQ(data["end"]["openLayers"], json::array({"popup"}));
  EXPECT_EQ(data["end"]["variables"]["clicked"], true);
  EXPECT_EQ(data["end"]["screen"]["id"], "s1");
  // The clicks are reported in the order asked. A target that matches nothing is no error: it gets
  // a null objectId and zero triggers.
  EXPECT_EQ(data["clicks"],
            (json{{{"target", "Red box"}, {"objectId", "box"}, {"triggersFired", 1}},
                  {{"target", "nothing"}, {"objectId", nullptr}, {"triggersFired", 0}}}));
  // -1 means the event was not seen. If both were missing they would still be equal, so the lower
  // bound on cue_at is what catches that case.
  double cue_at = -1, shown_at = -1;
  for (const auto& e : data["events"]) {
    if (e["type"] == "cuePointReached" && e["cuePointId"] == "c1") cue_at = e["at"].get<double>();
    if (e["type"] == "layerShown" && e["layerId"] == "popup") shown_at = e["at"].get<double>();
  }
  // Event times are in milliseconds, so the cue point at 2 s is due at 2000. The 100 ms above it
  // leave room for the playback's steps.
  EXPECT_GE(cue_at, 2000);
  EXPECT_LT(cue_at, 2100);
  // The layer must carry the same time as the cue point that opened it, with no step in between.
  EXPECT_EQ(shown_at, cue_at);
  EXPECT_EQ(data["events"][0]["type"], "slideEntered");
  // Course scripts stay off here, as in the editor's own player.
  bool script_skipped = false;
  for (const auto& e : data["events"])
    script_skipped =
        script_skipped || (e["type"] == "actionSkipped" && e["action"] == "executeJavaScript" &&
                           e["reason"] == "executeJavaScript");
  EXPECT_TRUE(script_skipped);
  auto image = image_of(*r);
  // No maxSize was given, and x = 1000 is read as a slide position: it lies inside the layer,
  // which spans 640 to 1280, while x = 100 lies in the red box.
  EXPECT_TRUE(near(image.at(100, 180), 0xff0000));
  EXPECT_TRUE(near(image.at(1000, 180), 0x00ff00)) << "the layer shown at 2 s is in the picture";
  EXPECT_NE((*r)["structuredContent"]["summary"].get<std::string>().find(
                "for 3 s of course time and 2 clicks"),
            std::string::npos);

  // Before the cue point nothing is shown yet.
  r = s->call(2, "play_slide", {{"slideId", "s1"}, {"seconds", 1}}, 60000);
  ASSERT_FALSE(r->contains("isError")) << r->dump().substr(0, 600);
  EXPECT_EQ((*r)["structuredContent"]["data"]["end"]["openLayers"], json::array());
  // One second ends before the cue point at 2 s, so the blue picture is still uncovered where the
  // layer would be.
  EXPECT_TRUE(near(image_of(*r).at(1000, 300), 0x0000ff));
}

TEST_F(ServerRenderTest, PlaySlideRefusesBadArgumentsBeforeAskingTheEditor) {
  auto s = server();
  ASSERT_TRUE(s->initialize());
  json many = json::array();
  // 21 clicks are more than one call accepts, though each of them names a usable target.
  for (int i = 0; i < 21; ++i) many.push_back("box");
  // Each case breaks one rule: the first has no slideId, the next two have seconds out of range,
  // and the last three have a click value that is too long, holds an unusable entry or is a string
  // instead of a list.
  for (const auto& args :
       {json{{"seconds", 1}}, json{{"slideId", "s1"}, {"seconds", 61}},
        json{{"slideId", "s1"}, {"seconds", -1}}, json{{"slideId", "s1"}, {"click", many}},
        json{{"slideId", "s1"}, {"click", {""}}}, json{{"slideId", "s1"}, {"click", "box"}}}) {
    auto r = s->call(1, "play_slide", args);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["isError"], true) << args.dump();
  }
  // No answer is set in this test because no request should come: the arguments are checked before
  // the editor is asked for consent.
  EXPECT_EQ(editor.count("request"), 0u);
}

}  // namespace
}  // namespace pelmar::mcp::testing
