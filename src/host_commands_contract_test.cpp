// The host's real command table against the one description of the commands that the page's
// calls are checked against too (apps/desktop/src/native/host-commands.json).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "commands.h"
#include "lib.h"
#include "shell/builtins.h"
#include "window_config.h"

namespace pelmar {
namespace {

using Description = nlohmann::json;

// Parsed once on first use and kept until the program ends, so references into it stay valid in
// every test. Malformed JSON throws from that first call.
const Description& description() {
  static const Description d = [] {
    std::ifstream in(PELMAR_HOST_COMMANDS);
    return Description::parse(in);
  }();
  return d;
}

// Built once by the same registration the host uses, then only read, so the tests can share it in
// any order.
const CommandTable& real_table() {
  static const CommandTable t = [] {
    CommandTable table;
    register_all_commands(table);
    return table;
  }();
  return t;
}

// A type string from the description taken apart: "uint?" becomes base "uint" with optional set,
// and "text[]" becomes base "text" with list set.
struct Type {
  std::string base;  // text, bool, uint, ..., or a record name
  bool optional = false;
  bool list = false;
};

std::string trim(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

Type parse_type(std::string text) {
  Type t;
  text = trim(text);
  // The question mark is taken off before the brackets, so "text[]?" is an optional list and not a
  // list of optional texts.
  if (!text.empty() && text.back() == '?') {
    t.optional = true;
    text.pop_back();
  }
  // The size test keeps a bare "[]" from becoming a list with an empty base.
  if (text.size() > 2 && text.ends_with("[]")) {
    t.list = true;
    text.resize(text.size() - 2);
  }
  t.base = trim(text);
  return t;
}

bool is_record(const std::string& base) { return description()["records"].contains(base); }

// The argument kind the host must declare for a described type; `any` is also accepted for a
// record, since a command may read a record in more than one form (the extraction limits).
std::vector<ArgKind> host_kinds(const Type& t) {
  // Only lists of text have a kind of their own. Other lists share ArgKind::array, so "uint[]" and
  // "any[]" cannot be told apart here.
  if (t.list) return {t.base == "text" ? ArgKind::text_list : ArgKind::array};
  static const std::map<std::string, ArgKind> kinds = {
      {"text", ArgKind::text},      {"bool", ArgKind::boolean},
      {"int", ArgKind::integer},    {"uint", ArgKind::unsigned_integer},
      {"number", ArgKind::number},  {"any", ArgKind::any},
      {"channel", ArgKind::channel}};
  if (auto it = kinds.find(t.base); it != kinds.end()) return {it->second};
  if (is_record(t.base)) return {ArgKind::object, ArgKind::any};
  // This records a failure but does not stop the test; the empty answer then makes the caller's
  // search for the kind fail as well.
  ADD_FAILURE() << "unknown type " << t.base;
  return {};
}

// Builds a small value that fits the type, holding just what is required. Records are filled by
// recursion, so a record that required itself would never end.
Json sample(const Type& t) {
  // The element type is rebuilt from the base alone, which drops the list mark; passing t itself
  // would recurse forever.
  if (t.list) return Json::array({sample(Type{t.base})});
  if (t.base == "text") return "x";
  if (t.base == "bool") return true;
  if (t.base == "uint" || t.base == "int") return 1;
  if (t.base == "number") return 1.5;
  if (t.base == "any") return Json::object();
  if (t.base == "channel") return Json{{"__pelmarChannel", 1}};
  Json record = Json::object();
  for (const auto& [key, type] : description()["records"][t.base].items()) {
    Type f = parse_type(type.get<std::string>());
    // Fields whose type holds a '|' are left out too, because parse_type would take the whole text
    // as one unknown base name.
    if (!f.optional && type.get<std::string>().find('|') == std::string::npos)
      record[key] = sample(f);
  }
  return record;
}

// A value of the wrong type; null when every value fits.
Json wrong(const Type& t) {
  if (t.list) return "not a list";
  if (t.base == "text") return 5;
  if (t.base == "bool") return "yes";
  // A negative number is still an integer, so this tests the range and not just the JSON type.
  if (t.base == "uint") return -1;
  // Text that looks like a number must be refused and not converted.
  if (t.base == "int" || t.base == "number") return "1";
  if (t.base == "channel") return 7;
  if (t.base == "any") return nullptr;
  return "not an object";
}

// Holds the required arguments only, so a call made with it also shows that the optional ones can
// be left out.
Json sample_args(const Description& command) {
  Json args = Json::object();
  const Description described =
      command.value("args", Description::object());  // named: items() would outlive a temporary
  for (const auto& [key, type] : described.items()) {
    Type t = parse_type(type.get<std::string>());
    if (!t.optional) args[key] = sample(t);
  }
  return args;
}

// With an empty `why` this is the fixed start of the sentence, which the wrong-type cases compare
// as a prefix.
std::string arg_sentence(const std::string& command, const std::string& key,
                         const std::string& why) {
  return "Invalid argument `" + key + "` for command " + command + ": " + why;
}

std::unique_ptr<shell::App> headless_app() {
  shell::AppContext context;
  context.identifier = "com.example.contract";
  return std::move(*shell::AppBuilder().build(context, true));
}

TEST(HostCommandContract, TheTableHoldsExactlyTheDescribedCommands) {
  const auto& commands = description()["commands"];
  std::set<std::string> described;
  for (const auto& [name, c] : commands.items()) described.insert(name);
  auto names = real_table().names();
  // Comparing sets catches a command missing on either side, while the order of registration does
  // not matter.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), described);
}

TEST(HostCommandContract, ModesArgumentsAndRecordsMatchTheDescription) {
  for (const auto& [name, c] : description()["commands"].items()) {
    SCOPED_TRACE(name);
    const CommandSpec* spec = real_table().find(name);
    // ASSERT leaves the whole test, so commands after this one go unchecked until it is put right;
    // the trace names the command.
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(static_cast<bool>(spec->run_async), c["mode"] == "async");
    EXPECT_EQ(spec->raw_body, c.contains("raw"));
    const auto described = c.value("args", Description::object());
    // The loop below only walks the host's arguments. The equal count is what catches a described
    // argument that the host does not take.
    EXPECT_EQ(spec->args.size(), described.size());
    for (const auto& arg : spec->args) {
      SCOPED_TRACE(arg.key);
      ASSERT_TRUE(described.contains(arg.key))
          << "the host takes an argument the page is not told of";
      Type t = parse_type(described[arg.key].get<std::string>());
      EXPECT_EQ(arg.is_optional, t.optional);
      auto kinds = host_kinds(t);
      EXPECT_NE(std::find(kinds.begin(), kinds.end(), arg.kind), kinds.end());
      // Without a field list the dispatcher does not look inside the argument, so there is nothing
      // to compare with the record.
      if (arg.fields.empty()) continue;
      // A record the dispatcher checks field by field: the same fields and types.
      ASSERT_TRUE(is_record(t.base));
      const auto& record = description()["records"][t.base];
      EXPECT_EQ(arg.fields.size(), record.size());
      for (const auto& field : arg.fields) {
        ASSERT_TRUE(record.contains(field.key)) << field.key;
        Type ft = parse_type(record[field.key].get<std::string>());
        EXPECT_EQ(field.is_optional, ft.optional) << field.key;
        auto fk = host_kinds(ft);
        EXPECT_NE(std::find(fk.begin(), fk.end(), field.kind), fk.end()) << field.key;
      }
    }
  }
}

// Calls every command from a window named "preview" with otherwise valid input, so a refusal can
// only be about the window. Raw commands get a byte body and an empty JSON object for the same
// reason.
TEST(HostCommandContract, AnotherWindowGetsEachCommandsOwnSentence) {
  auto app = headless_app();
  for (const auto& [name, c] : description()["commands"].items()) {
    SCOPED_TRACE(name);
    std::optional<shell::RawBody> raw;
    if (c.contains("raw")) raw = shell::RawBody{{1, 2}, {}};
    auto answer = dispatch_for_test(*app, real_table(), name, raw ? Json::object() : sample_args(c),
                                    "preview", raw);
    ASSERT_TRUE(answer.handled);
    if (c["window"].is_null()) {
      EXPECT_EQ(answer.status, 200);  // the system font list answers every window
      continue;
    }
    EXPECT_EQ(answer.status, 400);
    // The description is read as nlohmann::json and answers are Json; going through text brings
    // both to the same type and form before they are compared.
    EXPECT_EQ(answer.json.dump(), Json::parse(c["window"].dump()).dump());
  }
}

// Starts from one valid set of arguments and makes cases that each hold a single mistake, so the
// sentence that comes back can only belong to that mistake.
TEST(HostCommandContract, MissingExtraAndWronglyTypedArgumentsGetTheArgumentSentence) {
  auto app = headless_app();
  for (const auto& [name, c] : description()["commands"].items()) {
    SCOPED_TRACE(name);
    auto call = [&](Json args, std::optional<shell::RawBody> raw = std::nullopt) {
      return dispatch_for_test(*app, real_table(), name, std::move(args), "main", std::move(raw));
    };
    // A raw command has no JSON arguments to get wrong, so being sent JSON at all is its only
    // case.
    if (c.contains("raw")) {
      auto json_body = call(Json::object());
      EXPECT_EQ(json_body.status, 400);
      EXPECT_EQ(json_body.json,
                "Invalid arguments for command " + name + ": it takes a raw byte body, not JSON.");
      continue;
    }
    const Json valid = sample_args(c);
    struct Case {
      Json args;
      // The full expected answer, or just its beginning when prefix_only is set, as for a wrong
      // type, where the ending is left open.
      std::string sentence;
      bool prefix_only = false;
    };
    std::vector<Case> cases = {
        {Json::array(),
         "Invalid arguments for command " + name + ": a JSON object of arguments is required."},
    };
    Json extra = valid;
    extra["unexpectedKey"] = "x";
    cases.push_back(
        {extra, arg_sentence(name, "unexpectedKey", "the command takes no such argument.")});
    for (const auto& [key, type] : c["args"].items()) {
      Type t = parse_type(type.get<std::string>());
      if (!t.optional) {
        Json missing = valid;
        missing.erase(key);
        cases.push_back({missing, arg_sentence(name, key, "it is missing.")});
      }
      const CommandSpec* spec = real_table().find(name);
      // An argument declared as `any` passes the dispatcher whatever its type. host_kinds accepts
      // that for records, so no wrong-type sentence can be expected for it.
      bool read_by_command =
          std::any_of(spec->args.begin(), spec->args.end(),
                      [&](const ArgSpec& a) { return a.key == key && a.kind == ArgKind::any; });
      if (Json bad = wrong(t); !bad.is_null() && !read_by_command) {
        Json typed = valid;
        typed[key] = bad;
        cases.push_back({typed, arg_sentence(name, key, ""), true});
      }
      if (is_record(t.base) && !t.list) {
        for (const auto& [field, ftype] : description()["records"][t.base].items()) {
          Type ft = parse_type(ftype.get<std::string>());
          if (ft.optional || valid[key].is_null() || !valid[key].contains(field)) continue;
          // The rest of the record stays complete, so the one erased field is the only thing to
          // report.
          Json without = valid;
          without[key].erase(field);
          // Records that the command reads itself answer with the command's own sentence.
          bool checked_here =
              std::any_of(spec->args.begin(), spec->args.end(),
                          [&](const ArgSpec& a) { return a.key == key && !a.fields.empty(); });
          if (checked_here)
            cases.push_back(
                {without, arg_sentence(name, key, "its field `" + field + "` is missing.")});
        }
      }
    }
    for (const auto& k : cases) {
      auto answer = call(k.args);
      EXPECT_EQ(answer.status, 400) << k.args.dump();
      ASSERT_TRUE(answer.json.is_string()) << k.args.dump() << " " << answer.json.dump();
      if (k.prefix_only) {
        EXPECT_TRUE(answer.json.get<std::string>().starts_with(k.sentence))
            << k.args.dump() << " " << answer.json;
      } else {
        EXPECT_EQ(answer.json, k.sentence) << k.args.dump();
      }
    }
    // The reverse mix-up: bytes sent to a command that takes JSON.
    auto raw = call(Json::object(), shell::RawBody{{1}, {}});
    EXPECT_EQ(raw.json, "Invalid arguments for command " + name +
                            ": it takes a JSON object of arguments, not a raw byte body.");
  }
}

TEST(HostCommandContract, APreviewReadSentFlatIsRefusedByName) {
  // The shape the folder store once sent: the request's fields at the top level.
  auto app = headless_app();
  // The call has unknown keys and also lacks `request`. The expected answer shows that the missing
  // argument is reported first, which is the more useful of the two.
  auto flat = dispatch_for_test(*app, real_table(), "read_preview_asset",
                                {{"project", "/p"},
                                 {"generation", 1},
                                 {"locked", true},
                                 {"relative", "a.png"},
                                 {"maxBytes", 10}});
  EXPECT_EQ(flat.json, "Invalid argument `request` for command read_preview_asset: it is missing.");
  auto described = dispatch_for_test(*app, real_table(), "read_preview_asset",
                                     sample_args(description()["commands"]["read_preview_asset"]));
  // Past the arguments: no preview reads are registered in this bare app.
  EXPECT_EQ(described.json, "Preview asset bytes are unavailable.");
}

// Uses the context of the real app and not the bare one above, since grants are part of that
// context. An operation must be both implemented and granted to the main window; either one alone
// would leave the page's call failing.
TEST(HostCommandContract, ShellOperationsThePageCallsAreOfferedToTheMainWindow) {
  shell::AppContext context = build_app_context();
  for (const auto& [name, op] : description()["shell"].items()) {
    EXPECT_TRUE(shell::builtin_implemented(name)) << name;
    EXPECT_TRUE(shell::builtin_granted(context, "main", name)) << name;
  }
}

}  // namespace
}  // namespace pelmar
