/*
 * Seals a password under a random per-user key into base64 text, and opens such text again. Both
 * directions get the key through read_key, which first has Make_Key_Private check the folder and
 * the file, so a key that is refused counts as no key. Sealing may then go on to create folder and
 * key, while opening hands its input back whenever a step fails. Nothing is cached: each call
 * works out the path and reads the key afresh.
 */
#include "settings/protect.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Key = std::vector<unsigned char>;

std::string data_home() {
  // A relative XDG_DATA_HOME is passed over, so "data" falls through to HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : "/";
  }
  return std::string(home) + "/.local/share";
}

std::string key_folder() { return data_home() + "/tolvik"; }

bool make_folders(const std::string& folder) {
  // Each pass makes one prefix, parents first: "/a/b" gives "/a", then "/a/b". The search starts
  // at 1 so that the leading slash yields no empty prefix.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    // Only the last folder, which holds the key, is private. The modes apply to folders made here;
    // existing ones keep theirs.
    const mode_t mode = slash == std::string::npos ? 0700 : 0755;
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

std::string not_plain(const std::string& path) {
  return "The password key " + path + " is not a plain file in a folder of its own, so it is not used.";
}

// Why the open folder or file at `path` may not hold the key, or nullopt when it is the user's,
// of its `type` and private. One the user owns that others may read or write is made `mode`.
std::optional<std::string> privacy_refusal(int fd, const std::string& path, mode_t type, mode_t mode) {
  struct stat info {};
  // Judged by descriptor, so type, owner and mode belong to the very object that was opened.
  if (fstat(fd, &info) != 0 || (info.st_mode & S_IFMT) != type) return not_plain(path);
  // A file of mode 0644 has 044 left under the mask and is tightened; one of 0400 has nothing left
  // and stays as it is.
  if (info.st_uid == geteuid() && ((info.st_mode & 077) == 0 || fchmod(fd, mode) == 0)) return std::nullopt;
  return "The password key " + path +
         " can be read or changed by other users and cannot be made private, so it is not used.";
}

std::optional<Key> read_key() {
  if (Make_Key_Private()) return std::nullopt;
  // O_NONBLOCK keeps the open from hanging on a FIFO put in the key's place.
  const int fd = open(Protect_Key_Path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The extra byte exposes a file that is too long: it reads as 33 bytes where a key has 32.
  Key key(crypto_secretbox_KEYBYTES + 1);
  const ssize_t n = read(fd, key.data(), key.size());
  close(fd);
  if (n != static_cast<ssize_t>(crypto_secretbox_KEYBYTES)) return std::nullopt;
  key.resize(crypto_secretbox_KEYBYTES);
  return key;
}

// The user's key, made on first use. O_EXCL: two programs saving at once never overwrite
// each other's key; the loser reads the winner's.
std::optional<Key> read_or_create_key() {
  if (auto key = read_key()) return key;
  if (!make_folders(key_folder())) return std::nullopt;
  const int fd = open(Protect_Key_Path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // A key file that read_key turned down also ends here with EEXIST; it is read again, never
  // replaced.
  if (fd < 0) return errno == EEXIST ? read_key() : std::nullopt;
  Key key(crypto_secretbox_KEYBYTES);
  randombytes_buf(key.data(), key.size());
  // The key must be on disk before anything is sealed with it, or a crash could leave a password
  // nothing opens.
  const bool written = write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && fsync(fd) == 0;
  close(fd);
  if (!written) {
    // A partial file would fail read_key's length check and block every later O_EXCL creation.
    unlink(Protect_Key_Path().c_str());
    return std::nullopt;
  }
  return key;
}

}  // namespace

std::string Protect_Key_Path() { return key_folder() + "/key"; }

std::optional<std::string> Make_Key_Private() {
  struct Part {
    std::string path;
    mode_t type;
    mode_t mode;
  };
  for (const Part& part : {Part{key_folder(), S_IFDIR, 0700}, Part{Protect_Key_Path(), S_IFREG, 0600}}) {
    const int fd = open(part.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return std::nullopt;  // no key yet: nothing to use
    if (fd < 0) return not_plain(part.path);                                   // a link, among others
    auto refusal = privacy_refusal(fd, part.path, part.type, part.mode);
    close(fd);
    if (refusal) return refusal;
  }
  return std::nullopt;
}

std::optional<std::string> Protect_Pass(const std::string& password) {
  if (sodium_init() < 0) return std::nullopt;
  const auto key = read_or_create_key();
  if (!key) return std::nullopt;

  // Nonce (24 bytes), tag (16), then ciphertext: an 8-character password makes 48 bytes, which is
  // 64 base64 characters.
  std::vector<unsigned char> block(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
  unsigned char* nonce = block.data();
  // A nonce must not repeat under one key, so sealing the same password twice gives different
  // texts.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(password.data()),
                        password.size(), nonce, key->data());

  std::string text(sodium_base64_ENCODED_LEN(block.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), block.data(), block.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::string Unprotect_Pass(const std::string& value) {
  if (value.empty() || sodium_init() < 0) return value;
  std::vector<unsigned char> block(value.size());
  size_t length = 0;
  // Given an end pointer, the decoder stops at a foreign character and still succeeds, so only
  // `end` shows whether the whole value was base64.
  const char* end = nullptr;
  if (sodium_base642bin(block.data(), block.size(), value.data(), value.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != value.data() + value.size())
    return value;
  // Keeps the subtractions below from wrapping; exactly 40 bytes is a sealed empty password.
  if (length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return value;
  const auto key = read_key();
  if (!key) return value;

  const unsigned char* nonce = block.data();
  std::string password(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 length - crypto_secretbox_NONCEBYTES, nonce, key->data()) != 0)
    return value;
  return password;
}
