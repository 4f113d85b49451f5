// The connection codes the server answers when a call cannot reach the course, each with the
// next step the caller should take. The Agent Guide lists the same codes.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace pelmar::mcp {

struct Failure {
  std::string code;
  std::string message;
};

// The hint ("Try: ...") that goes with a code.
std::string next_step(const std::string& code);

// {ok: false, code, error, hint}.
nlohmann::json failure_json(const Failure& failure);

}  // namespace pelmar::mcp
