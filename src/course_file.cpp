/*
 * Turns a path picked in a dialog, passed as a program argument or built from a default name into
 * a course folder the window may use. Opening a course checks the path text, looks at the disk
 * without following a final link, resolves the folder, grants access and answers JSON. Creating
 * one first computes a plan that changes nothing on disk, then makes the folder, grants it and
 * reports the name really used. The start-up course and the planned import parents live in
 * CourseFileState, each under its own mutex. The command table at the end ties these steps
 * together, and their order matters there.
 */
#include "course_file.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "agent_channel/user_only.h"
#include "course_file_recent.h"
#include "platform/known_folders.h"
#include "shell/fs_scope.h"

namespace pelmar {

namespace {

// The length test has to come first, because the subtraction below it would wrap around for a text
// shorter than the suffix. The casts to unsigned char are needed because tolower is undefined for
// negative char values, which UTF-8 bytes can be.
bool iequals_suffix(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  auto tail = text.substr(text.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

// With equal lengths the suffix is the whole text, so this is a full comparison.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && iequals_suffix(a, b);
}

// Splits on "/" and drops empty and "." parts, so "/a//./b/" gives "a" and "b". A ".." part is
// kept as it is. The results are views into `p`, so the string behind it must outlive them.
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    std::size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    // Both indexes are equal here only when trailing slashes ran to the end of the text.
    if (j > i) {
      auto c = p.substr(i, j - i);
      if (c != ".") out.push_back(c);
    }
    i = j;
  }
  return out;
}

// Uses lstat so that a link is reported as a link, even a dangling one, and not as its target.
bool lstat_ok(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

// Expects a `st` filled without following links; after a following stat, a link to a folder would
// pass as a real folder.
bool plain_folder(const struct stat& st) { return S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode); }

std::string err_text(int err) { return system_error_text(err); }

}  // namespace

// Looser than is_course_file_name: a bare ".pelmar" passes here, and so does a name that is not
// UTF-8.
bool has_course_extension(std::string_view name) {
  return iequals_suffix(name, ".pelmar") || iequals_suffix(name, ".course");
}

bool is_course_file_name(std::string_view name) {
  if (!shell::is_valid_utf8(name)) return false;
  // Both suffixes are 7 bytes long, so a size above 7 demands a stem: "a.pelmar" has 8 and passes,
  // ".pelmar" alone does not.
  if (iequals_suffix(name, ".pelmar")) return name.size() > 7;
  if (iequals_suffix(name, ".course")) return name.size() > 7;
  return false;
}

// Compares text only and never asks the disk, so two routes to one folder through a link count as
// different. The leading slash is compared separately because components drops it: "a/b" and
// "/a/b" differ, while "/a//b/" and "/a/b" match.
bool same_path(std::string_view a, std::string_view b) {
  bool ra = !a.empty() && a.front() == '/';
  bool rb = !b.empty() && b.front() == '/';
  return ra == rb && components(a) == components(b);
}

std::string file_name_of(std::string_view path) {
  auto parts = components(path);
  if (parts.empty()) return "";
  return std::string(parts.back());
}

// Rebuilds the path from its parts, so the result is normalised and starts with "/" even for
// relative input. "/a/b/" gives "/a", "/a" gives "/", and "/" or an empty path gives nothing,
// which is what ends an upward walk.
std::optional<std::string> parent_of(std::string_view path) {
  auto parts = components(path);
  if (parts.empty()) return std::nullopt;
  parts.pop_back();
  std::string out;
  for (auto p : parts) {
    out += '/';
    out += p;
  }
  return out.empty() ? std::string("/") : out;
}

// An empty folder is treated like the root: the result is "/" plus the name.
std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// realpath resolves every link and needs the whole path to exist, so this fails for a course
// folder that is still to be created.
std::expected<std::string, std::string> canonical_path(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::unexpected(err_text(errno));
  return std::string(buf);
}

