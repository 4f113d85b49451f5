// Runs assistant set-up commands through the program's table in a process of its own, so a test
// can copy it into a fixture program folder (the folder of /proc/self/exe) and give it a private
// HOME. Reads a JSON array of [command, args] from the file named first and prints one JSON array
// of {status, json} answers.
#include <fstream>
#include <iostream>
#include <iterator>

#include "commands.h"
#include "lib.h"

int main(int argc, char** argv) {
  using namespace pelmar;
  if (argc != 2) return 2;
  std::ifstream in(argv[1]);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  Json calls = Json::parse(text, nullptr, false);
  if (!calls.is_array()) return 2;
  CommandTable table;
  register_all_commands(table);
  shell::AppContext context;
  context.identifier = "com.example.assistant";
  auto app = shell::AppBuilder().build(context, true);
  if (!app) return 2;
  Json out = Json::array();
  for (const auto& call : calls) {
    auto answer = dispatch_for_test(**app, table, call[0].get<std::string>(), call[1],
                                    call.size() > 2 ? call[2].get<std::string>() : kMainWindow);
    Json line = Json::object();
    line["status"] = answer.status;
    line["json"] = answer.json;
    out.push_back(line);
  }
  std::cout << out.dump() << std::endl;
  return 0;
}
