// Runs service commands in a process of their own, one per argument, and prints each answer as
// a JSON line. The key commands go through the program's table: "present", "clear",
// "save=<key>", "save-file=<path>" (the key read from a file, for keys too long for an argument
// list). The link commands go through the same registration with a help address given as
// "--help-site=<address>" first: "help", "download=<url>".
#include <fstream>
#include <iostream>
#include <iterator>

#include "beta_notice.h"
#include "commands.h"
#include "lib.h"

int main(int argc, char** argv) {
  using namespace pelmar;
  CommandTable table;
  int first = 1;
  if (argc > 1 && std::string(argv[1]).rfind("--help-site=", 0) == 0) {
    register_beta_notice_commands(table, {"", std::string(argv[1]).substr(12), ""});
    first = 2;
  } else {
    register_all_commands(table);
  }
  shell::AppContext context;
  context.identifier = "com.example.keys";
  auto app = shell::AppBuilder().build(context, true);
  if (!app) return 2;
  for (int i = first; i < argc; ++i) {
    std::string op = argv[i];
    TestAnswer answer;
    if (op == "present") {
      answer = dispatch_for_test(**app, table, "kvw_key_present", Json::object());
    } else if (op == "clear") {
      answer = dispatch_for_test(**app, table, "kvw_key_clear", Json::object());
    } else if (op == "help") {
      answer = dispatch_for_test(**app, table, "open_help_site", Json::object());
    } else if (op.rfind("download=", 0) == 0) {
      answer = dispatch_for_test(**app, table, "beta_open_download", {{"url", op.substr(9)}});
    } else if (op.rfind("save=", 0) == 0) {
      answer = dispatch_for_test(**app, table, "kvw_key_save", {{"key", op.substr(5)}});
    } else if (op.rfind("save-file=", 0) == 0) {
      std::ifstream in(op.substr(10));
      std::string key((std::istreambuf_iterator<char>(in)), {});
      answer = dispatch_for_test(**app, table, "kvw_key_save", {{"key", key}});
    } else {
      return 2;
    }
    Json line = Json::object();
    line["status"] = answer.status;
    line["json"] = answer.json;
    std::cout << line.dump() << std::endl;
  }
  return 0;
}
