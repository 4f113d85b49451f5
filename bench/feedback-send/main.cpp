// feedback_send with a screenshot and a course file through the command table, to the local
// stand-in service. Prints the seconds taken and the peak memory growth per course-file byte.
//   bench_feedback_send <course file> <screenshot.png> <port> <ca.pem>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "../lib/service_bench.h"
#include "commands.h"
#include "feedback_service.h"

// Builds an app around a feedback state, attaches both files to that state, then times one
// dispatched command and compares resident memory before it with the process's peak after it. The
// route and the attachments have to be in place before the dispatch. Setup failures return 2, a
// failed send returns 1.
int main(int argc, char** argv) {
  using namespace pelmar;
  if (argc != 5) return 2;
  bench_route.connect_to = {std::string("feedback.pelmar.test:443:127.0.0.1:") + argv[3]};
  bench_route.ca_file = argv[4];
  CommandTable table;
  register_feedback_commands(table, {"", "", "https://feedback.pelmar.test/functions/v1"});
  shell::AppContext context;
  context.identifier = "com.example.bench";
  auto state = std::make_shared<FeedbackState>();
  auto app = shell::AppBuilder().manage(state).build(context, true);
  if (!app) return 2;
  std::ifstream png_in(argv[2], std::ios::binary);
  state->set_screenshot(Bytes((std::istreambuf_iterator<char>(png_in)), {}));
  state->set_course_file(std::string(argv[1]));
  auto size = check_course_file(argv[1]);
  if (!size) return 2;
  // Read once the screenshot is loaded, so its bytes belong to the base and not to the growth.
  long base_kib = status_kib("VmRSS:");
  std::string report = R"({"appVersion":"0.1.0","os":"Linux","note":"Bench report","context":{}})";
  auto start = std::chrono::steady_clock::now();
  auto answer = dispatch_for_test(
      **app, table, "feedback_send",
      {{"report", report}, {"includeScreenshot", true}, {"includeCourseFile", true}});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A missing flag reads as false, so a report that went out without either attachment also fails
  // the run.
  if (answer.status != 200 || answer.json.value("screenshotSent", false) != true ||
      answer.json.value("courseFileSent", false) != true) {
    std::fprintf(stderr, "feedback_send: %s\n", answer.json.dump().c_str());
    return 1;
  }
  long peak_kib = status_kib("VmHWM:");
  // A growth of 20480 KiB for a 10485760-byte course file prints 2.000: two bytes of memory per
  // byte sent.
  std::printf("%.3f %.3f\n", seconds,
              static_cast<double>(peak_kib - base_kib) * 1024.0 / static_cast<double>(size->bytes));
  return 0;
}
