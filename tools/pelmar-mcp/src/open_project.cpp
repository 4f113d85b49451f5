/*
 * Turns a `project` argument into a course folder and file, and starts the editor on it when
 * needed. resolve_course settles the path first, so a bad argument fails before the editor is
 * asked anything. open_project then asks the relay for status: an open course ends the call at
 * once, while an editor without a course, or none running, leads to a new start. After the start
 * the same status request is polled until it names the folder, since that answer is the only sign
 * that the course was taken.
 */
#include "open_project.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "projects.h"

namespace pelmar::mcp {
namespace {

bool has_display() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// Starts the editor detached (its own session, no standard input or output of ours: standard
// output carries protocol messages only).
bool start_editor(const std::string& program, const std::string& course_file) {
  // The first child only makes a session and forks again, so the waitpid below returns quickly.
  // The grandchild runs the editor; it is orphaned when the first child exits and so never becomes
  // a zombie of this server.
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    // The extra descriptor closes at execv, but the dup2 copies do not inherit the close-on-exec
    // flag, so 0 and 1 stay open in the editor. Standard error stays as inherited.
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
    }
    const char* argv[] = {program.c_str(), course_file.c_str(), nullptr};
    ::execv(program.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // True speaks for the first child alone. A failed execv ends the grandchild with 127, which is
  // not seen here; open_project notices it by its polling.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::expected<CourseTarget, Failure> resolve_course(const std::string& project,
                                                    const OpenProjectEnv& env) {
  std::string root;
  auto full = place_under(project, env.working_dir, env.roots, root);
  if (!full) return std::unexpected(full.error());
  std::string folder = *full;
  bool named_file = full->ends_with(".pelmar") || full->ends_with(".course");
  if (named_file) folder = full->substr(0, full->rfind('/'));
  // Also catches a course file lying directly in a projects folder: its parent is the root itself.
  if (folder == root)
    return std::unexpected(Failure{"path-refused", "\"" + project +
                                                       "\" is a projects folder, not a course "
                                                       "folder. Call list_projects for courses."});
  // No return lies between this open and the close below, so the descriptor is released on both
  // outcomes.
  auto fd = open_below(root, folder, true);
  if (!fd) return std::unexpected(fd.error());
  auto course = course_file_in(*fd);
  // The folder must pass course_file_in even when a file was named. The named file then wins over
  // its choice: with a.pelmar and b.pelmar present, course_file_in gives a.pelmar, but an argument
  // ending in /b.pelmar yields b.pelmar.
  if (named_file && course) {
    // The named file must be a course file of that folder, not a link or a folder.
    struct stat st {};
    auto name = full->substr(full->rfind('/') + 1);
    if (::fstatat(*fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      course.reset();
    else
      course = name;
  }
  ::close(*fd);
  if (!course)
    return std::unexpected(Failure{
        "path-refused", "\"" + project +
                            "\" is not a course folder (it needs course.zoz.json and a .pelmar "
                            "course file). Call list_projects for courses."});
  return CourseTarget{folder, folder + "/" + *course};
}

bool program_running(const std::string& program) {
  DIR* proc = ::opendir("/proc");
  // An unreadable /proc counts as not running.
  if (!proc) return false;
  bool found = false;
  while (auto* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string base = std::string("/proc/") + e->d_name;
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    char exe[PATH_MAX];
    // readlink adds no terminating zero, so the text is built from the length n. The link holds a
    // resolved path, so `program` must be an absolute path without links to match.
    ssize_t n = ::readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) continue;
    if (std::string(exe, static_cast<std::size_t>(n)) == program) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

std::expected<nlohmann::json, Failure> open_project(const nlohmann::json& args, Relay& relay,
                                                    const OpenProjectEnv& env,
                                                    CallControl& control) {
  auto target = resolve_course(args.value("project", std::string()), env);
  if (!target) return std::unexpected(target.error());
  auto opened = [&](bool started) {
    return nlohmann::json{
        {"ok", true},
        {"data",
         {{"project", target->folder}, {"courseFile", target->course_file}, {"started", started}}},
        {"summary", started ? "Opened " + target->folder + " in Pelmar."
                            : target->folder + " is already open in Pelmar."}};
  };
  auto status = relay.status(control);
  // A string here means some course is open, so both branches return and the editor is never asked
  // to swap it.
  if (status && (*status)["project"].is_string()) {
    if ((*status)["project"] == target->folder) return opened(false);
    return std::unexpected(Failure{"course-open", "Pelmar has another course open (" +
                                                      (*status)["project"].get<std::string>() +
                                                      "), so " + target->folder +
                                                      " was not opened."});
  }
  if (!status) {
    // Only a missing connection may lead to a start. Other failures, such as a timeout or a
    // cancel, are passed on unchanged.
    if (status.error().code != "not-connected") return std::unexpected(status.error());
    if (program_running(env.editor_program))
      return std::unexpected(Failure{
          "not-connected",
          "Pelmar is running but does not accept assistants, so the course was not opened."});
  }
  if (!has_display())
    return std::unexpected(Failure{
        "not-connected", "Pelmar is not running, and it needs a desktop session to start."});
  if (!start_editor(env.editor_program, target->course_file))
    return std::unexpected(Failure{"not-connected", "Pelmar could not be started."});
  // The editor's own opening flow takes the course; wait until it names the folder.
  auto& clock = steady_clock();
  auto end = clock.now() + env.wait;
  while (clock.now() < end && !control.cancelled) {
    // Sleeping comes first because a starting editor needs time to accept connections. Failed
    // polls are ignored for the same reason. With 60 s of waiting and 500 ms steps there are at
    // most about 120 polls.
    clock.sleep(env.poll);
    auto now = relay.status(control);
    if (now && (*now)["project"] == target->folder) return opened(true);
  }
  return std::unexpected(
      Failure{"not-connected", "Pelmar was asked to open " + target->folder +
                                   ", but it did not report the course within 60 seconds; 'Allow "
                                   "assistants to connect' may be off."});
}

}  // namespace pelmar::mcp
