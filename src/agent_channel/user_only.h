// User-only objects and the private assistant session.
//
// Everything an outside client can reach (the channel folder, the discovery record, the socket,
// the single-instance lock file, import staging folders, the private temporary folder) must be
// owned by the signed-in user and closed to everyone else. On Linux that means: owner = our uid,
// mode 0700 (folders) or 0600 (files, sockets), no group or other bits, no extended ACL entries,
// checked with fstat/lstat on the object itself after creation.
//
// Stable API: used by the assistant channel (protocol, manager, hub, admission, lease), by the
// shell's single-instance guard, by the extraction commands and by import destinations.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelmar {

// "strerror text (os error N)": the form every system failure takes in user-facing texts.
std::string system_error_text(int err);

// The numeric user id as text; stands in for the user SID everywhere.
std::expected<std::string, std::string> current_user_sid();

enum class PrivateObjectKind { folder, file, object };

// What "user-only" means for one kind of object. `sddl` keeps the descriptor's textual form
// ("O:{sid}D:P(A;OICI;FA;;;{sid})" ...) so callers and logs can say which variant was built.
struct PrivateDescriptor {
  uid_t owner = 0;
  mode_t mode = 0;  // 0700 for folders, 0600 for files and objects
  std::string sddl;
};

// inherit wins over generic_all; neither gives the file variant.
std::expected<PrivateDescriptor, std::string> build_private_descriptor(const std::string& user_sid,
                                                                       bool inherit,
                                                                       bool generic_all);

// The metadata the checks read back from an object. `has_extended_acl` is true when the object
// carries POSIX ACL entries beyond the mode bits.
struct PrivateObjectInfo {
  uid_t owner = 0;
  mode_t mode = 0;  // full st_mode
  bool has_extended_acl = false;
};

// Refusals: "Missing private object descriptor" (no info),
// "Object must have a protected user-only access descriptor" (other owner, group/other bits, ACL),
// "Object access is not restricted to this user" (the owner itself holds no read/write access).
std::expected<void, std::string> check_private_descriptor(const PrivateObjectInfo* info,
                                                          const std::string& user_sid);

// Reads the item itself (lstat); a symbolic link is refused with
// "Reparse points are not allowed for private channel files".
std::expected<void, std::string> check_private_path(const std::string& path,
                                                    const std::string& user_sid);
// For an open descriptor: files, sockets, lock files (the pipe, file-handle and kernel-object
// checks are all this one on Linux).
std::expected<void, std::string> check_private_fd(int fd, const std::string& user_sid);
inline std::expected<void, std::string> check_private_file_handle(int fd, const std::string& sid) {
  return check_private_fd(fd, sid);
}
inline std::expected<void, std::string> check_private_kernel_object(int fd,
                                                                    const std::string& sid) {
  return check_private_fd(fd, sid);
}

// Absolute, "/"-rooted (not "//"), valid UTF-8 and without ".." components; else
// "Use an absolute local disk path for private channel data".
std::expected<void, std::string> require_local_absolute_path(std::string_view path);

// 32 bytes from getrandom.
std::expected<std::array<std::uint8_t, 32>, std::string> random_token_bytes();
// Lower-case hexadecimal, two digits per byte.
std::string private_hex(const std::uint8_t* data, std::size_t size);
// random_token_bytes as 64 lower-case hexadecimal digits.
std::expected<std::string, std::string> random_hex_token();

// Creates one folder with mode 0700 (its parent must exist); an existing folder is accepted as it
// is. Then refuses anything that is not a plain folder passing check_private_path.
std::expected<void, std::string> ensure_private_folder(const std::string& path,
                                                       const std::string& user_sid);

// The per-user private temporary folder ($XDG_CACHE_HOME/pelmar/tmp, default ~/.cache/pelmar/tmp),
// created 0700 and owner-checked: /tmp is shared between users. Returns its canonical path.
std::expected<std::string, std::string> private_temp_dir();

