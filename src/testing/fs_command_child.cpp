// Runs the shell's real file commands for a test that drives them from another process and may
// kill this one at any moment. Frames on stdin: one JSON line {command, args, headers, bodyBytes}
// followed by that many raw bytes. Answers on stdout: one JSON line {status, bodyBytes} followed
// by the reply body.
//
//   pelmar_fs_child FOLDER              the real system calls
//   pelmar_fs_child_faulty FOLDER N     every N-th changing call fails with EIO
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "shell/builtins.h"
#include "testing/faulty_io.h"

using namespace pelmar::shell;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " FOLDER [N]\n";
    return 2;
  }
#ifdef PELMAR_FAULTY_IO
  if (argc < 3) {
    std::cerr << "the faulty variant needs N\n";
    return 2;
  }
  pelmar::testing::fail_every_nth_change(std::strtoul(argv[2], nullptr, 10));
#endif
  AppContext context;
  context.identifier = "com.example.fs-child";
  context.grants.push_back({"fs",
                            {"main"},
                            {"fs.exists", "fs.mkdir", "fs.read_dir", "fs.read_file", "fs.remove",
                             "fs.rename", "fs.stat", "fs.write_file"}});
  auto app = AppBuilder().runtime_threads(1, 1).build(context, true);
  if (!app) {
    std::cerr << app.error() << "\n";
    return 1;
  }
  if (auto ok = (*app)->fs_scope().allow_directory(argv[1]); !ok) {
    std::cerr << ok.error() << "\n";
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    Json frame = Json::parse(line);
    InvokeCall call;
    call.command = frame.at("command").get<std::string>();
    call.window = "main";
    if (frame.contains("args")) call.args = frame["args"];
    std::size_t size = frame.value("bodyBytes", std::size_t{0});
    if (frame.contains("headers")) {
      RawBody raw;
      raw.bytes.resize(size);
      if (size > 0 && !std::cin.read(reinterpret_cast<char*>(raw.bytes.data()),
                                     static_cast<std::streamsize>(size)))
        return 1;
      for (auto& [k, v] : frame["headers"].items()) raw.headers[k] = v.get<std::string>();
      call.raw = std::move(raw);
    }
    ShellReply answer;
    handle_builtin(**app, std::move(call), [&](ShellReply r) { answer = std::move(r); });
    std::cout << Json{{"status", answer.status}, {"bodyBytes", answer.body.size()}}.dump() << "\n";
    std::cout.write(answer.body.data(), static_cast<std::streamsize>(answer.body.size()));
    std::cout.flush();
  }
  return 0;
}
