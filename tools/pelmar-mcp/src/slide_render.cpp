/*
 * Produces pictures, play reports, accessibility reports and image samples of a course by running
 * an external renderer on a self-contained HTML page. Each tool checks its arguments and asks
 * course_data() for the document and its assets, which come from the saved folder or from the
 * editor's snapshot over the Relay. render_page() packs them with a script into one page, and
 * run_renderer() feeds that page to a child process and collects its output. Renderer trouble
 * travels as a Failure that the tools convert, while errors from course_data() are finished tool
 * results and are returned unchanged. Renderer runs share one lock, so concurrent tools take
 * turns.
 */
#include "slide_render.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "agent_channel/user_only.h"
#include "json_depth.h"
#include "preview_asset_read.h"
#include "tool_calls.h"

namespace pelmar::mcp {
namespace {

constexpr std::uint64_t kDocumentLimit = kPreviewAssetMaxBytes;
// Caps everything read from the renderer's output, so reports and sample messages count against it
// too.
constexpr std::size_t kPngLimit = 64u * 1024u * 1024u;

// The body of a refused call; it still has to go through tool_result() before it reaches the
// client. Failures take the other way, through failure_result().
nlohmann::json refusal(const std::string& error, const std::string& hint) {
  return {{"ok", false}, {"error", error}, {"hint", hint}};
}

std::string base64(std::string_view bytes) {
  // EVP_EncodeBlock writes a closing NUL after the text, so the buffer holds one byte more than
  // the encoding. 4 bytes need 4 * 2 + 1 = 9, and the resize to n leaves 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> unbase64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes. "QQ==" returns 3, and taking off the 2
  // padding characters leaves the single byte "A".
  std::size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// The type the asset declares wins over the file extension. A path without a dot, or with an
// extension not in the table, becomes application/octet-stream.
std::string mime_of(const nlohmann::json& asset, const std::string& path) {
  if (asset.contains("mimeType") && asset["mimeType"].is_string())
    return asset["mimeType"].get<std::string>();
  auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  // std::tolower is undefined for negative values, so each char goes through unsigned char first.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::map<std::string, std::string> types{
      {"png", "image/png"},    {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},    {"webp", "image/webp"}, {"svg", "image/svg+xml"},
      {"woff2", "font/woff2"}, {"woff", "font/woff"},  {"ttf", "font/ttf"},
      {"otf", "font/otf"},     {"mp4", "video/mp4"},   {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"}};
  auto it = types.find(ext);
  return it != types.end() ? it->second : "application/octet-stream";
}

// Every string inside a value, without recursion (course documents nest deeply).
void strings_in(const nlohmann::json& root, std::set<std::string>& out) {
  std::vector<const nlohmann::json*> stack{&root};
  while (!stack.empty()) {
    // Iterating an object yields its values, so keys are not collected.
    const auto* v = stack.back();
    stack.pop_back();
    if (v->is_string())
      out.insert(v->get<std::string>());
    else if (v->is_structured())
      for (const auto& child : *v) stack.push_back(&child);
  }
}

// The result points into `doc`, which must outlive it. The first slide with the id wins, and null
// means none has it.
const nlohmann::json* find_slide(const nlohmann::json& doc, const std::string& id) {
  if (!doc.is_object() || !doc.contains("slides") || !doc["slides"].is_array()) return nullptr;
  for (const auto& s : doc["slides"])
    if (s.is_object() && s.value("id", std::string()) == id) return &s;
  return nullptr;
}

nlohmann::json no_slide(const std::string& id) {
  return refusal("There is no slide \"" + id + "\" in the open course.",
                 "Try: call get_outline for slide ids, then render_slide with one of them.");
}

// The assets a slide shows: ids named anywhere in the slide, and the theme's fonts.
std::vector<const nlohmann::json*> slide_assets(const nlohmann::json& doc,
                                                const nlohmann::json& slide) {
  // Any string equal to an asset id counts as a use, whatever field it sits in, so new kinds of
  // objects need no change here. When the whole document is passed as the slide, the ids inside
  // its own asset list are collected too, and every present asset is selected.
  std::set<std::string> named;
  strings_in(slide, named);
  if (doc.contains("theme")) strings_in(doc["theme"], named);
  std::vector<const nlohmann::json*> out;
  if (!doc.contains("assets") || !doc["assets"].is_array()) return out;
  for (const auto& a : doc["assets"]) {
    if (!a.is_object() || !a.contains("id") || !a["id"].is_string() || !a.contains("uri") ||
        !a["uri"].is_string())
      continue;
    // An asset that does not state its availability is taken as present.
    auto availability = a.value("availability", std::string("present"));
    if (availability == "external" || availability == "missing") continue;
    if (named.count(a["id"].get<std::string>())) out.push_back(&a);
  }
  return out;
}

// A variable that is set but empty counts as no display. Either X11 or Wayland is enough.
bool has_display() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// The Content-Security-Policy source that permits one inline script by its SHA-256. The browser
// hashes the exact bytes between the script tags, so render_page() must insert the script
// unchanged, without even an added line feed.
std::string hash_source(const std::string& script) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(script.data(), script.size(), digest, &len, EVP_sha256(), nullptr);
  return "'sha256-" + base64(std::string_view(reinterpret_cast<char*>(digest), len)) + "'";
}

std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the renderer child writes: a PNG, the page's one message, or the message, a line feed and
// the PNG (a played slide).
enum class Output { Png, Message, Play };

// The renderer child: its own process group, killed whole at the limit.
std::expected<std::string, Failure> run_renderer(const RenderEnv& env, const std::string& page,
                                                 int width, int height, double zoom,
                                                 Output output) {
  // Held until the function returns, so a second caller waits here for the whole run of the first.
  // The time limit is taken further down and does not include that wait.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  auto tmp = private_temp_dir();
  if (!tmp) return std::unexpected(Failure{"render-failed", tmp.error()});
  std::string templ = *tmp + "/mcp-render-XXXXXX";
  if (!::mkdtemp(templ.data()))
    return std::unexpected(
        Failure{"render-failed", "The renderer's private folder could not be made."});
  // mkdtemp has replaced the XXXXXX in `templ` with the real name by now.
  const std::string work = templ;
  // O_CLOEXEC closes the original pipe ends at exec, while the copies dup2 makes on 0 and 1 stay
  // open. Without it the child would hold the write end of its own input and never see the page
  // end.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    return std::unexpected(Failure{"render-failed", system_error_text(errno)});
  std::string w = std::to_string(width), h = std::to_string(height), z = std::to_string(zoom);
  pid_t pid = ::fork();
  // The new group takes the child's pid as its id, which is what makes kill(-pid) below reach the
  // renderer and the helpers it starts.
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    // Whatever WebKit keeps goes to the private folder removed afterwards.
    ::setenv("XDG_CACHE_HOME", (work + "/cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);  // an off-screen page needs no accessibility bus
    // For a plain PNG the mode is null, which ends the argument list right after the zoom.
    const char* mode = output == Output::Message ? "message"
                       : output == Output::Play  ? "play"
                                                 : nullptr;
    const char* argv[] = {env.renderer.c_str(), w.c_str(), h.c_str(), z.c_str(), mode, nullptr};
    ::execv(env.renderer.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The page is written from a second thread while this one reads. If one thread did both in turn,
  // the child could block on a full output pipe while the parent blocked on a full input pipe.
  // Closing the descriptor tells the child that the page is complete. The thread borrows `page`,
  // so it must be joined before this function returns.
  std::thread feeder([fd = in[1], &page] {
    std::size_t done = 0;
    while (done < page.size()) {
      ssize_t n = ::write(fd, page.data() + done, page.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  std::string png;
  // One deadline for the whole run. Each turn of the loop polls for what is left of it, so a child
  // that sends a little at a time gains no extra time.
  auto end = std::chrono::steady_clock::now() + env.limit;
  bool timed_out = false;
  for (;;) {
    auto left = std::chrono::duration_cast<Millis>(end - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      timed_out = true;
      break;
    }
    char chunk[65536];
    ssize_t n = ::read(out[0], chunk, sizeof chunk);
    // Zero is the end of the output, which comes once every process holding the write end has
    // closed it.
    if (n <= 0) break;
    png.append(chunk, static_cast<std::size_t>(n));
    // Too much output leaves by the same way as a timeout: the group is killed and what was read
    // is dropped.
    if (png.size() > kPngLimit) {
      timed_out = true;
      break;
    }
  }
  // On a timeout the group has to be killed before the waitid() below, which would otherwise wait
  // for a child that may never exit.
  if (timed_out) ::kill(-pid, SIGKILL);
  ::close(out[0]);
  // Wait for the child without reaping it, so its group id cannot be reused before the helpers
  // WebKit left in the group are ended.
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  ::kill(-pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Joined after the group is killed, because a feeder blocked on a full pipe is released only
  // when the reading end is gone.
  feeder.join();
  // A private folder that cannot be removed does not change the outcome of the render.
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  if (timed_out)
    return std::unexpected(
        Failure{"render-failed", "Rendering the slide took longer than 30 seconds."});
  // The callers have already checked has_display(), so exit code 4 covers a display variable that
  // is set while the renderer still reports no display.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 4)
    return std::unexpected(Failure{
        "renderer-missing", "Slides can be rendered only in a desktop session with a display."});
  constexpr std::string_view kPngMagic = "\x89PNG\r\n\x1a\n";
  // The exit code alone is not trusted to mean a usable result; the output must also start as its
  // kind does. For Play this guarantees that a line feed exists, which capture() relies on when it
  // splits the report from the picture.
  bool shaped = output == Output::Png ? png.starts_with(kPngMagic)
                : output == Output::Message
                    ? png.starts_with("{")
                    : png.starts_with("{") &&
                          png.find(std::string("\n") + std::string(kPngMagic)) != std::string::npos;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !shaped)
    return std::unexpected(Failure{"render-failed", "The slide could not be rendered."});
  return png;
}

}  // namespace

// Builds the page data from the course folder on disk. An empty `slide_id` selects the whole
// course. Assets are keyed by their uri, the same key snapshot_slide_data() uses, so render_page()
// need not know where they came from.
std::expected<SlideData, nlohmann::json> saved_slide_data(const std::string& folder,
                                                          const std::string& slide_id) {
  auto text = read_preview_asset_file(folder, "course.zoz.json", kDocumentLimit);
  if (!text)
    return std::unexpected(refusal("The course file of " + folder + " could not be read.",
                                   "Try: call save_project, then render_slide again."));
  auto doc = read_json(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  if (!doc || !doc->is_object())
    return std::unexpected(refusal("The saved course in " + folder + " is not readable.",
                                   "Try: call validate, then save_project."));
  // For the whole course the document itself stands in for the slide, which makes slide_assets()
  // select everything present.
  const auto* slide = slide_id.empty() ? &*doc : find_slide(*doc, slide_id);
  if (!slide) return std::unexpected(no_slide(slide_id));
  SlideData data{*doc, slide_id, {}};
  std::size_t total = 0;
  for (const auto* a : slide_assets(*doc, *slide)) {
    auto path = (*a)["uri"].get<std::string>();
    // Two assets may share a file, which is then read and counted once. Paths outside "assets/" or
    // refused by the path check are left out without failing the slide.
    if (data.assets.count(path) || !path.starts_with("assets/") || !check_preview_asset_path(path))
      continue;
    // The limit covers all files together: each read is given what the earlier ones left of it.
    auto bytes = read_preview_asset_file(folder, path, kSavedAssetsLimit - total);
    if (!bytes) continue;  // a missing file shows as the player's placeholder
    total += bytes->size();
    // Files are embedded as data URLs because the page's policy admits images, fonts and media
    // from no other source.
    data.assets[path] =
        "data:" + mime_of(*a, path) + ";base64," +
        base64(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
  return data;
}

// Builds the same SlideData from the editor's answer, in which the document is a string of JSON
// inside the JSON and so needs a parse of its own.
std::expected<SlideData, nlohmann::json> snapshot_slide_data(const nlohmann::json& data,
                                                             const std::string& slide_id) {
  if (!data.is_object() || !data.contains("document") || !data["document"].is_string())
    return std::unexpected(
        refusal("Pelmar sent an unreadable snapshot.", "Try: call render_slide again."));
  auto doc = read_json(data["document"].get<std::string>());
  if (!doc || !doc->is_object())
    return std::unexpected(
        refusal("Pelmar sent an unreadable snapshot.", "Try: call render_slide again."));
  const auto* slide = slide_id.empty() ? &*doc : find_slide(*doc, slide_id);
  if (!slide) return std::unexpected(no_slide(slide_id));
  SlideData out{*doc, slide_id, {}};
  // The slide's assets by path, used to accept only files the slide names and to find their
  // declared types.
  std::map<std::string, const nlohmann::json*> by_path;
  for (const auto* a : slide_assets(*doc, *slide)) by_path[(*a)["uri"].get<std::string>()] = a;
  if (data.contains("assets") && data["assets"].is_array())
    for (const auto& item : data["assets"]) {
      if (!item.is_object() || !item.contains("path") || !item["path"].is_string() ||
          !item.contains("data") || !item["data"].is_string())
        continue;
      auto path = item["path"].get<std::string>();
      auto it = by_path.find(path);
      // The decoding is just a check that the text is Base64. The text itself goes into the data
      // URL as received, which saves encoding it again.
      if (it == by_path.end() || !unbase64(item["data"].get<std::string>())) continue;
      out.assets[path] =
          "data:" + mime_of(*it->second, path) + ";base64," + item["data"].get<std::string>();
    }
  return out;
}

// Everything the page needs is inside it: the data as a JSON block, the script and the styles.
// `mode` tells the script what to do, and `play` is added to the data only when it is not null. An
// empty slide id is passed as null, meaning the whole course.
std::string render_page(const SlideData& data, const std::string& script, std::string_view mode,
                        const nlohmann::json& play) {
  const auto* slide = find_slide(data.document, data.slide_id);
  // Each dimension is looked up on its own, first in the slide's canvas and then in the course's.
  auto size = [&](const char* key) {
    if (slide && slide->contains("canvas") && (*slide)["canvas"].contains(key))
      return (*slide)["canvas"][key].get<double>();
    return data.document["canvas"].value(key, 0.0);
  };
  nlohmann::json payload{
      {"mode", std::string(mode)},
      {"document", data.document},
      {"slideId", data.slide_id.empty() ? nlohmann::json() : nlohmann::json(data.slide_id)},
      {"assets", data.assets}};
  if (!play.is_null()) payload["play"] = play;
  // Bytes that are not valid UTF-8 are replaced; the default handler would throw in the middle of
  // a render.
  std::string json = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // "<" only occurs inside strings, where its escape means the same: no "</script>" in the data.
  std::string safe;
  safe.reserve(json.size());
  for (char c : json) safe += c == '<' ? std::string("\\u003c") : std::string(1, c);
  // Nothing may load unless listed here. The script runs because its hash matches, and the JSON
  // block needs no permission since its type makes it data.
  std::string csp = "default-src 'none'; script-src " + hash_source(script) +
                    "; style-src 'unsafe-inline'; img-src data:; font-src data:; media-src data:";
  char box[128];
  // The stage keeps the unscaled canvas size. Shrinking is left to the zoom argument given to the
  // renderer, so the layout does not depend on the size of the picture.
  std::snprintf(box, sizeof box, "width:%gpx;height:%gpx", size("width"), size("height"));
  // The stage and the data come before the script, so both exist when it runs.
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta "
         "http-equiv=\"Content-Security-Policy\" content=\"" +
         csp +
         "\"><title>render</title><style>html,body{margin:0;overflow:hidden;background:#fff}" +
         "#stage{" + box + "}</style></head><body><main id=\"stage\"></main>" +
         "<script id=\"pelmar-course\" type=\"application/json\">" + safe + "</script><script>" +
         script + "</script></body></html>";
}

namespace {

// The slide captured at its canvas size scaled to max_side; a played slide also gives its report.
std::expected<RenderedSlide, Failure> capture(const SlideData& data, int max_side,
                                              const RenderEnv& env, const nlohmann::json& play,
                                              std::string* report) {
  if (!has_display())
    return std::unexpected(Failure{
        "renderer-missing", "Slides can be rendered only in a desktop session with a display."});
  auto script = read_whole(env.script);
  if (!script || ::access(env.renderer.c_str(), X_OK) != 0)
    return std::unexpected(
        Failure{"renderer-missing", "This Pelmar installation has no slide renderer."});
  const auto* slide = find_slide(data.document, data.slide_id);
  double w = 0, h = 0;
  // The slide comes first, and the document is consulted only while no width has been found, so
  // width and height come from the same canvas.
  for (const auto* src : {slide, &data.document})
    if (src && src->contains("canvas") && (*src)["canvas"].is_object() && w == 0) {
      w = (*src)["canvas"].value("width", 0.0);
      h = (*src)["canvas"].value("height", 0.0);
    }
  // Also protects the division below from a zero size.
  if (!(w > 0 && h > 0))
    return std::unexpected(Failure{"render-failed", "The slide has no canvas size."});
  // Only shrinks. A 1920 x 1080 canvas with max_side 1280 gets 0.6667 and becomes 1280 x 720,
  // while 800 x 600 stays as it is.
  double scale = std::min(1.0, max_side / std::max(w, h));
  RenderedSlide out;
  // A very flat canvas could round to nothing: 4000 x 10 at max_side 64 gives a height of 0.16,
  // which is raised to 1.
  out.width = std::max(1, static_cast<int>(std::lround(w * scale)));
  out.height = std::max(1, static_cast<int>(std::lround(h * scale)));
  bool playing = !play.is_null();
  auto png = run_renderer(env, render_page(data, *script, playing ? "play" : "render", play),
                          out.width, out.height, scale, playing ? Output::Play : Output::Png);
  if (!png) return std::unexpected(png.error());
  if (playing) {
    // The first line feed is the separator, so the report has to be a single line. Later ones
    // belong to the PNG, whose signature itself contains two.
    auto split = png->find('\n');
    *report = png->substr(0, split);
    png->erase(0, split + 1);
  }
  out.png = std::move(*png);
  return out;
}

}  // namespace

// A null `play` selects the plain render, in which capture() does not touch the report pointer.
std::expected<RenderedSlide, Failure> render_png(const SlideData& data, int max_side,
                                                 const RenderEnv& env) {
  return capture(data, max_side, env, nullptr, nullptr);
}

// Runs the scan script in place of the player script, in a fixed 1280 x 720 view without zoom. The
// answer is a message instead of a picture. An empty slide id in `data` asks for the whole course.
std::expected<nlohmann::json, Failure> scan_report(const SlideData& data, const RenderEnv& env) {
  if (!has_display())
    return std::unexpected(
        Failure{"renderer-missing",
                "The accessibility check runs only in a desktop session with a display."});
  auto script = read_whole(env.scan_script);
  if (!script || ::access(env.renderer.c_str(), X_OK) != 0)
    return std::unexpected(
        Failure{"renderer-missing", "This Pelmar installation has no slide renderer."});
  auto text =
      run_renderer(env, render_page(data, *script, "scan"), 1280, 720, 1.0, Output::Message);
  if (!text) return std::unexpected(text.error());
  // run_renderer() has looked at no more than the opening brace, so the message is fully parsed
  // here.
  auto report = read_json(*text);
  if (!report || !report->is_object())
    return std::unexpected(
        Failure{"render-failed", "The accessibility check gave no readable report."});
  return std::move(*report);
}

// Decides where the course is read from and reports it in `from_snapshot`. Without unsaved edits
// the editor prepares the render and the saved folder is read; with them, one slide is taken from
// a snapshot. The error value is already a complete tool result, so callers return it without
// wrapping it again.
std::expected<SlideData, nlohmann::json> course_data(const std::string& slide_id, Relay& relay,
                                                     CallControl& control, bool& from_snapshot) {
  auto status = relay.status(control);
  if (!status) return std::unexpected(failure_result(status.error()));
  from_snapshot = status->value("unsaved", false) == true;
  if (!from_snapshot) {
    // The editor saves what it has and says so; its consent decides first.
    nlohmann::json args = nlohmann::json::object();
    if (!slide_id.empty()) args["slideId"] = slide_id;
    // Sent as a write, since the editor may save during it, and the relay does not repeat writes
    // on its own.
    auto prepared = relay.call("prepare_render", args, true, control);
    if (!prepared) return std::unexpected(failure_result(prepared.error()));
    if (prepared->value("ok", false) == true) {
      auto data = saved_slide_data((*status)["project"].get<std::string>(), slide_id);
      if (!data) return std::unexpected(tool_result(data.error()));
      return data;
    }
    // Edits can appear between the status and this call. That one code moves on to the snapshot,
    // and any other refusal goes back to the client as the editor gave it.
    if (prepared->value("code", std::string()) != "unsaved-edits")
      return std::unexpected(tool_result(*prepared));
    from_snapshot = true;
  }
  // The editor's snapshot holds one slide's assets, so a whole course needs a saved folder.
  if (slide_id.empty())
    return std::unexpected(tool_result(
        refusal("The course has edits that are not saved, so only one slide at a time can be read.",
                "Try: pass a slideId, or call save_project and ask again for the whole course.")));
  auto snap = relay.call("render_snapshot", {{"slideId", slide_id}}, false, control);
  if (!snap) return std::unexpected(failure_result(snap.error()));
  if (snap->value("ok", false) != true) return std::unexpected(tool_result(*snap));
  // If the answer has no "data", the lookup yields null and snapshot_slide_data() refuses it as
  // unreadable.
  auto data = snapshot_slide_data((*snap)["data"], slide_id);
  if (!data) return std::unexpected(tool_result(data.error()));
  return data;
}

nlohmann::json render_slide_tool(const nlohmann::json& args, Relay& relay, const RenderEnv& env,
                                 CallControl& control) {
  if (!args.contains("slideId") || !args["slideId"].is_string() ||
      args["slideId"].get<std::string>().empty())
    return tool_result(
        refusal("render_slide needs a slideId.",
                "Try: call get_outline for slide ids, then render_slide with one of them."));
  const auto slide_id = args["slideId"].get<std::string>();
  int max_side = 1280;
  // A size out of range is brought to the nearest limit and not refused: 10 becomes 64. A value
  // that is not an integer leaves the default of 1280.
  if (args.contains("maxSize") && args["maxSize"].is_number_integer())
    max_side = std::clamp(args["maxSize"].get<int>(), 64, kRenderMaxSide);
  bool from_snapshot = false;
  auto data = course_data(slide_id, relay, control, from_snapshot);
  if (!data) return data.error();
  auto png = render_png(*data, max_side, env);
  if (!png) return failure_result(png.error());
  nlohmann::json result{
      {"ok", true},
      {"data",
       {{"slideId", slide_id},
        {"width", png->width},
        {"height", png->height},
        {"source", from_snapshot ? "snapshot" : "saved"}}},
      {"summary", "Rendered slide \"" + slide_id + "\" (" + std::to_string(png->width) + " x " +
                      std::to_string(png->height) + " pixels)."}};
  auto out = tool_result(result);
  nlohmann::json image{{"type", "image"}, {"mimeType", "image/png"}, {"data", base64(png->png)}};
  // The picture goes ahead of the content tool_result() produced.
  out["content"].insert(out["content"].begin(), std::move(image));
  return out;
}

nlohmann::json play_slide_tool(const nlohmann::json& args, Relay& relay, const RenderEnv& env,
                               CallControl& control) {
  if (!args.contains("slideId") || !args["slideId"].is_string() ||
      args["slideId"].get<std::string>().empty())
    return tool_result(
        refusal("play_slide needs a slideId.",
                "Try: call get_outline for slide ids, then play_slide with one of them."));
  const auto slide_id = args["slideId"].get<std::string>();
  double seconds = 10;
  if (args.contains("seconds")) {
    // The negated comparison also refuses a value that does not compare at all. Zero is allowed.
    if (!args["seconds"].is_number() || !(args["seconds"].get<double>() >= 0) ||
        args["seconds"].get<double>() > kPlayMaxSeconds)
      return tool_result(refusal("seconds must be a number from 0 to 60.",
                                 "Try: pass seconds 10, or leave it out."));
    seconds = args["seconds"].get<double>();
  }
  nlohmann::json click = nlohmann::json::array();
  if (args.contains("click")) {
    // The length is tested first, and a list that fails is replaced by an empty one in the loop,
    // so an oversized list is not walked.
    bool ok = args["click"].is_array() && args["click"].size() <= kPlayMaxClicks;
    for (const auto& c : ok ? args["click"] : nlohmann::json::array())
      ok = ok && c.is_string() && !c.get<std::string>().empty() &&
           c.get<std::string>().size() <= 1024;
    if (!ok)
      return tool_result(
          refusal("click must be a list of at most 20 object ids or names.",
                  "Try: call get_slide for the object ids, then pass some of them in order."));
    click = args["click"];
  }
  bool from_snapshot = false;
  auto data = course_data(slide_id, relay, control, from_snapshot);
  if (!data) return data.error();
  std::string text;
  // The non-null play object is what switches capture() to the play mode and makes it fill `text`.
  auto png = capture(*data, 1280, env, {{"seconds", seconds}, {"click", click}}, &text);
  if (!png) return failure_result(png.error());
  auto report = read_json(text);
  if (!report || !report->is_object())
    return failure_result({"render-failed", "The played slide gave no readable report."});
  (*report)["width"] = png->width;
  (*report)["height"] = png->height;
  (*report)["source"] = from_snapshot ? "snapshot" : "saved";
  // Looking up a missing key here adds it as null, so a report without an end screen leaves
  // `ended` empty and the summary closes with a plain period.
  std::string ended = (*report)["end"]["screen"].is_object()
                          ? (*report)["end"]["screen"].value("id", std::string())
                          : std::string();
  auto count = (*report)["events"].size();
  char secs[32];
  // %g prints 10 as "10" and 2.5 as "2.5", where std::to_string would give "10.000000".
  std::snprintf(secs, sizeof secs, "%g", seconds);
  auto out = tool_result(
      {{"ok", true},
       {"data", *report},
       {"summary", "Played slide \"" + slide_id + "\" for " + secs + " s of course time" +
                       (click.empty() ? ""
                                      : " and " + std::to_string(click.size()) + " click" +
                                            (click.size() == 1 ? "" : "s")) +
                       ": " + std::to_string(count) + " event" + (count == 1 ? "" : "s") +
                       (ended.empty() ? "." : ", ending on slide \"" + ended + "\".")}});
  nlohmann::json image{{"type", "image"}, {"mimeType", "image/png"}, {"data", base64(png->png)}};
  out["content"].insert(out["content"].begin(), std::move(image));
  return out;
}

// Leaving slideId out checks the whole course, which course_data() can supply only from a saved
// folder. An empty string is refused so that a mistaken id does not turn into a scan of
// everything.
nlohmann::json accessibility_scan_tool(const nlohmann::json& args, Relay& relay,
                                       const RenderEnv& env, CallControl& control) {
  std::string slide_id;
  if (args.contains("slideId")) {
    if (!args["slideId"].is_string() || args["slideId"].get<std::string>().empty())
      return tool_result(refusal("slideId must be a slide id.",
                                 "Try: call get_outline for slide ids, or leave slideId out."));
    slide_id = args["slideId"].get<std::string>();
  }
  bool from_snapshot = false;
  auto data = course_data(slide_id, relay, control, from_snapshot);
  if (!data) return data.error();
  auto report = scan_report(*data, env);
  if (!report) return failure_result(report.error());
  auto violations = report->value("totalViolations", 0);
  auto screens = report->value("screensScanned", 0);
  std::string where = slide_id.empty() ? "the course" : "slide \"" + slide_id + "\"";
  return tool_result(
      {{"ok", true},
       {"data", *report},
       {"summary", "Checked " + where + ": " + std::to_string(violations) +
                       " accessibility problem" + (violations == 1 ? "" : "s") + " on " +
                       std::to_string(screens) + " screen" + (screens == 1 ? "" : "s") + "."}});
}

namespace {

// One image asset as a candidate for sampling. `shown_area` is in squared canvas units and stays 0
// for an image no object shows.
struct Sample {
  std::string asset_id;
  std::string path;
  std::string alt_text;
  double shown_area = 0;
};

// The course's images by the largest area any object shows them at, largest first.
std::vector<Sample> ranked_images(const nlohmann::json& doc) {
  // Ordered by asset id, so images with equal areas keep that order through the stable sort and
  // repeated calls choose the same ones.
  std::map<std::string, Sample> by_id;
  if (doc.contains("assets") && doc["assets"].is_array())
    for (const auto& a : doc["assets"])
      if (a.is_object() && a.value("type", std::string()) == "image" && a.contains("id") &&
          a["id"].is_string() && a.contains("uri") && a["uri"].is_string())
        by_id[a["id"].get<std::string>()] = {a["id"].get<std::string>(),
                                             a["uri"].get<std::string>(),
                                             a.value("altText", std::string()), 0};
  std::vector<const nlohmann::json*> stack{&doc["slides"]};
  while (!stack.empty()) {
    const auto* v = stack.back();
    stack.pop_back();
    if (v->is_array()) {
      for (const auto& c : *v) stack.push_back(&c);
    } else if (v->is_object()) {
      // Any object at any depth that has an image with an assetId counts, so images in nested
      // groups are found too.
      if (v->contains("image") && (*v)["image"].is_object() && (*v)["image"].contains("assetId") &&
          (*v)["image"]["assetId"].is_string()) {
        auto it = by_id.find((*v)["image"]["assetId"].get<std::string>());
        if (it != by_id.end()) {
          double area = 0;
          if (v->contains("bounds") && (*v)["bounds"].is_object())
            area = (*v)["bounds"].value("width", 0.0) * (*v)["bounds"].value("height", 0.0);
          // The largest single showing counts, not the sum: an image shown at 200 x 100 and at 400
          // x 300 ranks with 120000.
          it->second.shown_area = std::max(it->second.shown_area, area);
          // The asset's own alt text wins. Otherwise the first object visited that has one
          // supplies it, and the stack visits children last to first, so that is not document
          // order.
          if (v->contains("accessibility") && (*v)["accessibility"].is_object() &&
              (*v)["accessibility"].contains("altText") &&
              (*v)["accessibility"]["altText"].is_string() && it->second.alt_text.empty())
            it->second.alt_text = (*v)["accessibility"]["altText"].get<std::string>();
        }
      }
      for (const auto& c : *v)
        if (c.is_structured()) stack.push_back(&c);
    }
  }
  std::vector<Sample> out;
  for (auto& [id, s] : by_id) out.push_back(s);
  std::stable_sort(out.begin(), out.end(),
                   [](const Sample& a, const Sample& b) { return a.shown_area > b.shown_area; });
  return out;
}

}  // namespace

nlohmann::json image_samples_tool(const nlohmann::json& args, Relay& relay, const RenderEnv& env,
                                  CallControl& control) {
  int count = 4;
  if (args.contains("count")) {
    if (!args["count"].is_number_integer() || args["count"].get<int>() < 1 ||
        args["count"].get<int>() > 8)
      return tool_result(
          refusal("count must be a whole number from 1 to 8.", "Try: pass count 4."));
    count = args["count"].get<int>();
  }
  bool from_snapshot = false;
  // The empty id asks for the whole course, so unsaved edits end the call here with the refusal
  // from course_data().
  auto data = course_data("", relay, control, from_snapshot);
  if (!data) return data.error();
  std::vector<Sample> chosen;
  // An image whose file was not loaded is passed over and the next largest takes its place, so the
  // count is still filled when enough images remain.
  for (auto& s : ranked_images(data->document))
    if (data->assets.count(s.path) && static_cast<int>(chosen.size()) < count) chosen.push_back(s);
  nlohmann::json listed = nlohmann::json::array();
  nlohmann::json content = nlohmann::json::array();
  // A course without usable images needs no renderer, so it gets its answer even where there is no
  // display.
  if (!chosen.empty()) {
    // The page carries the full document but just the chosen files, which keeps it small.
    SlideData only{data->document, "", {}};
    for (auto& s : chosen) only.assets[s.path] = data->assets[s.path];
    if (!has_display())
      return failure_result(
          {"renderer-missing", "Image samples are made only in a desktop session with a display."});
    auto script = read_whole(env.script);
    if (!script || ::access(env.renderer.c_str(), X_OK) != 0)
      return failure_result(
          {"renderer-missing", "This Pelmar installation has no slide renderer."});
    // The answer is an object that maps each asset path to a PNG data URL; the 64 x 64 page itself
    // is not captured.
    auto text =
        run_renderer(env, render_page(only, *script, "samples"), 64, 64, 1.0, Output::Message);
    if (!text) return failure_result(text.error());
    auto made = read_json(*text);
    if (!made || !made->is_object())
      return failure_result({"render-failed", "The image samples could not be made."});
    for (auto& s : chosen) {
      // A path missing from the answer reads as null and is skipped. The picture and its entry in
      // `listed` are added together, so the two lists stay in step.
      const auto& url = (*made)[s.path];
      if (!url.is_string() || !url.get<std::string>().starts_with("data:image/png;base64,"))
        continue;
      // 22 is the length of "data:image/png;base64,", so just the Base64 text remains.
      content.push_back({{"type", "image"},
                         {"mimeType", "image/png"},
                         {"data", url.get<std::string>().substr(22)}});
      listed.push_back(
          {{"assetId", s.asset_id}, {"altText", s.alt_text}, {"shownArea", s.shown_area}});
    }
  }
  auto n = listed.size();
  auto out =
      tool_result({{"ok", true},
                   {"data", {{"samples", listed}}},
                   {"summary", n == 0 ? std::string("The course has no images to sample.")
                                      : "Sampled " + std::to_string(n) +
                                            " of the course's images, largest shown first."}});
  // Each insertion goes to the front, so walking backwards keeps the order: for samples A and B, B
  // is inserted first and A then lands before it, ahead of the existing content.
  for (auto it = content.rbegin(); it != content.rend(); ++it)
    out["content"].insert(out["content"].begin(), *it);
  return out;
}

}  // namespace pelmar::mcp
