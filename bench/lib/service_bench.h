// What the service benchmarks share: their own route to the local stand-in service (the
// program has none) and the process's memory figures. Include from one file per benchmark.
#pragma once

#include <fstream>
#include <string>

#include "service_request.h"

namespace pelmar {
inline ServiceTestRoute bench_route;
const ServiceTestRoute* service_test_route() { return &bench_route; }
}  // namespace pelmar

inline long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}