// The folder that holds the assistant socket: $XDG_RUNTIME_DIR/pelmar when set, else
// <local data folder>/run, where the local data folder is the parent of the channel folder.
std::string private_runtime_dir(const std::string& channel_folder);

constexpr int kMaxPipeInstances = 16;
constexpr std::size_t kMaxDiscoveryRecordBytes = 16384;

// 1 to 64 ASCII letters, digits or "-".
bool valid_instance_name(std::string_view name);
// "<runtime dir>/dunmarrow-agent-v1-<uid>[-<instance>]"; a name that would break the 108-byte
// socket path limit is shortened to a SHA-256 prefix of the full name.
std::string agent_endpoint(const std::string& runtime_dir, const std::string& user_sid,
                           const std::optional<std::string>& instance);

// A listening Unix stream socket. One listener serves every client (each accept() gives a
// connection of its own), so the "first instance" rule means: bind fails while another live
// server answers on the name; a stale socket file of a crashed run is replaced.
// The socket file is created 0600 inside the 0700 runtime folder and checked after bind.
struct PipeListener {
  int fd = -1;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
};
std::expected<PipeListener, std::string> create_pipe_instance(const std::string& endpoint,
                                                              const std::string& user_sid,
                                                              bool first_instance);
// Closes the socket and removes its file when the file is still the one this listener bound.
void close_pipe_listener(PipeListener& listener);

// Whether a server answers on the endpoint right now (no waiting).
enum class PipeProbe { server, no_server, busy };
std::expected<PipeProbe, std::string> probe_pipe(const std::string& endpoint);

struct SessionRecord {
  std::uint32_t version = 1;
  std::string endpoint;
  std::string token;  // 64 lower-case hex digits
  std::string session_id;
  std::optional<std::uint32_t> pid;
};
// Compact JSON, members in declared order, no final newline.
std::string serialize_session_record(const SessionRecord& record);
// Required: version, endpoint, token, sessionId; optional pid; unknown members ignored; a repeated
// member or trailing non-space text is an error.
std::expected<SessionRecord, std::string> parse_session_record(std::string_view text);

// Writes the record to `temp_path` (0600, exclusive create, flushed) and renames it onto
// `final_path`, so a reader sees it whole or not at all.
std::expected<void, std::string> write_discovery_record(const SessionRecord& record,
                                                        const std::string& temp_path,
                                                        const std::string& final_path,
                                                        const std::string& user_sid);

// The open private session. Move-only; destroying it removes "session.json" when the file still
// names this session, then closes the listener.
class PrivateSession {
 public:
  PrivateSession() = default;
  PrivateSession(PrivateSession&& other) noexcept;
  PrivateSession& operator=(PrivateSession&& other) noexcept;
  PrivateSession(const PrivateSession&) = delete;
  PrivateSession& operator=(const PrivateSession&) = delete;
  ~PrivateSession();

  PipeListener pipe;
  std::string endpoint;
  std::string user_sid;
  std::string session_id;
  std::string discovery_record_path;
  std::shared_ptr<const std::array<std::uint8_t, 32>> secret;

  // Hands the listener to the accept loop; the session keeps removing the record on drop.
  PipeListener take_pipe();

 private:
  void release();
};

// Opens the channel folder (created 0700 if missing, its parent must exist), binds the socket,
// draws the session secret and id, and writes "session.json".
std::expected<PrivateSession, std::string> setup_private_channel(
    const std::string& channel_folder, const std::optional<std::string>& instance);

// Removes the discovery record the session wrote, but only while it still names `session_id`.
void remove_discovery_record(const std::string& record_path, const std::string& session_id,
                             const std::string& user_sid);

// Start-up clean-up of a record left by a crashed run: deleted only when no server answers on
// the socket; kept when one does (or is busy). The record's content is never trusted.
std::expected<void, std::string> probe_discovery_record(const std::string& channel_folder,
                                                        const std::optional<std::string>& instance);

}  // namespace pelmar
