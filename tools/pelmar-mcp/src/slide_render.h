// render_slide: the course data behind one slide (read from the saved folder after the editor's
// prepare_render, or the editor's snapshot of an unsaved course), made into one self-contained
// page and captured off-screen by the renderer child.
#pragma once

#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "relay.h"

namespace pelmar::mcp {

struct SlideData {
  nlohmann::json document;
  std::string slide_id;
  std::map<std::string, std::string> assets;  // project-relative path -> data: URL
};

struct RenderEnv {
  std::string renderer;     // the pelmar-mcp-render program
  std::string script;       // the built render page script
  std::string scan_script;  // the built scan page script
  Millis limit{30'000};
};

struct RenderedSlide {
  std::string png;
  int width = 0;
  int height = 0;
};

constexpr int kRenderMaxSide = 2560;
constexpr double kPlayMaxSeconds = 60;
constexpr std::size_t kPlayMaxClicks = 20;
constexpr std::size_t kSavedAssetsLimit = 40u * 1024u * 1024u;

// The slide and its assets from a saved course folder, through the bounded, link-refusing read.
std::expected<SlideData, nlohmann::json> saved_slide_data(const std::string& folder,
                                                          const std::string& slide_id);
// The same from the editor's `render_snapshot` answer.
std::expected<SlideData, nlohmann::json> snapshot_slide_data(const nlohmann::json& data,
                                                             const std::string& slide_id);

// The page the renderer loads: no network, the render script allowed by its hash only. A scan
// page runs the pre-publish accessibility check instead of showing one slide.
std::string render_page(const SlideData& data, const std::string& script, std::string_view mode,
                        const nlohmann::json& play = nullptr);

// The accessibility report for the course data (one slide, or every slide when slide_id is "").
std::expected<nlohmann::json, Failure> scan_report(const SlideData& data, const RenderEnv& env);

// The course data behind a tool: prepare_render and the saved folder, or the editor's snapshot
// (an unsaved course, or "unsaved-edits"). A refusal comes back as the tool's whole result.
std::expected<SlideData, nlohmann::json> course_data(const std::string& slide_id, Relay& relay,
                                                     CallControl& control, bool& from_snapshot);

std::expected<RenderedSlide, Failure> render_png(const SlideData& data, int max_side,
                                                 const RenderEnv& env);

nlohmann::json accessibility_scan_tool(const nlohmann::json& args, Relay& relay,
                                       const RenderEnv& env, CallControl& control);

// Up to `count` of the course's images, largest shown area first, each at most 768 pixels.
nlohmann::json image_samples_tool(const nlohmann::json& args, Relay& relay, const RenderEnv& env,
                                  CallControl& control);

// play_slide: the slide played from its start for up to 60 s of course time, then the named
// objects clicked in order; the harness bridge's events and end state, and a PNG of the end.
nlohmann::json play_slide_tool(const nlohmann::json& args, Relay& relay, const RenderEnv& env,
                               CallControl& control);

// The whole tool: consent through the editor first, then the capture.
nlohmann::json render_slide_tool(const nlohmann::json& args, Relay& relay, const RenderEnv& env,
                                 CallControl& control);

}  // namespace pelmar::mcp
