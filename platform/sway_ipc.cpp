/*
 * Sends one command to a compositor over its Unix socket and tells whether it was carried out. The
 * request is framed as a header and payload, then the reply's header is read first, since its
 * length field says how many bytes follow. A failure at any step, from a bad path to a malformed
 * reply, ends as plain false, and the socket lives for a single exchange.
 */
#include "platform/sway_ipc.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char Magic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr uint32_t Run_Command = 0;
// 6 bytes of magic and two 4-byte numbers: 14 bytes.
constexpr size_t Header_Size = sizeof Magic + 2 * sizeof(uint32_t);
constexpr uint32_t Reply_At_Most = 64 * 1024;

bool write_all(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    // A stream socket may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed
    // peer into an error instead of a SIGPIPE that could end the process.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool read_all(int fd, char* into, size_t size) {
  for (size_t done = 0; done < size;) {
    // 0 means the peer closed before `size` bytes came; a receive timeout gives -1.
    const ssize_t n = recv(fd, into + done, size - done, 0);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A message: the magic, the payload's length and the type, both in the machine's byte order.
std::string message(uint32_t type, const std::string& payload) {
  const auto length = static_cast<uint32_t>(payload.size());
  std::string bytes(Magic, sizeof Magic);
  bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
  bytes.append(reinterpret_cast<const char*>(&type), sizeof type);
  return bytes + payload;
}

// The reply to the command on a connected socket; nothing when none comes.
std::optional<std::string> exchange(int fd, const std::string& command) {
  if (!write_all(fd, message(Run_Command, command))) return {};
  char header[Header_Size];
  if (!read_all(fd, header, sizeof header) || std::memcmp(header, Magic, sizeof Magic) != 0) return {};
  uint32_t length = 0;
  std::memcpy(&length, header + sizeof Magic, sizeof length);
  // Checked before the allocation, as the length comes from the other side.
  if (length > Reply_At_Most) return {};
  std::string reply(length, '\0');
  if (!read_all(fd, reply.data(), length)) return {};
  return reply;
}

// One failed command among several makes the whole reply a failure: a true and a false together
// give false.
bool succeeded(const std::string& reply) {
  // One result per command: [ { "success": true } ], spaced or not.
  std::string packed;
  for (const char c : reply)
    if (c != ' ' && c != '\n') packed += c;
  return packed.find("\"success\":true") != std::string::npos && packed.find("\"success\":false") == std::string::npos;
}

}  // namespace

bool Run_Sway_Command(const std::string& socket_path, const std::string& command) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that just fills sun_path is refused too, since the copy below includes the terminating
  // null.
  if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A compositor that hangs must not hold up the run for long.
  const timeval limit{1, 0};
  // Each limit covers a single blocking call, not the whole exchange.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const std::optional<std::string> reply = connected ? exchange(fd, command) : std::nullopt;
  close(fd);
  return reply && succeeded(*reply);
}
