// An outside assistant client for whole-app tests: the channel's own pipe client in a process of
// its own. It connects with the given client name, then answers each stdin line
// {"tool", "args", "project"?, "generation"?} with the frame it received, as one stdout line.
//
//   pelmar_pipe_client NAME
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "agent_channel/pipe_client.h"

using pelmar::agent::PipeClient;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " NAME\n";
    return 2;
  }
  auto folder = pelmar::agent::default_channel_folder();
  if (!folder) {
    std::cout << nlohmann::json{{"clientError", folder.error()}}.dump() << std::endl;
    return 1;
  }
  auto client = PipeClient::connect(*folder, argv[1]);
  if (!client) {
    std::cout << nlohmann::json{{"clientError", client.error()}}.dump() << std::endl;
    return 1;
  }
  std::cout << nlohmann::json{{"connected", client->auth_result()}}.dump() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    auto in = nlohmann::json::parse(line, nullptr, false);
    if (!in.is_object() || !in.contains("tool")) {
      std::cout << nlohmann::json{{"clientError", "bad input line"}}.dump() << std::endl;
      continue;
    }
    std::optional<std::string> project;
    std::optional<std::uint64_t> generation;
    if (in.contains("project") && in["project"].is_string())
      project = in["project"].get<std::string>();
    if (in.contains("generation") && in["generation"].is_number_unsigned())
      generation = in["generation"].get<std::uint64_t>();
    auto reply = client->request(in["tool"].get<std::string>(),
                                 in.value("args", nlohmann::json::object()), project, generation);
    if (!reply)
      std::cout << nlohmann::json{{"clientError", reply.error()}}.dump() << std::endl;
    else
      std::cout << reply->dump() << std::endl;
  }
  return 0;
}
