// The host side of the workspace benchmark: the program's command table answering one JSON line
// [command, args] per request on standard input, so a round trip costs what the commands cost.
#include <iostream>
#include <string>

#include "commands.h"
#include "lib.h"

int main() {
  using namespace pelmar;
  CommandTable table;
  register_all_commands(table);
  shell::AppContext context;
  context.identifier = "com.example.bench-workspace";
  auto app = shell::AppBuilder().build(context, true);
  if (!app) return 2;
  std::ios::sync_with_stdio(false);
  for (std::string line; std::getline(std::cin, line);) {
    Json call = Json::parse(line, nullptr, false);
    if (!call.is_array() || call.size() != 2) return 2;
    auto answer = dispatch_for_test(**app, table, call[0].get<std::string>(), call[1]);
    Json out = Json::object();
    out["status"] = answer.status;
    out["json"] = answer.json;
    std::cout << out.dump() << '\n' << std::flush;
  }
  return 0;
}
