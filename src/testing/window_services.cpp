// The desktop program as the window tests of the online services run it: the services' bases are
// set, and their hosts are sent to the local TLS servers named in the route file of the test's
// own home folder. Only the test build makes this program; the shipped one has neither.
#define PELMAR_REVIEW_SERVICE_ORIGIN "https://kvw.pelmar.test/"
#define PELMAR_HELP_SITE_ADDRESS "https://www.pelmar.test/help/"
#define PELMAR_FEEDBACK_SERVICE_BASE "https://feedback.pelmar.test/functions/v1/"
#include <glib.h>

#include <fstream>
#include <mutex>

#include "../service_request.cpp"

namespace pelmar {

const ServiceTestRoute* service_test_route() {
  static std::once_flag once;
  static ServiceTestRoute route;
  std::call_once(once, [] {
    std::ifstream in(std::string(g_get_home_dir()) + "/.pelmar-service-route.json");
    if (!in) return;
    Json j = Json::parse(in, nullptr, false);
    if (!j.is_object()) return;
    for (const auto& entry : j.value("connect_to", Json::array()))
      if (entry.is_string()) route.connect_to.push_back(entry.get<std::string>());
    route.ca_file = j.value("ca_file", std::string());
  });
  return route.connect_to.empty() ? nullptr : &route;
}

}  // namespace pelmar
