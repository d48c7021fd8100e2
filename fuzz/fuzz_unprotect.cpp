// Unprotect_Pass on arbitrary values, and Protect_Pass then Unprotect_Pass on arbitrary
// passwords. The first byte picks which (even: unprotect the rest; odd: protect the rest) and,
// for a round trip, which character of the stored form to alter afterwards.
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/fuzz_check.h"
#include "settings/protect.h"

namespace {

const std::string Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Sealed block = nonce + MAC + password.
constexpr size_t Overhead = 24 + 16;

// Canonical base64 of the standard alphabet, padded: the decoded length, or -1.
long Base64_Length(const std::string& text) {
  if (text.size() % 4 != 0) return -1;
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  unsigned last = 0;
  for (size_t i = 0; i < text.size() - pad; ++i) {
    const size_t digit = Alphabet.find(text[i]);
    if (digit == std::string::npos) return -1;
    last = static_cast<unsigned>(digit);
  }
  // The bits the padding leaves over must be zero.
  if ((pad == 1 && (last & 0x3) != 0) || (pad == 2 && (last & 0xf) != 0)) return -1;
  return static_cast<long>(text.size() / 4 * 3 - pad);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A key of the harness's own, so that the seed corpus's protected values open.
  static std::string home = "/tmp/tolvik-fuzz-protect-XXXXXX";
  FUZZ_REQUIRE(mkdtemp(home.data()) != nullptr, "the harness can make its folder");
  std::atexit([] { std::filesystem::remove_all(home); });
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  const std::string folder = home + "/tolvik";
  FUZZ_REQUIRE(mkdir(folder.c_str(), 0700) == 0, "the harness can make the key folder");
  unsigned char key[32];
  for (unsigned i = 0; i < sizeof key; ++i) key[i] = static_cast<unsigned char>(0x5a ^ (i * 37));
  const int fd = open(Protect_Key_Path().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  FUZZ_REQUIRE(fd >= 0 && write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) && close(fd) == 0,
               "the harness can write the key");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned choice = data[0];
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  if (choice % 2 == 0) {
    const std::string password = Unprotect_Pass(rest);
    const long decoded = Base64_Length(rest);
    if (decoded < 0) FUZZ_REQUIRE(password == rest, "a value that is not base64 comes back unchanged");
    if (password != rest)
      FUZZ_REQUIRE(decoded >= static_cast<long>(Overhead) && password.size() == static_cast<size_t>(decoded) - Overhead,
                   "an opened value gives the sealed password's length");
    return 0;
  }

  const auto sealed = Protect_Pass(rest);
  FUZZ_REQUIRE(sealed.has_value(), "a password can be protected once the key exists");
  FUZZ_REQUIRE(Base64_Length(*sealed) == static_cast<long>(rest.size() + Overhead),
               "the stored form is one line of padded base64 of nonce, MAC and password");
  // Shorter passwords may turn up in base64 text by chance.
  if (rest.size() >= 12)
    FUZZ_REQUIRE(sealed->find(rest) == std::string::npos, "the stored form does not hold the password in plain text");
  FUZZ_REQUIRE(Unprotect_Pass(*sealed) == rest, "a protected password comes back whole");

  // Any change to the stored form must not open: it is then taken as a plain password.
  std::string altered = *sealed;
  const size_t at = (choice / 2) % altered.size();
  const size_t digit = Alphabet.find(altered[at]);
  altered[at] = digit == std::string::npos ? 'A' : Alphabet[(digit + 1 + choice % 61) % Alphabet.size()];
  FUZZ_REQUIRE(Unprotect_Pass(altered) == altered, "an altered stored form is not opened");
  return 0;
}