// Checks the text only; the path need not exist. An embedded NUL is refused because the system
// calls receive c_str() and would stop at it, acting on a shorter path than the one checked.
std::expected<void, std::string> require_absolute_local_path(std::string_view path) {
  if (path.empty() || path.front() != '/' || !shell::is_valid_utf8(path) ||
      path.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string(kAbsolutePathMessage));
  }
  // parent_of simply cuts the last part, which gives the wrong folder when that part is "..":
  // "/a/b/.." would yield "/a/b". Refusing ".." keeps the textual functions correct.
  for (auto c : components(path)) {
    if (c == "..") return std::unexpected(std::string(kAbsolutePathMessage));
  }
  return {};
}

// One marker entry is enough, and so is one entry with a course file name that is not a folder. A
// folder that cannot be opened counts as a course only through the markers.
bool is_course_folder(const std::string& folder) {
  struct stat st {};
  for (const char* name : {"course.zoz.json", "history/log.jsonl", ".dunmarrow.lock"}) {
    if (lstat_ok(join_path(folder, name), st)) return true;
  }
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (!is_course_file_name(name)) continue;
    struct stat est {};
    // Looks the entry up relative to the open directory and does not follow links. A subfolder
    // called "x.course" therefore does not make its parent a course, but a link with that name
    // does.
    if (::fstatat(dirfd(d), e->d_name, &est, AT_SYMLINK_NOFOLLOW) == 0 && !plain_folder(est)) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// Walks up to the root and overwrites the result at each hit, so the last one kept is the highest.
// If "/a" and "/a/b" are both courses, "/a/b/c" gives "/a". The walk is textual, so pass a
// canonical path; otherwise courses above a link's target are missed.
std::optional<std::string> outermost_course_folder(const std::string& folder) {
  std::optional<std::string> found;
  std::optional<std::string> cur = folder;
  while (cur) {
    if (is_course_folder(*cur)) found = *cur;
    if (*cur == "/") break;
    cur = parent_of(*cur);
  }
  return found;
}

// Accepts a course folder or a file directly inside one and answers the folder. The answer is not
// canonical: a folder comes back exactly as given, and grant_course_folder_access does the
// resolving.
std::expected<std::string, std::string> resolve_course_path(const std::string& path) {
  if (auto ok = require_absolute_local_path(path); !ok) return std::unexpected(ok.error());
  struct stat st {};
  if (!lstat_ok(path, st))
    return std::unexpected(std::string("That course could not be found. It may have moved."));
  std::string folder;
  // A link to a folder also takes this branch, since lstat sees the link, and is refused by its
  // name or by the link test.
  if (!plain_folder(st)) {
    std::string name = file_name_of(path);
    if (!is_course_file_name(name) && !iequals(name, "course.zoz.json")) {
      return std::unexpected(std::string(
          "Choose a .pelmar or .course course file, or the course.zoz.json of an older project."));
    }
    if (S_ISLNK(st.st_mode)) {
      return std::unexpected(
          std::string("Linked course files are not opened. Open the course folder's own file."));
    }
    auto parent = parent_of(path);
    if (!parent) return std::unexpected(std::string("That course file has no folder."));
    folder = *parent;
  } else {
    folder = path;
  }
  // course.zoz.json is required even when a .pelmar or .course file was chosen. This is stricter
  // than is_course_folder, which accepts other markers too.
  struct stat doc {};
  if (!lstat_ok(join_path(folder, "course.zoz.json"), doc)) {
    return std::unexpected(
        std::string("This folder has no course.zoz.json, so it is not a Pelmar course."));
  }
  if (S_ISDIR(doc.st_mode) || S_ISLNK(doc.st_mode)) {
    return std::unexpected(std::string("This folder's course.zoz.json is not a regular file."));
  }
  return folder;
}

// Works out where a new course would go without creating anything. `chosen` need not exist, but
// its parent must. Example: "/home/u/A/x.pelmar", with "/home/u/A" a course and nothing above it
// one, gives wanted name "x", parent "/home/u" and moved_out_of "/home/u/A".
std::expected<CourseFolderPlan, std::string> plan_course_folder(const std::string& chosen) {
  if (auto ok = require_absolute_local_path(chosen); !ok) return std::unexpected(ok.error());
  std::string file = file_name_of(chosen);
  if (file.empty()) return std::unexpected(std::string("Choose a name for the course."));
  std::string wanted = file;
  // Only the last extension goes, so "algebra.v2.course" becomes "algebra.v2". A bare ".pelmar"
  // becomes empty and is left to check_project_name to judge.
  if (has_course_extension(file)) wanted = file.substr(0, file.rfind('.'));
  if (auto ok = check_project_name(wanted); !ok) return std::unexpected(ok.error());
  auto parent = parent_of(chosen);
  if (!parent) return std::unexpected(std::string("Choose a folder for the course."));
  struct stat st {};
  // Follows links on purpose: a linked parent is acceptable here because it is replaced by its
  // canonical form just below.
  if (::stat(parent->c_str(), &st) != 0)
    return std::unexpected("Cannot use that folder: " + err_text(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(std::string("Choose a folder for the course."));
  auto canon = canonical_path(*parent);
  if (!canon) return std::unexpected("Cannot use that folder: " + canon.error());
  CourseFolderPlan plan;
  plan.parent_dir = *canon;
  // Going to the parent of the outermost course is enough to leave all of them, because no folder
  // above that one is a course.
  if (auto outer = outermost_course_folder(*canon)) {
    auto above = parent_of(*outer);
    if (*outer == "/" || !above) {
      return std::unexpected(
          std::string("A course folder at the top of a drive cannot hold another course."));
    }
    plan.parent_dir = *above;
    plan.moved_out_of = *outer;
  }
  // The free name must be looked up after the move above, since it depends on the folder that will
  // really hold the course.
  auto name = first_free_project_name(plan.parent_dir, wanted);
  if (!name) return std::unexpected(name.error());
  plan.name = *name;
  if (plan.name != wanted) plan.renamed_from = wanted;
  return plan;
}

// Makes the folder of a plan that may be out of date. mkdir both tests and claims a name in one
// step, so a name taken since planning gives EEXIST and the next number is tried; an existing
// folder is never reused.
std::expected<CourseFolderPlan, std::string> create_planned_course_folder(
    const CourseFolderPlan& plan) {
  std::string base = plan.renamed_from.value_or(plan.name);
  int start = 1;
  // Finds the number the planned name stands for, so the search goes on from there and not from
  // lower numbers. If the plan's name equals the numbered name for 3, numbers 3 to 99 are tried.
  // Without a match it starts at 1.
  for (int n = 1; n <= 99; ++n) {
    if (numbered_project_name(base, n) == plan.name) {
      start = n;
      break;
    }
  }
  for (int n = start; n <= 99; ++n) {
    std::string candidate = numbered_project_name(base, n);
    if (auto ok = check_project_name(candidate); !ok) return std::unexpected(ok.error());
    if (::mkdir(join_path(plan.parent_dir, candidate).c_str(), 0755) == 0) {
      CourseFolderPlan made = plan;
      made.name = candidate;
      // The copied value belongs to the old plan, so it is worked out again for the name that was
      // really created.
      made.renamed_from.reset();
      if (candidate != base) made.renamed_from = base;
      return made;
    }
    // Another number cannot cure errors such as a missing parent or a lack of permission, so they
    // end the loop at once.
    if (errno != EEXIST)
      return std::unexpected("Cannot create the course folder: " + err_text(errno));
  }
  return std::unexpected(
      "\"" + base +
      "\" and its numbered names are all taken here. Choose another name; nothing was replaced.");
}

std::expected<std::string, std::string> default_projects_folder(const std::string& documents) {
  // A fresh Linux account may have no Documents folder yet; the projects folder needs one.
  struct stat dst {};
  if (::stat(documents.c_str(), &dst) != 0 && errno == ENOENT)
    (void)::mkdir(documents.c_str(), 0755);
  std::string folder = prefer_existing_folder(documents, "Dunmarrow", "Pelmar");
  // The result of creating the Documents folder was ignored, because a folder still missing makes
  // this call fail and report the reason. EEXIST is accepted here but may also mean a file or a
  // link, which the checks below refuse.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    return std::unexpected("Cannot create " + folder + ": " + err_text(errno));
  }
  struct stat st {};
  if (!lstat_ok(folder, st)) return std::unexpected(err_text(errno));
  if (!plain_folder(st)) return std::unexpected(folder + " is not a regular folder.");
  return folder;
}

// Like plan_course_folder, but the result must lie directly in `folder`. The name is checked as
// given before it becomes part of a path; plan_course_folder checks it again without its course
// extension.
std::expected<CourseFolderPlan, std::string> plan_default_course_folder(const std::string& folder,
                                                                        std::string_view name) {
  if (auto ok = check_project_name(name); !ok) return std::unexpected(ok.error());
  auto plan = plan_course_folder(join_path(folder, name));
  if (!plan) return plan;
  auto canon = canonical_path(folder);
  if (!canon) return std::unexpected(canon.error());
  // plan->parent_dir is canonical, so it is compared with the canonical form of `folder`; a
  // default folder reached through a link would otherwise look like a different place.
  if (plan->moved_out_of || !same_path(plan->parent_dir, *canon)) {
    return std::unexpected(
        std::string("The default projects folder is inside another course. Ask the person to click "
                    "Save and choose a folder."));
  }
  return plan;
}

// Checks every text before building the object. A valid chosen path is no guarantee, because
// realpath can lead through a link to a folder whose name is not UTF-8.
std::expected<Json, std::string> course_folder_plan_json(const CourseFolderPlan& plan) {
  for (const std::string* s : {&plan.parent_dir, &plan.name}) {
    if (!shell::is_valid_utf8(*s))
      return std::unexpected(std::string("path contains invalid UTF-8 characters"));
  }
  for (const auto* o : {&plan.moved_out_of, &plan.renamed_from}) {
    if (*o && !shell::is_valid_utf8(**o))
      return std::unexpected(std::string("path contains invalid UTF-8 characters"));
  }
  Json j = Json::object();
  j["parentDir"] = plan.parent_dir;
  j["name"] = plan.name;
  if (plan.moved_out_of) j["movedOutOf"] = *plan.moved_out_of;
  if (plan.renamed_from) j["renamedFrom"] = *plan.renamed_from;
  return j;
}

Json course_location_json(const CourseLocation& location) {
  Json j = Json::object();
  auto text = [](const std::string& s) {
    // Characters that are not valid UTF-8 become U+FFFD.
    return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  // The text is dumped with replacement and parsed back, so the stored value is valid UTF-8 and a
  // later strict dump of the reply does not throw on it.
  j["projectDir"] = Json::parse(text(location.project_dir));
  if (location.course_file) j["courseFile"] = Json::parse(text(*location.course_file));
  return j;
}

std::optional<std::string> launch_file_candidate(const std::string& path,
                                                 const std::vector<std::string>& extensions) {
  // Only success matters here: each refusal in this function gives an empty result and no message.
  if (!require_absolute_local_path(path)) return std::nullopt;
  std::string name = file_name_of(path);
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (std::none_of(extensions.begin(), extensions.end(),
                   [&](const std::string& e) { return iequals(ext, e); })) {
    return std::nullopt;
  }
  struct stat st {};
  // The final link is refused before resolving, because the canonical path would no longer show
  // that there was one. Links in parent folders are still allowed.
  if (!lstat_ok(path, st) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return std::nullopt;
  auto canon = canonical_path(path);
  if (!canon) return std::nullopt;
  struct stat cst {
  }, clst{};
  // The entry is examined again under its canonical name, since it may have been removed or
  // replaced after the first look.
  if (::stat(canon->c_str(), &cst) != 0 || S_ISDIR(cst.st_mode)) return std::nullopt;
  if (!lstat_ok(*canon, clst) || S_ISLNK(clst.st_mode)) return std::nullopt;
  return *canon;
}

std::optional<std::string> startup_course_from_arg(const std::string& path) {
  // Needed besides the extension list below, which would accept a bare ".pelmar": its text after
  // the dot matches although it has no stem.
  if (!is_course_file_name(file_name_of(path))) return std::nullopt;
  auto canon = launch_file_candidate(path, {"pelmar", "course"});
  if (!canon) return std::nullopt;
  // Resolved only to prove that the file lies in a course folder. The answer stays the file path,
  // and the folder is worked out again when the course is taken.
  if (!resolve_course_path(*canon)) return std::nullopt;
  return canon;
}

// Starts at 1 because args[0] is by convention the program. The first acceptable argument wins,
// and the rest are not looked at.
void course_file_state_from_args(CourseFileState& state, const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (set_pending_startup_course(state, args[i])) return;
  }
}

// The disk checks run before the lock is taken, so the mutex covers only the assignment. A refused
// path leaves an earlier pending course in place; an accepted one replaces it.
bool set_pending_startup_course(CourseFileState& state, const std::string& path) {
  auto accepted = startup_course_from_arg(path);
  if (!accepted) return false;
  std::lock_guard lock(state.pending_mutex);
  state.pending_startup_course = *accepted;
  return true;
}

std::optional<std::string> take_pending_course(CourseFileState& state) {
  std::lock_guard lock(state.pending_mutex);
  auto out = std::move(state.pending_startup_course);
  // Moving from an optional leaves it engaged with a moved-from string, so without this reset the
  // next call would answer a course again.
  state.pending_startup_course.reset();
  return out;
}

void add_planned_import_parent(CourseFileState& state, const std::string& folder) {
  std::lock_guard lock(state.planned_mutex);
  for (const auto& p : state.planned_import_parents) {
    if (same_path(p, folder)) return;
  }
  state.planned_import_parents.push_back(folder);
}

// The canonical form is found before locking, to keep disk access out of the mutex. If the path
// does not exist, only its text is compared.
bool is_planned_import_parent(CourseFileState& state, const std::string& path) {
  auto canon = canonical_path(path);
  std::lock_guard lock(state.planned_mutex);
  for (const auto& p : state.planned_import_parents) {
    if (same_path(p, path) || (canon && same_path(p, *canon))) return true;
  }
  return false;
}

std::expected<std::string, std::string> grant_course_folder_access(shell::App& app,
                                                                   const std::string& folder) {
  auto canon = canonical_path(folder);
  if (!canon) return std::unexpected(canon.error());
  // Both spellings are granted because `folder` may run through a link, and callers may go on
  // using either. Only the canonical one is remembered and returned.
  for (const std::string* p : std::initializer_list<const std::string*>{&folder, &canon.value()}) {
    if (auto ok = app.fs_scope().allow_directory(*p); !ok) {
      return std::unexpected("Cannot allow access to the course folder: " + ok.error());
    }
  }
  if (auto recent = app.state<RecentCourseFolders>())
    remember_recent_course_folder(*recent, *canon);
  return *canon;
}

// project_dir is canonical while course_file keeps the chosen spelling. Choosing a folder or
// course.zoz.json leaves course_file empty.
CourseLocation course_location_for(const std::string& canonical_folder, const std::string& chosen) {
  CourseLocation loc;
  loc.project_dir = canonical_folder;
  if (is_course_file_name(file_name_of(chosen))) loc.course_file = chosen;
  return loc;
}

namespace {

std::expected<std::string, std::string> documents_projects_folder() {
  auto docs = platform::documents_dir();
  if (!docs) return std::unexpected(docs.error());
  return default_projects_folder(*docs);
}

CommandResult plan_reply(const std::expected<CourseFolderPlan, std::string>& plan) {
  if (!plan) return fail(plan.error());
  auto j = course_folder_plan_json(*plan);
  if (!j) return fail(j.error());
  return reply(*j);
}

CommandResult create_and_grant(CommandCall& call, const CourseFolderPlan& plan) {
  auto made = create_planned_course_folder(plan);
  if (!made) return fail(made.error());
  std::string folder = join_path(made->parent_dir, made->name);
  auto granted = grant_course_folder_access(call.app(), folder);
  // A folder that cannot be granted is taken away again. rmdir removes only empty folders, so
  // anything put there in the meantime survives.
  if (!granted) {
    (void)::rmdir(folder.c_str());
    return fail(granted.error());
  }
  // Replies with what was made and not with the plan passed in, as the name may have moved to a
  // higher number.
  return plan_reply(*made);
}

}  // namespace

void register_course_file_commands(CommandTable& table) {
  const auto window = sentence(kCourseFoldersWindowOnly);
  (void)table.add({.name = "authorize_course_path",
                   .args = {arg_text("path")},
                   .window_error = window,
                   .run = [](CommandCall& call) -> CommandResult {
                     const std::string& path = call.text("path");
                     // Asked before resolve_course_path, so a path outside the scope gets this one
                     // answer whatever is on the disk.
                     if (!call.app().fs_scope().is_allowed(path))
                       return fail("Choose the course with the Open dialog.");
                     auto folder = resolve_course_path(path);
                     if (!folder) return fail(folder.error());
                     auto granted = grant_course_folder_access(call.app(), *folder);
                     if (!granted) return fail(granted.error());
                     return reply(course_location_json(course_location_for(*granted, path)));
                   }});
  (void)table.add({.name = "take_pending_startup_course",
                   .window_error = window,
                   .run = [](CommandCall& call) -> CommandResult {
                     auto state = call.state<CourseFileState>();
                     // A null reply means that no course is waiting and is not an error.
                     if (!state) return reply(nullptr);
                     auto pending = take_pending_course(*state);
                     if (!pending) return reply(nullptr);
                     // Resolved again because the disk may have changed since the path was
                     // accepted. No scope test is made: the path comes from the host state and not
                     // from the caller.
                     auto folder = resolve_course_path(*pending);
                     if (!folder) return fail(folder.error());
                     auto granted = grant_course_folder_access(call.app(), *folder);
                     if (!granted) return fail(granted.error());
                     return reply(course_location_json(course_location_for(*granted, *pending)));
                   }});
  (void)table.add({.name = "plan_course_import_location",
                   .args = {arg_text("chosenPath")},
                   .window_error = window,
                   .run = [](CommandCall& call) -> CommandResult {
                     const std::string& chosen = call.text("chosenPath");
                     if (!call.app().fs_scope().is_allowed(chosen)) {
                       return fail("Choose where to create the course with the Save dialog.");
                     }
                     auto plan = plan_course_folder(chosen);
                     if (plan) {
                       // Records the parent after any move out of a course, which can differ from
                       // the folder the person chose. A failed plan records nothing.
                       if (auto state = call.state<CourseFileState>())
                         add_planned_import_parent(*state, plan->parent_dir);
                     }
                     return plan_reply(plan);
                   }});
  (void)table.add({.name = "create_course_folder",
                   .args = {arg_text("chosenPath")},
                   .window_error = window,
                   .run = [](CommandCall& call) -> CommandResult {
                     const std::string& chosen = call.text("chosenPath");
                     if (!call.app().fs_scope().is_allowed(chosen)) {
                       return fail("Choose where to save the course with the Save dialog.");
                     }
                     // Plans afresh from the chosen path and takes no plan from the caller, so
                     // name and parent reflect the disk as it is now.
                     auto plan = plan_course_folder(chosen);
                     if (!plan) return fail(plan.error());
                     return create_and_grant(call, *plan);
                   }});
  (void)table.add({.name = "course_default_location",
                   .window_error = window,
                   .run = [](CommandCall&) -> CommandResult {
                     // Not a pure query: the projects folder is created here if it is missing.
                     auto folder = documents_projects_folder();
                     if (!folder) return fail(folder.error());
                     if (!shell::is_valid_utf8(*folder))
                       return fail("The Documents folder name cannot be represented.");
                     return reply(*folder);
                   }});
  (void)table.add({.name = "create_course_folder_in_default_location",
                   .args = {arg_text("name")},
                   .window_error = window,
                   .run = [](CommandCall& call) -> CommandResult {
                     auto folder = documents_projects_folder();
                     if (!folder) return fail(folder.error());
                     // The caller supplies only a name and the folder comes from the platform,
                     // which is why no dialog permission is asked for here.
                     auto plan = plan_default_course_folder(*folder, call.text("name"));
                     if (!plan) return fail(plan.error());
                     return create_and_grant(call, *plan);
                   }});
}

}  // namespace pelmar
