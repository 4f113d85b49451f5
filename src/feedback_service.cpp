/*
 * Carries out the feedback commands: taking a screenshot, choosing a course file, saving the
 * report as a zip, sending it to the service and opening a mail draft. FeedbackState links the
 * commands, as capture and choice store a picture and a path there that saving and sending pick up
 * later. Desktop actions go through the functions in FeedbackDesktop, whose answers are awaited on
 * the blocking pool, where file writing and network requests run too. Sending has a fixed order:
 * create the report, upload what the service gave addresses for, then complete it with the token
 * from the first reply.
 */
#include "feedback_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <future>

#include "feedback_address.h"
#include "json_depth.h"
#include "shell/file_io.h"
#include "shell/opener.h"

namespace pelmar {

namespace {

ServiceError invalid(const char* message) { return {kCodeInvalidInput, message}; }

const CommandFailure kWindowRefusal = command_error(kCodeInvalidInput, kMainWindowOnly);

// Gives nothing when the release does not start with three dotted numbers, and the page then gets
// a null version.
std::optional<std::string> linux_version() {
  struct utsname u {};
  if (::uname(&u) != 0) return std::nullopt;
  return kernel_version_numbers(u.release);
}

Json environment_json(const FeedbackDesktop& desktop) {
  Json j = Json::object();
  j["name"] = "Linux";
  auto v = desktop.system_version ? desktop.system_version() : std::nullopt;
  j["version"] = v ? Json(*v) : Json(nullptr);
  return j;
}

Json attached_json(const AttachedCourseFile& f) {
  Json j = Json::object();
  j["name"] = f.name;
  j["bytes"] = f.bytes;
  return j;
}

// A main-thread answer awaited on the blocking pool; the answer may come late or never.
template <class T>
struct Pending {
  // Shared, because the sender may outlive the coroutine that holds this Pending: a capture that
  // answers after its time limit still has a promise to write to.
  std::shared_ptr<std::promise<T>> promise = std::make_shared<std::promise<T>>();
  std::function<void(T)> sender() const {
    auto p = promise;
    // A promise may be set once and throws the second time, so later answers are dropped. The flag
    // belongs to one sender() call, so take a single sender from each Pending.
    auto sent = std::make_shared<std::once_flag>();
    return [p, sent](T value) { std::call_once(*sent, [&] { p->set_value(std::move(value)); }); };
  }
};

// Two layers of optional: the outer is empty when the dialog could not be started, the inner is
// the dialog's own answer, empty when no path was chosen.
asio::awaitable<std::optional<std::optional<std::string>>> ask_dialog(
    CommandCall& call, const FeedbackDesktop& desktop, shell::FileDialogRequest request) {
  Pending<std::optional<std::string>> pending;
  // share() makes the future copyable and lets get() be called on the constant copy inside the
  // lambda.
  auto future = pending.promise->get_future().share();
  if (!desktop.dialog || !desktop.dialog(call.app(), request, pending.sender()))
    co_return std::nullopt;
  // Lambdas and calls stay out of the co_await itself: g++ 12 destroys such temporaries twice.
  auto take = [future] { return future.get(); };
  auto taking = call.blocking(std::move(take));
  co_return co_await std::move(taking);
}

asio::awaitable<CommandResult> capture_screenshot(CommandCall call, FeedbackDesktop desktop) {
  auto state = call.state<FeedbackState>();
  if (!state) co_return service_fail({kCodeInvalidResponse, kScreenshotFailed});
  // The old picture goes first, so a capture that fails leaves nothing behind for a later save or
  // send to pick up.
  state->set_screenshot(std::nullopt);
  const ServiceError failed{kCodeInvalidResponse, kScreenshotFailed};
  Pending<std::expected<Bytes, std::string>> pending;
  auto future = pending.promise->get_future().share();
  if (!desktop.capture || !desktop.capture(call.app(), pending.sender()))
    co_return service_fail(failed);
  auto wait = desktop.capture_wait;
  auto take = [future, wait]() -> std::optional<std::expected<Bytes, std::string>> {
    // The answer may never come, so the wait is bounded and a pool thread is not held for good.
    if (future.wait_for(wait) != std::future_status::ready) return std::nullopt;
    return future.get();
  };
  auto taking = call.blocking(std::move(take));
  auto result = co_await std::move(taking);
  // The outer test is the time limit, the inner one an error from the capture itself.
  if (!result || !*result) co_return service_fail(failed);
  Bytes png = std::move(**result);
  // Two limits apply. Above 20,971,520 bytes, or without a PNG signature, the capture counts as
  // failed. A real picture between that and 5,242,880 bytes gets the message that it is too large.
  if (png.empty() || png.size() > kMaxCaptureStreamBytes || !has_png_signature(png))
    co_return service_fail(failed);
  if (png.size() > kMaxScreenshotBytes) co_return service_fail(invalid(kScreenshotTooLarge));
  // Stored as a copy, because the next line moves the bytes into the reply.
  state->set_screenshot(png);
  co_return reply_bytes(std::move(png));
}

asio::awaitable<CommandResult> choose_course_file(CommandCall call, FeedbackDesktop desktop) {
  auto state = call.state<FeedbackState>();
  shell::FileDialogRequest request{.kind = shell::FileDialogRequest::Kind::open_file,
                                   .window = kMainWindow,
                                   .title = "Choose the original course file",
                                   .filter_name = "Storyline or Captivate course",
                                   .extensions = {"story", "cptx", "cpt", "zip"}};
  auto chosen = co_await ask_dialog(call, desktop, request);
  // A cancelled dialog is an empty success, and a file chosen earlier stays chosen.
  if (!chosen || !*chosen) co_return reply();
  // Only an absolute path is taken; a relative one would depend on the process's working
  // directory.
  if ((*chosen)->empty() || (*chosen)->front() != '/')
    co_return service_fail(invalid(kFileUnreadable));
  auto file = check_course_file(**chosen);
  if (!file) co_return service_fail(file.error());
  // The full path stays in the state and the page gets only the name and size. send_report later
  // reads the path from here rather than from the page.
  if (state) state->set_course_file(**chosen);
  co_return reply(attached_json(*file));
}

// Everything before the dialog, kept out of the coroutine frame.
std::expected<std::shared_ptr<Bytes>, ServiceError> saved_report_zip(const CommandCall& call) {
  auto report = check_problem_report(call.text("report"));
  if (!report) return std::unexpected(report.error());
  // The view below points into this picture, so it must live until the zip has been written.
  std::optional<Bytes> picture;
  auto state = call.state<FeedbackState>();
  // A wanted screenshot that is not there is left out without an error.
  if (state && call.boolean("includeScreenshot")) picture = state->screenshot();
  std::optional<std::span<const std::uint8_t>> view;
  if (picture) view = std::span<const std::uint8_t>(*picture);
  auto zip = write_problem_report_zip(*report, view);
  if (!zip) return std::unexpected(zip.error());
  // Shared ownership lets the writing task on the pool hold the bytes without another copy.
  return std::make_shared<Bytes>(std::move(*zip));
}

shell::FileDialogRequest save_dialog_request() {
  return {.kind = shell::FileDialogRequest::Kind::save_file,
          .window = kMainWindow,
          .title = "Save problem report",
          .proposed_name = "pelmar-problem-report.zip",
          .filter_name = "Zip archive",
          .extensions = {"zip"}};
}

// The zip is finished before the dialog opens. An invalid report is therefore refused before the
// user picks a place, and a picture discarded meanwhile does not change what is saved.
asio::awaitable<CommandResult> save_report(CommandCall call, FeedbackDesktop desktop) {
  auto zip = saved_report_zip(call);
  if (!zip) co_return service_fail(zip.error());
  std::shared_ptr<Bytes> bytes = *zip;
  auto chosen = co_await ask_dialog(call, desktop, save_dialog_request());
  if (!chosen || !*chosen) co_return reply();
  if ((*chosen)->empty() || (*chosen)->front() != '/')
    co_return service_fail(invalid(kReportNotSavedThere));
  // The flag is true when the name differs from the one the user picked, and it then forbids
  // replacing an existing file.
  auto target = std::make_shared<std::pair<std::string, bool>>(with_zip_extension(**chosen));
  auto write = [target, bytes] {
    return write_saved_report(target->first, *bytes, target->second);
  };
  auto writing = call.blocking(std::move(write));
  auto written = co_await std::move(writing);
  if (!written) co_return service_fail(written.error());
  co_return reply(course_file_display_name(target->first));
}

// Gathers all that the sending task needs into a job, so the task never touches FeedbackState. The
// checks run first, and a report that fails one causes no network traffic.
asio::awaitable<CommandResult> send_report(CommandCall call, ServiceBases bases) {
  auto report = check_problem_report(call.text("report"));
  if (!report) co_return service_fail(report.error());
  auto base = parse_service_base(bases.feedback_base);
  if (!base) co_return service_fail({kCodeUnconfigured, kReportingUnavailable});
  auto state = call.state<FeedbackState>();
  FeedbackSendJob job;
  job.base = *base;
  if (state && call.boolean("includeScreenshot")) {
    auto png = state->screenshot();
    // An absent or unfit picture is dropped and the report goes out without it, whereas a course
    // file that was asked for but is missing or unfit stops the send below.
    if (png && has_png_signature(*png) && png->size() <= kMaxScreenshotBytes) job.picture = png;
  }
  std::optional<AttachedCourseFile> attached;
  if (call.boolean("includeCourseFile")) {
    auto path = state ? state->course_file() : std::nullopt;
    if (!path) co_return service_fail(invalid(kChooseCourseFile));
    // Checked again, because the file may have changed or gone since it was chosen. The size
    // announced to the service comes from this check.
    auto file = check_course_file(*path);
    if (!file) co_return service_fail(file.error());
    attached = *file;
    job.course_path = *path;
  }
  auto address = join_service_path(*base, "/feedback");
  if (!address) co_return service_fail(address.error());
  job.create = *address;
  nlohmann::json body = *report;
  body["action"] = "create";
  // The service learns here which attachments to expect; null means none.
  body["screenshot"] =
      job.picture ? nlohmann::json{{"bytes", job.picture->size()}} : nlohmann::json(nullptr);
  body["courseFile"] = attached
                           ? nlohmann::json{{"bytes", attached->bytes}, {"name", attached->name}}
                           : nlohmann::json(nullptr);
  job.body = body.dump();
  auto shared = std::make_shared<FeedbackSendJob>(std::move(job));
  // Stays empty if the task throws. That case is then reported as having no connection, apart from
  // an error the task returned itself.
  std::optional<std::expected<FeedbackSendResult, ServiceError>> result;
  try {
    auto task = [shared] { return feedback_send_task(*shared); };
    auto sending = call.blocking(std::move(task));
    result = co_await std::move(sending);
  } catch (...) {
  }
  if (!result) co_return service_fail({kCodeOffline, kNoConnection});
  if (!*result) co_return service_fail(result->error());
  co_return reply(feedback_send_result_json(**result));
}

// Opens the mail program with a draft whose text is built here again rather than taken from the
// page. The address comes from the build's configuration.
CommandResult open_draft(CommandCall& call, const FeedbackDesktop& desktop) {
  // The program's version as the page reads it too (the app context's).
  const std::string& version =
      desktop.version.empty() ? call.app().context().version : desktop.version;
  BuildDetails details{version, desktop.build_date, "Linux",
                       desktop.system_version ? desktop.system_version() : std::nullopt};
  std::string body = feedback_draft_body(details);
  auto address = configured_feedback_address(desktop.address_config);
  if (!address) return fail(kAddressNotConfigured);
  // The page must have shown exactly this text. If the details differ, the user would send
  // something other than what was on screen, so the draft is not opened.
  if (call.text("body") != body) return fail(kBuildDetailsChanged);
  if (!is_usable_feedback_address(*address)) return fail(kAddressNotSet);
  std::string link = mailto_link(*address, body);
  if (!shell::is_openable_url(link)) return fail(kAddressNotConfigured);
  if (!desktop.open_url || !desktop.open_url(link)) return fail(kMailProgramFailed);
  return reply();
}

// One write may take only part of the bytes, so the loop goes on from what was done. An
// interrupted call is repeated, and a result of 0 counts as failure because it would otherwise
// loop for ever.
std::expected<void, ServiceError> write_all(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = shell::file_io::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(invalid(kReportNotSavedThere));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// An open course file, read in pieces as it is sent.
struct CourseFileSource {
  int fd = -1;
  std::uint64_t size = 0;
  CourseFileSource() = default;
  // Copying is ruled out because two owners would close the same descriptor twice.
  CourseFileSource(const CourseFileSource&) = delete;
  CourseFileSource& operator=(const CourseFileSource&) = delete;
  ~CourseFileSource() {
    if (fd >= 0) ::close(fd);
  }
};

// Nothing means a read error, 0 means the end of the file. Callers rely on telling the two apart.
std::optional<std::size_t> read_some(int fd, std::uint8_t* into, std::size_t room) {
  for (;;) {
    ssize_t n = ::read(fd, into, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    return static_cast<std::size_t>(n);
  }
}

bool open_course_file(const std::string& path, CourseFileSource& source) {
  // O_NOFOLLOW refuses a link put in place of the file after check_course_file looked at it.
  source.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (source.fd < 0) return false;
  struct stat st {};
  // Type and size are asked of the open descriptor, so they describe the very file that will be
  // read, even if the path is given to another. On failure the source's destructor closes it.
  if (::fstat(source.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  source.size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// The file's own size is what goes out; a file that shrinks, or still has bytes once that size
// is read, fails the upload before its last piece leaves.
bool upload_course_file(const ParsedUrl& url, CourseFileSource& file) {
  // url.path holds the query as well, as check_upload_url leaves it, so the token travels with the
  // request.
  ServiceAddress address{url.host, url.path};
  // One minute plus a second for each 131,072 bytes: the largest course file, 209,715,200 bytes,
  // gets 60 + 1,600 = 1,660 seconds.
  ServiceTimeLimit limit{std::chrono::seconds(60 + static_cast<long long>(file.size / 131'072)),
                         {}};
  std::uint64_t left = file.size;
  ServiceBodyReader body{file.size, [&file, &left](std::uint8_t* into, std::size_t room) {
                           auto got = read_some(file.fd, into, room);
                           // The end of the file before the promised size means that it shrank.
                           if (!got || *got == 0) return std::optional<std::size_t>();
                           left -= *got;
                           std::uint8_t extra = 0;
                           // With a size of 10, reads of 6 and 4 bring left to 4 and then 0, and
                           // one more byte is asked for. Only a clean end of file lets the last
                           // piece go: an extra byte means the file grew, and a read error counts
                           // the same.
                           if (left == 0 && read_some(file.fd, &extra, 1) != std::size_t{0})
                             return std::optional<std::size_t>();
                           return got;
                         }};
  auto r =
      service_request(ServiceMethod::put, address, {{"content-type", "application/octet-stream"}},
                      body, limit, kFeedbackReplyCap);
  // Any 2xx status is a success. The reply's body is not looked at.
  return r && r->status >= 200 && r->status <= 299;
}

bool upload_attachment(const ParsedUrl& url, const char* type, const Bytes& bytes) {
  ServiceAddress address{url.host, url.path};
  // Same rule as for the course file: a screenshot of 5,242,880 bytes gets 60 + 40 = 100 seconds.
  ServiceTimeLimit limit{std::chrono::seconds(60 + static_cast<long long>(bytes.size() / 131'072)),
                         {}};
  auto r = service_request(ServiceMethod::put, address, {{"content-type", type}},
                           std::span<const std::uint8_t>(bytes), limit, kFeedbackReplyCap);
  return r && r->status >= 200 && r->status <= 299;
}

const ServiceHeaders kJsonHeaders = {{"content-type", "application/json"},
                                     {"accept", "application/json"}};

std::expected<ServiceReply, ServiceError> post_json(const ServiceAddress& address,
                                                    const std::string& body) {
  return service_request(ServiceMethod::post, address, kJsonHeaders,
                         std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()),
                         {std::chrono::seconds(15), {}}, kFeedbackReplyCap);
}

}  // namespace

// The code and report id are written as null when absent, so the page finds the same five keys
// each time.
Json feedback_send_result_json(const FeedbackSendResult& r) {
  Json j = Json::object();
  j["status"] = r.status;
  j["code"] = r.code ? Json(*r.code) : Json(nullptr);
  j["reportId"] = r.report_id ? Json(*r.report_id) : Json(nullptr);
  j["screenshotSent"] = r.screenshot_sent;
  j["courseFileSent"] = r.course_file_sent;
  return j;
}

// Runs the whole exchange, blocking, so it belongs on the pool. An error is returned when a
// request gets no reply, an upload address is refused or the course file fails its check. A reply
// that turns the report down is still a result, with its status and code.
std::expected<FeedbackSendResult, ServiceError> feedback_send_task(const FeedbackSendJob& job) {
  auto created = post_json(job.create, job.body);
  if (!created) return std::unexpected(created.error());
  FeedbackReply reply = parse_feedback_reply(created->status, created->body);
  if (reply.kind == FeedbackReply::Kind::failure)
    return FeedbackSendResult{reply.status, reply.code, std::nullopt, false, false};
  // The service already has all it wants, so there is nothing to upload or complete.
  if (reply.kind == FeedbackReply::Kind::received)
    return FeedbackSendResult{200, std::nullopt, reply.report_id, false, false};
  bool screenshot_sent = false;
  bool course_file_sent = false;
  if (job.picture && reply.screenshot_url) {
    auto url = check_upload_url(*reply.screenshot_url, job.base, kScreenshotPrefix);
    // A refused address ends the send before the report is completed. An upload that merely fails
    // is recorded as not sent, and the report goes on without it.
    if (!url) return std::unexpected(url.error());
    screenshot_sent = upload_attachment(*url, "image/png", *job.picture);
  }
  if (job.course_path && reply.course_file_url) {
    auto url = check_upload_url(*reply.course_file_url, job.base, kCourseFilePrefix);
    if (!url) return std::unexpected(url.error());
    // The creation request and the screenshot upload may have taken a while, so the file is looked
    // at once more just before it is opened.
    if (auto file = check_course_file(*job.course_path); !file)
      return std::unexpected(file.error());
    CourseFileSource source;
    if (!open_course_file(*job.course_path, source))
      return std::unexpected(invalid(kCourseFileUnreadable));
    // The size of the opened file may differ from the one just checked. If it is now over the
    // limit the upload is skipped, and the report is still completed.
    if (source.size <= kMaxCourseFileBytes) course_file_sent = upload_course_file(*url, source);
  }
  Json complete = Json::object();
  complete["action"] = "complete";
  complete["completeToken"] = reply.complete_token;
  complete["reportId"] = reply.report_id;
  auto done = post_json(job.create, complete.dump());
  if (!done) return std::unexpected(done.error());
  auto parsed = read_json(done->body);
  // Completion needs both a status of 200 and a true "ok". The lookup is guarded by contains
  // because it follows an object test on the same value.
  bool completed = done->status == 200 && parsed && parsed->is_object() && parsed->contains("ok") &&
                   (*parsed)["ok"] == true;
  if (completed)
    return FeedbackSendResult{done->status, std::nullopt, reply.report_id, screenshot_sent,
                              course_file_sent};
  // Without completion neither attachment is reported as sent, even if its upload went through.
  // The report id is still returned, as the report was created.
  FeedbackReply after = parse_feedback_reply(done->status, done->body);
  return FeedbackSendResult{done->status,
                            after.kind == FeedbackReply::Kind::failure ? after.code : std::nullopt,
                            reply.report_id, false, false};
}

// Writes to a temporary file beside the target and then renames it, so a failure part of the way
// leaves an existing file at the target as it was. The same folder keeps both names on one file
// system, which rename needs.
std::expected<void, ServiceError> write_saved_report(const std::string& path, const Bytes& zip,
                                                     bool must_be_new) {
  const auto refused = std::unexpected(invalid(kReportNotSavedThere));
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return refused;
  // For "/r.zip" the slash is at 0 and the part before it would be empty, so the root is named
  // outright.
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  std::string temp = folder + "/.pelmar-report-XXXXXX";
  // Replaces the six X's inside temp itself, so from here on temp is the real name that the rename
  // and unlink use.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return refused;
  auto wrote = write_all(fd, zip);
  // The data is synced before the rename, so the final name is not given to a file whose contents
  // have yet to reach the disk.
  bool synced = wrote && shell::file_io::sync_data(fd) == 0;
  // The descriptor is closed whether or not writing worked, and an error on closing counts as a
  // failed save.
  if (::close(fd) != 0) synced = false;
  // A name the author did not confirm is only ever created, never replaced.
  int moved = !synced ? -1
              : must_be_new
                  ? ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE)
                  : shell::file_io::rename(temp.c_str(), path.c_str());
  // Also reached when writing failed and no rename was tried, so the temporary file is removed in
  // both cases.
  if (moved != 0) {
    ::unlink(temp.c_str());
    return refused;
  }
  (void)shell::file_io::sync_folder(folder.c_str());
  return {};
}

// Connects the commands to the real desktop. Window and dialog work is posted to the main thread,
// and these functions return before the answer arrives through done.
FeedbackDesktop default_feedback_desktop() {
  FeedbackDesktop d;
  d.capture = [](shell::App& app, CaptureDone done) {
    shell::App* a = &app;
    return app.post_main([a, done] {
      // Looked up when the posted task runs, not when it is posted, since the window may have
      // closed in between.
      shell::Window* w = a->window(kMainWindow);
      // done is called here too; otherwise the waiting capture would sit out its whole time limit.
      if (!w) return done(std::unexpected(std::string("no main window")));
      w->snapshot_png(done);
    });
  };
  d.dialog = [](shell::App& app, const shell::FileDialogRequest& request, DialogDone done) {
    shell::App* a = &app;
    // The request is captured by value because the task may run after this function has returned.
    return app.post_main([a, request, done] { shell::show_file_dialog(*a, request, done); });
  };
  d.open_url = [](const std::string& url) { return shell::open_url(url); };
  d.system_version = linux_version;
  d.address_config = kFeedbackAddressJson;
#ifdef PELMAR_BUILD_DATE
  d.build_date = PELMAR_BUILD_DATE;
#endif
  return d;
}

// Each handler keeps its own copy of the desktop or the bases, so the caller's objects need not
// outlive this call. The asynchronous handlers are plain lambdas that pass these on by value,
// which leaves the coroutine with its own copies in its frame.
void register_feedback_commands(CommandTable& table, const ServiceBases& bases,
                                FeedbackDesktop desktop) {
  (void)table.add({.name = "feedback_service_info",
                   .window_error = kWindowRefusal,
                   .run = [bases](CommandCall&) -> CommandResult {
                     Json j = Json::object();
                     j["configured"] = parse_service_base(bases.feedback_base).has_value();
                     j["screenshot"] = true;
                     return reply(j);
                   }});
  (void)table.add({.name = "feedback_environment",
                   .window_error = sentence(kFeedbackWindowOnly),
                   .run = [desktop](CommandCall&) -> CommandResult {
                     return reply(environment_json(desktop));
                   }});
  (void)table.add({.name = "feedback_discard",
                   .window_error = kWindowRefusal,
                   .run = [](CommandCall& call) -> CommandResult {
                     // Forgets both attachments, so a later report does not start with the picture
                     // or file of this one.
                     if (auto state = call.state<FeedbackState>()) {
                       state->set_screenshot(std::nullopt);
                       state->set_course_file(std::nullopt);
                     }
                     return reply();
                   }});
  (void)table.add({.name = "feedback_clear_course_file",
                   .window_error = kWindowRefusal,
                   .run = [](CommandCall& call) -> CommandResult {
                     // The screenshot stays; only the course file is forgotten.
                     if (auto state = call.state<FeedbackState>())
                       state->set_course_file(std::nullopt);
                     return reply();
                   }});
  (void)table.add({.name = "feedback_capture_screenshot",
                   .window_error = kWindowRefusal,
                   .run_async = [desktop](CommandCall call) {
                     return capture_screenshot(std::move(call), desktop);
                   }});
  (void)table.add({.name = "feedback_choose_course_file",
                   .window_error = kWindowRefusal,
                   .run_async = [desktop](CommandCall call) {
                     return choose_course_file(std::move(call), desktop);
                   }});
  (void)table.add(
      {.name = "feedback_save_report",
       .args = {arg_text("report"), arg_bool("includeScreenshot")},
       .window_error = kWindowRefusal,
       .run_async = [desktop](CommandCall call) { return save_report(std::move(call), desktop); }});
  (void)table.add(
      {.name = "feedback_send",
       .args = {arg_text("report"), arg_bool("includeScreenshot"), arg_bool("includeCourseFile")},
       .window_error = kWindowRefusal,
       .run_async = [bases](CommandCall call) { return send_report(std::move(call), bases); }});
  (void)table.add({.name = "feedback_open_draft",
                   .args = {arg_text("body")},
                   .window_error = sentence(kFeedbackWindowOnly),
                   .run = [desktop](CommandCall& call) { return open_draft(call, desktop); }});
}

}  // namespace pelmar
