// The readable message file on arbitrary messages. The first byte sets the note of the fifth
// file, the rest is the message as the server sends it, up to the end marker. Whatever the
// message, the file must be text the handheld shows, laid out as a message file, and within
// its limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "message/cp1252.h"
#include "fuzz/fuzz_check.h"
#include "pop3/mailbox.h"
#include "message/message_file.h"
#include "message/readable_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool note = (data[0] & 1) != 0;
  const std::string reply = "+OK\r\n" + std::string(reinterpret_cast<const char*>(data) + 1, size - 1) + "\r\n.\r\n";
  MailStore store;
  store.keep_headers = true;
  Count_Mails("+OK\r\n1 1\r\n.\r\n", store);
  Parse_Mail(reply, 1, store);

  const std::string file = Compose_Readable_Message(store.mail_header(1).str(), store.mail_body(1).str(), note);
  FUZZ_REQUIRE(file.size() + 2 <= Message_File_Limit, "the file with its closing line end is within the limit");
  for (const char c : file)
    FUZZ_REQUIRE(Is_Shown_Cp1252(static_cast<unsigned char>(c)), "every byte is one the handheld shows");

  // From CR CR Subject CR CR body, neither header line holding a line end of its own.
  const size_t from_end = file.find('\r');
  FUZZ_REQUIRE(from_end != std::string::npos && file.compare(from_end, 2, "\r\r") == 0,
               "the From line ends with CR CR");
  const size_t subject_end = file.find('\r', from_end + 2);
  FUZZ_REQUIRE(subject_end != std::string::npos && file.compare(subject_end, 2, "\r\r") == 0,
               "the Subject line ends with CR CR");
  FUZZ_REQUIRE(file.find('\n') == std::string::npos || file.find('\n') > subject_end, "no LF in the header lines");

  std::string_view body(file);
  body.remove_prefix(subject_end + 2);
  const std::string tail = note ? std::string("\r") + More_Mail_Note : std::string();
  FUZZ_REQUIRE(Ends_With(body, tail), "the note ends the fifth file");
  body.remove_suffix(tail.size());
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r') FUZZ_REQUIRE(i + 1 < body.size() && body[i + 1] == '\n', "a CR in the body ends a line");
    if (body[i] == '\n') FUZZ_REQUIRE(i > 0 && body[i - 1] == '\r', "every body line ends with CR LF");
  }
  FUZZ_REQUIRE(body.empty() || Ends_With(body, "\r\n"), "the body's last line ends with CR LF");
  return 0;
}
