/*
 * Runs crafted and collected mail messages, HTML, flowed text and UTF-8 strings through the
 * conversion code and compares the bytes that come out. The message tests go through
 * Readable_File, which stores a message, takes its header and body back out and composes the file
 * from them; File builds the expected bytes with the same line ends. Unreadable_Part, helped by
 * Encoded_Word_At, searches a finished file for leftover transfer encoding; it judges the corpus,
 * where no exact result is written down, and has a test of its own. The later tests call the code
 * page, flowed text and HTML functions directly. The tests share helpers but no state, so their
 * order does not matter.
 */
#include "message/readable_message.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "message/cp1252.h"
#include "message/flowed_text.h"
#include "message/html_text.h"
#include "pop3/mailbox.h"
#include "message/message_file.h"
#include "tests/support/stored_message.h"
#include "tests/support/temp_folder.h"

namespace {

// Shows CR, LF and the bytes beyond ASCII in failure messages.
std::string Visible(const std::string& text) {
  // Indexed by half a byte at a time: 0xE9 gives Hex[14] and Hex[9], so it prints as \xE9.
  static const char* const Hex = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Where char is signed, 0xE9 would be negative: it would fail the test for 0x80 and above, and
    // the shift would give a negative index into Hex.
    const auto byte = static_cast<unsigned char>(c);
    // CR and LF come before the range test, which would otherwise print them as \x0D and \x0A. LF
    // also adds a real line break, so a failed comparison of long texts is shown line by line.
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n\n";
    else if (byte >= 0x80 || byte < 0x20) out += std::string("\\x") + Hex[byte >> 4] + Hex[byte & 15];
    else out += c;
  }
  return out;
}

// Every LF of `text` as CR LF: the test texts are written with LF alone.
std::string Crlf(const std::string& text) {
  // A CR already in the text is kept and the LF after it still gains one, so "\r\n" would become
  // "\r\r\n": callers must pass text with LF alone.
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += "\r\n";
    else out += c;
  }
  return out;
}

// The readable file of a message (written with LF line ends), taken through the mailbox.
std::string Readable_File(const std::string& message, bool note = false) {
  // The message has number 1 in its store. Header and body are fetched separately, so these tests
  // also depend on where the mailbox splits the two.
  const MailStore store = Stored_Message(message);
  return Compose_Readable_Message(store.mail_header(1).str(), store.mail_body(1).str(), note);
}

// A message file as the handheld gets it: the From line, CR, CR, the Subject line, CR, CR and
// the body, whose lines (written here with LF) end with CR LF.
std::string File(const std::string& from, const std::string& subject, const std::string& body) {
  // Just the body is converted, so the two header lines must come without line ends. Empty ones
  // still leave their CR pairs: File("", "", "\ntext\n") is four CRs, then CR LF, "text", CR LF.
  // The blank line after the mail header counts as the body's first line, which is why expected
  // bodies begin with "\n".
  return from + "\r\r" + subject + "\r\r" + Crlf(body);
}

struct Case {
  // Goes into the failure trace, as the table's cases share one comparison.
  const char* name;
  const char* message;
  // The complete file, byte for byte. It is a std::string because File computes it when the table
  // is built.
  std::string expected;
};

TEST(ReadableMessage, CraftedMessagesGiveTheirExactFiles) {
  // Some literals are split in two, as "\x80" "5" or "\xDF" "e", because a hex escape takes in
  // every hex digit that follows it: written together, the 5 or the e would become part of the
  // escape. Expected text is in Windows-1252, so the euro sign is the one byte \x80 where the
  // message has the three bytes E2 82 AC.
  const Case cases[] = {
      {"Q and B encoded words in UTF-8 and ISO-8859-1",
       "From: =?ISO-8859-1?B?SvZyZw==?= <j@example.org>\n"
       "Subject: =?UTF-8?Q?R=C3=A9union_=E2=80=A6_=E2=82=AC5?=\n"
       "\n"
       "Hello\n",
       File("From: J\xF6rg <j@example.org>",
            "Subject: R\xE9union \x85 \x80"
            "5",
            "\nHello\n")},
      {"folded encoded words run together",
       "From: a@example.org\n"
       "Subject: =?UTF-8?Q?Caf=C3=A9?=\n"
       " =?UTF-8?Q?_cr=C3=A8me?= and\n"
       "\tmore\n"
       "\n"
       "x\n",
       File("From: a@example.org", "Subject: Caf\xE9 cr\xE8me and more", "\nx\n")},
      {"8-bit header text without encoding, in UTF-8 and in Latin-1",
       "From: J\xC3\xB6rg <j@example.org>\n"
       "Subject: Gr\xFC\xDF"
       "e\n"
       "\n"
       "x\n",
       File("From: J\xF6rg <j@example.org>",
            "Subject: Gr\xFC\xDF"
            "e",
            "\nx\n")},
      {"quoted-printable body with a dot-stuffed line",
       "From: a@example.org\n"
       "Subject: s\n"
       "Content-Type: text/plain; charset=utf-8\n"
       "Content-Transfer-Encoding: quoted-printable\n"
       "\n"
       "Caf=C3=A9 at 5=E2=82=AC, a very long line that goes on and on and is soft=\n"
       " broken.\n"
       ".hidden behind a dot\n",
       File("From: a@example.org", "Subject: s",
            "\nCaf\xE9 at 5\x80, a very long line that goes on and on and is soft broken.\n.hidden behind a dot\n")},
      {"base64 body",
       "From: a@example.org\n"
       "Subject: s\n"
       "Content-Type: text/plain; charset=iso-8859-1\n"
       "Content-Transfer-Encoding: base64\n"
       "\n"
       "SGVq5SBkdQpOeSByYWQK\n",
       File("From: a@example.org", "Subject: s", "\nHej\xE5 du\nNy rad\n")},
      {"a body labelled base64 that is words and blanks, as it stands",
       "From: a@example.org\n"
       "Subject: s\n"
       "Content-Type: text/plain; charset=utf-8\n"
       "Content-Transfer-Encoding: base64\n"
       "\n"
       "Dear reader, this week's news.\n"
       "Nothing=here/is+base64\n"
       "\n"
       "Best wishes\n",
       File("From: a@example.org", "Subject: s",
            "\nDear reader, this week's news.\nNothing=here/is+base64\n\nBest wishes\n")},
      {"named text parts after the body are attachments, a named first one is the body",
       "From: a@example.org\n"
       "Subject: s\n"
       "MIME-Version: 1.0\n"
       "Content-Type: multipart/mixed; boundary=\"b1\"\n"
       "\n"
       "--b1\n"
       "Content-Type: text/plain; name=\"body.txt\"\n"
       "\n"
       "The build files.\n"
       "--b1\n"
       "Content-Type: text/plain; name=\"Makefile\"\n"
       "\n"
       "all:\n"
       "\tcc x.c\n"
       "--b1\n"
       "Content-Type: text/plain\n"
       "Content-Disposition: inline; filename=\"mail.msg\"\n"
       "\n"
       "MIME-Version: 1.0\n"
       "--b1\n"
       "Content-Type: text/plain\n"
       "\n"
       "Unnamed text is shown.\n"
       "--b1--\n",
       File("From: a@example.org", "Subject: s",
            "\nThe build files.\n\n[attachment: Makefile, 13 bytes]\n[attachment: mail.msg, 17 bytes]\n\n"
            "Unnamed text is shown.\n")},
      {"multipart/alternative shows the plain text",
       "From: a@example.org\n"
       "Subject: s\n"
       "MIME-Version: 1.0\n"
       "Content-Type: multipart/alternative; boundary=\"b1\"\n"
       "\n"
       "--b1\n"
       "Content-Type: text/plain; charset=utf-8\n"
       "\n"
       "Plain \xE2\x80\x9Cquoted\xE2\x80\x9D text\n"
       "--b1\n"
       "Content-Type: text/html; charset=utf-8\n"
       "\n"
       "<p>HTML text</p>\n"
       "--b1--\n",
       File("From: a@example.org", "Subject: s", "\nPlain \x93quoted\x94 text\n")},
      {"HTML only, as text",
       "From: a@example.org\n"
       "Subject: s\n"
       "Content-Type: text/html; charset=utf-8\n"
       "\n"
       "<html><head><title>T</title><style>p { color: red }</style></head>\n"
       "<body><script>alert(1)</script><h1>News</h1><p>Fish &amp; chips\n"
       "   for &euro;3&nbsp;&ndash; today</p><p>Line one<br>Line two</p>\n"
       "<ul><li>first</li><li>second</li></ul></body></html>\n",
       File("From: a@example.org", "Subject: s",
            "\nNews\n\nFish & chips for \x80"
            "3 \x96 today\n\nLine one\nLine two\n\n* first\n* second\n")},
      {"nested multipart with attachments",
       "From: a@example.org\n"
       "Subject: s\n"
       "Content-Type: multipart/mixed; boundary=outer\n"
       "\n"
       "preamble\n"
       "--outer\n"
       "Content-Type: multipart/alternative; boundary=inner\n"
       "\n"
       "--inner\n"
       "Content-Type: text/plain\n"
       "\n"
       "See the files.\n"
       "--inner\n"
       "Content-Type: text/html\n"
       "\n"
       "<p>See the files.</p>\n"
       "--inner--\n"
       "--outer\n"
       "Content-Type: application/pdf; name=\"report.pdf\"\n"
       "Content-Disposition: attachment; filename=\"report.pdf\"\n"
       "Content-Transfer-Encoding: base64\n"
       "\n"
       "JVBERi0xLjQK\n"
       "--outer\n"
       "Content-Type: text/plain; name=notes.txt\n"
       "Content-Disposition: attachment; filename*=UTF-8''n%C3%B6tes.txt\n"
       "\n"
       "line\n"
       "--outer\n"
       "Content-Type: image/png\n"
       "Content-Transfer-Encoding: base64\n"
       "\n"
       "AAAA\n"
       "--outer--\n",
       File("From: a@example.org", "Subject: s",
            "\nSee the files.\n\n[attachment: report.pdf, 9 bytes]\n[attachment: n\xF6tes.txt, 4 bytes]\n"
            "[attachment: image/png, 3 bytes]\n")},
      {"a multipart whose boundary never comes shows its text",
       "From: a@example.org\n"
       "Subject: s\n"
       "Content-Type: multipart/mixed; boundary=missing\n"
       "\n"
       "Just text after all.\n",
       File("From: a@example.org", "Subject: s", "\nJust text after all.\n")},
      {"an unknown charset is read as UTF-8 where it is, else as 1252",
       "From: a@example.org\n"
       "Subject: =?x-no-such?Q?caf=E9?=\n"
       "Content-Type: text/plain; charset=x-no-such\n"
       "\n"
       "caf\xE9 \x93ok\x94\n",
       File("From: a@example.org", "Subject: caf\xE9", "\ncaf\xE9 \x93ok\x94\n")},
      {"an empty body",
       "From: a@example.org\n"
       "Subject: s\n"
       "\n",
       File("From: a@example.org", "Subject: s", "\n")},
      {"a header and no body at all",
       "From: a@example.org\n"
       "Subject: s\n",
       File("From: a@example.org", "Subject: s", "")},
      {"encoded words the way some senders write them: quoted, and run into text",
       "From: \"=?utf-8?q?M=C3=BCller=2C_Anna?=\" <m@example.org>\n"
       "Subject: Re:=?utf-8?q?_Gr=C3=BC=C3=9Fe?=\n"
       "\n"
       "x\n",
       File("From: \"M\xFCller, Anna\" <m@example.org>",
            "Subject: Re: Gr\xFC\xDF"
            "e",
            "\nx\n")},
      {"no header at all",
       "\n"
       "text\n",
       File("", "", "\ntext\n")},
      {"no From and no Subject",
       "X-Other: y\n"
       "\n"
       "text\n",
       File("", "", "\ntext\n")},
      {"format=flowed joined, DelSp=yes",
       "From: a@example.org\n"
       "Subject: s\n"
       "Content-Type: text/plain; format=flowed; delsp=yes\n"
       "\n"
       "A para \n"
       "graph that flows.\n"
       ">> quoted  \n"
       ">> flowing\n"
       " >From stuffed\n"
       "-- \n"
       "sig\n",
       File("From: a@example.org", "Subject: s",
            "\nA paragraph that flows.\n>> quoted flowing\n>From stuffed\n-- \nsig\n")},
      {"characters the handheld lacks",
       "From: a@example.org\n"
       "Subject: =?UTF-8?B?4oaSIMWBw7NkxbogIPCfmIA=?=\n"
       "Content-Type: text/plain; charset=utf-8\n"
       "\n"
       "\xEF\xAC\x81ne \xE2\x80\x94 \xC4\x8C\xC3\xA9ske\xCC\x81 \xE4\xBD\xA0\x01\n",
       File("From: a@example.org",
            "Subject: -> L\xF3"
            "dz  ?",
            "\nfine \x97 C\xE9ske ??\n")},
      {"Cyrillic in Latin letters; a line separator in a header is a blank",
       "From: =?KOI8-R?B?98HT0Q==?= <v@example.ru>\n"
       "Subject: =?UTF-8?B?0J/RgNC40LLQtdGCIOKAqCDQvNC40YA=?=\n"
       "Content-Type: multipart/mixed; boundary=m\n"
       "\n"
       "--m\n"
       "Content-Type: text/plain; charset=utf-8\n"
       "\n"
       "\xD0\xA9\xD1\x91\xD1\x82\xE2\x80\xA8next\n"
       "--m\n"
       "Content-Type: text/plain\n"
       "Content-Disposition: attachment; filename*=UTF-8''a%E2%80%A8b.txt\n"
       "\n"
       "x\n"
       "--m--\n",
       File("From: Vasya <v@example.ru>", "Subject: Privet   mir",
            "\nShchyot\nnext\n\n[attachment: a b.txt, 1 byte]\n")},
      {"PGP armour in the text is one line",
       "From: a@example.org\n"
       "Subject: s\n"
       "\n"
       "-----BEGIN PGP SIGNED MESSAGE-----\n"
       "Hash: SHA1\n"
       "\n"
       "Signed words.\n"
       "-----BEGIN PGP SIGNATURE-----\n"
       "\n"
       "iQCVAwUBOuCi3WAMawgf2iXRAQHeAQQA3YSePSQ0XzdHZUVskFDkTfpE9XS4fHQs\n"
       "=u5fS\n"
       "-----END PGP SIGNATURE-----\n"
       "After.\n",
       File("From: a@example.org", "Subject: s",
            "\n-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA1\n\nSigned words.\n[PGP SIGNATURE]\nAfter.\n")},
      {"an enclosed message is one attachment line",
       "From: a@example.org\n"
       "Subject: s\n"
       "Content-Type: multipart/mixed; boundary=m\n"
       "\n"
       "--m\n"
       "Content-Type: text/plain\n"
       "\n"
       "Forwarded below.\n"
       "--m\n"
       "Content-Type: message/rfc822\n"
       "\n"
       "From: b@example.org\n"
       "Subject: =?UTF-8?Q?Inner_=C3=A9?=\n"
       "\n"
       "inner body\n"
       "--m--\n",
       File("From: a@example.org", "Subject: s", "\nForwarded below.\n\n[attachment: Inner \xE9, 68 bytes]\n")},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each case that differs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Visible(Readable_File(c.message)), Visible(c.expected));
  }
}

TEST(ReadableMessage, AHeaderLineLongerThanMailAllowsIsCut) {
  // 9 characters of field name and 2000 of text make 2009, so the test needs Header_Line_Limit to
  // be below that.
  const std::string subject = "Subject: " + std::string(2000, 's');
  const std::string file = Readable_File("From: a@example.org\n" + subject + "\n\nx\n");
  // The three dots count towards the limit: Header_Line_Limit - 3 characters of the line,
  // "Subject: " among them, and the dots make exactly Header_Line_Limit.
  EXPECT_EQ(file, File("From: a@example.org", subject.substr(0, Header_Line_Limit - 3) + "...", "\nx\n"));
}

// '=' is left out on purpose, since Unreadable_Part accepts it just as padding at a line's end.
// The cast is needed because isalnum is undefined for negative values other than EOF.
bool Is_Base64(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/'; }

// The encoded word ("=?charset?Q?text?=" or with B) that begins at `at`, or nothing.
std::string Encoded_Word_At(const std::string& text, size_t at) {
  // `at` must not lie beyond the end of the text, or compare throws; the caller passes positions
  // that find returned.
  if (text.compare(at, 2, "=?") != 0) return {};
  const size_t charset_end = text.find('?', at + 2);
  if (charset_end == std::string::npos || charset_end == at + 2 || charset_end + 2 >= text.size()) return {};
  // The encoding is exactly one letter between two question marks, in either case.
  if (std::string("QqBb").find(text[charset_end + 1]) == std::string::npos || text[charset_end + 2] != '?') return {};
  // The search starts behind the '?' that opens the encoded text. One character earlier, a Q text
  // such as "?Q?=C3=A9?=" would match "?=" at its very beginning. For "=?utf-8?b?SGk=?=" the
  // search starts at 10 and finds 14, so the word is 16 characters long.
  const size_t end = text.find("?=", charset_end + 3);
  if (end == std::string::npos) return {};
  const std::string word = text.substr(at, end + 2 - at);
  // An encoded word holds no white space, so a "=?" and a later "?=" with a blank between them are
  // taken as ordinary text.
  const bool one_piece =
      std::none_of(word.begin(), word.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
  return one_piece ? word : std::string();
}

// What a person could not read on the handheld: an encoded word, or three lines in a row of
// nothing but base64, 40 characters or more each.
std::string Unreadable_Part(const std::string& file) {
  // After a "=?" that begins no encoded word, the search moves on by one character and not past
  // the next "?=", so a real word starting inside the skipped stretch is still found.
  for (size_t at = file.find("=?"); at != std::string::npos; at = file.find("=?", at + 1))
    if (std::string word = Encoded_Word_At(file, at); !word.empty()) return word;
  // Where the current run of base64 lines began; it has meaning just while `run` is above zero.
  size_t run_begin = 0;
  int run = 0;
  for (size_t line = 0; line < file.size();) {
    // Lines are split at CR LF. The From and Subject lines end in bare CRs, so they fall into the
    // first piece, and those CRs keep it from passing as base64.
    size_t end = file.find("\r\n", line);
    // Text after the last CR LF is not looked at, so a base64 line counts just when it has its
    // line end.
    if (end == std::string::npos) break;
    // `letters` and `padding` are positions in the file, not counts: the first ends up behind the
    // base64 characters, the second behind at most two '=' after them.
    size_t letters = line;
    while (letters < end && Is_Base64(file[letters])) ++letters;
    size_t padding = letters;
    while (padding < end && padding < letters + 2 && file[padding] == '=') ++padding;
    // The two scans must reach the line's end together, so one blank or a third '=' rules the line
    // out. Padding does not count towards the 40: forty letters and "==" pass, 39 letters and "=="
    // do not.
    const bool base64 = letters - line >= 40 && padding == end;
    // A line of another kind starts the count afresh, so just neighbouring lines add up. The test
    // of the old value of `run` marks the start at the first line of a run.
    if (!base64) run = 0;
    else if (run++ == 0) run_begin = line;
    // Returns at the third line, its CR LF included, however long the run goes on. Three lines of
    // 60 characters give 3 * 62 = 186.
    if (run == 3) return file.substr(run_begin, end + 2 - run_begin);
    line = end + 2;
  }
  return {};
}

// Every message of the corpus gives a file in the handheld's character set, with no transfer
// form left, within the limit, and with a body.
TEST(ReadableMessage, RealWorldMessagesGiveReadableFiles) {
  // Counted because the loop passes without a single check when the folder holds no messages.
  int messages = 0;
  // The folder comes from a macro that has to be defined for the build. Directory order is not
  // specified, so the trace names the file rather than a position.
  for (const auto& entry : std::filesystem::directory_iterator(TOLVIK_READABLE_CORPUS)) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++messages;
    const std::string message = Read_File(entry.path().string());
    // Both forms are tried, since the note takes room that the body must then give up.
    for (const bool note : {false, true}) {
      const std::string file = Readable_File(message, note);
      // The 2 is for the CR LF added when the file is written, so the composed text may have at
      // most Message_File_Limit - 2 bytes.
      EXPECT_LE(file.size() + 2, Message_File_Limit);
      // The search stops at the first byte the handheld would not show, which gives the message
      // below its offset.
      const auto not_shown = std::find_if(file.begin(), file.end(),
                                          [](char c) { return !Is_Shown_Cp1252(static_cast<unsigned char>(c)); });
      EXPECT_EQ(not_shown, file.end()) << "byte " << (not_shown - file.begin()) << " of\n" << Visible(file);
      EXPECT_EQ(Unreadable_Part(file), "") << Visible(file);
      // Steps over the two CR pairs that end the From and Subject lines. In "From: a\r\rSubject:
      // s\r\r\r\nhi" they are found at 7 and 19, so the body begins at 21, with the CR LF of its
      // blank line.
      const size_t body = file.find("\r\r", file.find("\r\r") + 2) + 2;
      // Iterators take a signed distance, hence the cast of the size_t offset.
      EXPECT_TRUE(std::any_of(file.begin() + static_cast<long>(body), file.end(),
                              [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
          << "some text in the body:\n"
          << Visible(file);
    }
  }
  // A lower bound, so the corpus can grow without a change here, while a folder that has lost its
  // messages fails.
  EXPECT_GE(messages, 20);
}

// The corpus test passes when Unreadable_Part returns nothing, so a detector that missed
// everything would go unnoticed there. These cases make it report, and make it keep quiet on near
// misses.
TEST(ReadableMessage, TheCheckForUnreadablePartsSeesThem) {
  // 60 characters are well above the threshold of 40, so the cases with this line turn on how many
  // stand in a row.
  const std::string base64_line = std::string(60, 'Q') + "\r\n";
  EXPECT_EQ(Unreadable_Part("Subject: =?UTF-8?Q?caf=C3=A9?= x"), "=?UTF-8?Q?caf=C3=A9?=");
  EXPECT_EQ(Unreadable_Part("text\r\n" + base64_line + base64_line + base64_line),
            base64_line + base64_line + base64_line);
  EXPECT_EQ(Unreadable_Part("two lines only\r\n" + base64_line + base64_line), "");
  EXPECT_EQ(Unreadable_Part("=?utf-8?b?SGk=?="), "=?utf-8?b?SGk=?=");
  // Three near misses: a blank inside the text, an empty charset, and an encoding letter that is
  // neither Q nor B.
  EXPECT_EQ(Unreadable_Part("a =?x?Q?not one word?= and =??Q?x?= and =?a?X?b?="), "");
  // Three base64 lines in all, but "short" sets the count back to zero after the first, so it ends
  // at two.
  EXPECT_EQ(Unreadable_Part(base64_line + "short\r\n" + base64_line + base64_line), "");
  // The smallest line that counts, exactly 40 letters, with the most padding allowed. The result
  // starts there and leaves out the "x" line before it.
  EXPECT_EQ(Unreadable_Part("x\r\n" + std::string(40, 'a') + "==\r\n" + base64_line + base64_line),
            std::string(40, 'a') + "==\r\n" + base64_line + base64_line);
}

TEST(ReadableMessage, TheNoteOfTheFifthFileFollowsTheBody) {
  // A single CR parts the note from the body, and nothing follows the note. It is added outside
  // File so that it is compared just as the constant stands, with no line ends converted.
  EXPECT_EQ(Readable_File("From: a@example.org\nSubject: s\n\nhi\n", true),
            File("From: a@example.org", "Subject: s", "\nhi\n") + "\r" + More_Mail_Note);
}

// A body far over the limit: cut at a line end, the cut line last, and with the CR LF the
// file write adds never over the limit, the note included.
TEST(ReadableMessage, ALongBodyIsCutAtALineEndWithWhatWasLeftOut) {
  std::string body;
  // The number in each line makes it unique, so a line lost, doubled or moved breaks the
  // comparison with the original. With CR LF the 4000 lines come to 114,890 bytes.
  for (int line = 0; line < 4000; ++line) body += "line " + std::to_string(line) + " of a long message\n";
  for (const bool note : {false, true}) {
    SCOPED_TRACE(note ? "with the note" : "without the note");
    const std::string file = Readable_File("From: a@example.org\nSubject: s\n\n" + body, note);
    EXPECT_LE(file.size() + 2, Message_File_Limit);
    // Cutting at a line end wastes less than one line, and the longest here has 29 bytes with its
    // CR LF. A file 100 bytes or more short of the limit would have dropped lines that still
    // fitted.
    EXPECT_GT(file.size() + 2, Message_File_Limit - 100) << "the room is used";
    std::string tail = note ? "\r" + std::string(More_Mail_Note) : "";
    // Fatal, because the unsigned subtraction below would wrap round if the file were shorter than
    // the tail.
    ASSERT_GT(file.size(), tail.size());
    const std::string text = file.substr(0, file.size() - tail.size());
    EXPECT_EQ(file.substr(text.size()), tail);

    // An empty body leaves the two header lines with their CR pairs, so what follows `head` starts
    // with the CR LF of the blank line.
    const std::string head = File("From: a@example.org", "Subject: s", "");
    ASSERT_EQ(text.substr(0, head.size()), head);
    const std::string whole_body = "\r\n" + Crlf(body);
    const std::string cut_body = text.substr(head.size());
    // The text ends in CR LF, and starting the search at size - 3 passes over that one. In
    // "a\r\nb\r\n", 6 bytes long, it starts at 3 and finds the CR LF at 1; adding 2 gives 3, where
    // the last line begins.
    const size_t cut_line = cut_body.rfind("\r\n", cut_body.size() - 3) + 2;
    const std::string kept = cut_body.substr(0, cut_line);
    EXPECT_EQ(whole_body.substr(0, kept.size()), kept) << "the body's first part, as it is";
    EXPECT_EQ(kept.substr(kept.size() - 2), "\r\n");
    // The first bytes left out are the start of a line, which together with the CR LF at the end
    // of `kept` shows that no line was split.
    EXPECT_EQ(whole_body.substr(kept.size(), 5), "line ") << "cut between whole lines";
    const size_t left_out = whole_body.size() - kept.size();
    // Rounded up to whole KB, so a small remainder never reads as 0: 1 and 1024 bytes left out
    // both give 1, 1025 give 2.
    EXPECT_EQ(cut_body.substr(cut_line), "[message cut: " + std::to_string((left_out + 1023) / 1024) + " KB more]\r\n");
  }
}

// HTML laid out as one paragraph has no line end to cut at: it is cut at a blank.
TEST(ReadableMessage, AParagraphLongerThanTheLimitIsCutAtABlank) {
  std::string words;
  // Numbered words differ from each other, so comparing the kept part with the start of `words`
  // shows a word lost or repeated. The text passes 50,000 bytes and ends in a blank.
  for (int word = 0; words.size() < 50000; ++word) words += "word" + std::to_string(word) + " ";
  const std::string file =
      Readable_File("From: a@example.org\nSubject: s\nContent-Type: text/html\n\n<p>" + words + "</p>\n");
  EXPECT_LE(file.size() + 2, Message_File_Limit);
  // Unlike in the test before, this head takes in the blank line, so `kept` begins right at the
  // first word.
  const std::string head = File("From: a@example.org", "Subject: s", "\n");
  ASSERT_EQ(file.substr(0, head.size()), head);
  const size_t cut_line = file.rfind("\r\n", file.size() - 3) + 2;
  // The 2 leaves out the CR LF put between the cut text and the cut line, which is not part of the
  // paragraph.
  const std::string kept = file.substr(head.size(), cut_line - 2 - head.size());
  // A cut at the last line end would leave next to nothing, as the paragraph has none inside. More
  // than half the limit shows that the cut fell at a blank far into it.
  EXPECT_GT(kept.size(), Message_File_Limit / 2);
  // The original must have a blank right after the kept part; a cut inside a word would have a
  // letter or digit there.
  EXPECT_EQ(words.substr(0, kept.size() + 1), kept + " ") << "whole words";
  const size_t left_out = words.size() - 1 - kept.size() + 2;  // the last blank dropped, the line end added
  EXPECT_EQ(file.substr(cut_line), "[message cut: " + std::to_string((left_out + 1023) / 1024) + " KB more]\r\n");
}

TEST(ReadableMessage, ABodyThatFitsIsNotCut) {
  const std::string line(98, 'x');
  // Each turn adds 99 bytes while the size is below 29,900, which ends at 303 lines and 29,997
  // bytes. With CR LF that is 30,300 in the file, and the limit must leave room for it beside the
  // head.
  std::string body;
  while (body.size() + 100 < 30000) body += line + "\n";
  const std::string file = Readable_File("From: a@example.org\nSubject: s\n\n" + body);
  EXPECT_EQ(file, File("From: a@example.org", "Subject: s", "\n" + body));
}

TEST(Cp1252, TextBecomesBytesTheHandheldShows) {
  const struct {
    std::string utf8;
    const char* expected;
  } cases[] = {
      {"plain ASCII\r\n\ttab", "plain ASCII\r\n\ttab"},
      {"\xC3\xA9\xC3\xBF\xC2\xA0\xC2\xA3", "\xE9\xFF\xA0\xA3"},                              // Latin-1's own bytes
      {"\xE2\x82\xAC \xE2\x80\x9C\xE2\x80\x9D \xC5\x92\xC5\xA0", "\x80 \x93\x94 \x8C\x8A"},  // 1252's own
      {"\xE2\x80\xA5\xE2\x86\x92\xEF\xAC\x81", "..->fi"},                                    // transliterated
      {"\xC4\x8D\xC5\x82\xE1\xBB\x87", "cle"},                                               // letters with marks
      {"e\xCC\x81\xE2\x80\x8B!", "e!"},                                                      // a mark and a zero width
      {"\xF0\x9F\x98\x80\xE4\xBD\xA0", "??"},                                                // nothing like them
      {"\xFF\xC3(\xED\xA0\x80",
       "?"
       "?(???"},                                       // broken UTF-8
      {std::string("\x01\0\x7F\xC2\x81", 5), "????"},  // controls, NUL too
      {"\xEF\xBC\xA1\xEF\xBC\x91", "A1"},              // full-width forms
      {"\xD0\x96\xD1\x83\xD0\xBA \xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1",
       "Zhuk Kalimera"},  // Cyrillic, Greek
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       "a\nb\nc"},  // the separators
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Visible(c.utf8));
    EXPECT_EQ(Visible(Utf8_To_Cp1252(c.utf8)), Visible(c.expected));
  }
}

// Every character the code page has comes back as its own byte, never transliterated ("…" is
// 0x85): the oracle is the C library's own Windows-1252 table.
TEST(Cp1252, EveryCharacterOfTheCodePageBecomesItsOwnByte) {
  // iconv_open takes the target encoding first, so this handle turns a single 1252 byte into
  // UTF-8, the opposite direction to the function under test.
  iconv_t to_utf8 = iconv_open("UTF-8", "WINDOWS-1252");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's own failure value.
  ASSERT_NE(to_utf8, reinterpret_cast<iconv_t>(-1));
  int defined = 0;
  for (int byte = 0x80; byte < 0x100; ++byte) {
    char in = static_cast<char>(byte);
    char utf8[8] = {};
    // iconv moves both pointers and counts the sizes down, so they are set anew for each byte. How
    // far out_at has moved is the length of the result: byte 0x80 becomes E2 82 AC, 3 bytes.
    char* in_at = &in;
    char* out_at = utf8;
    size_t in_left = 1, out_left = sizeof utf8;
    if (iconv(to_utf8, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1)) continue;  // undefined
    ++defined;
    SCOPED_TRACE(byte);
    // Goes back from UTF-8 and must arrive at the byte the loop started from.
    EXPECT_EQ(Visible(Utf8_To_Cp1252(std::string(utf8, static_cast<size_t>(out_at - utf8)))),
              Visible(std::string(1, static_cast<char>(byte))));
  }
  iconv_close(to_utf8);
  // 123 of the upper 128 bytes have a character. Without this count, a conversion that failed for
  // each byte would skip every check and pass.
  EXPECT_EQ(defined, 128 - 5);
}

TEST(Cp1252, TheFiveUndefinedBytesAndTheControlsAreNotShown) {
  // Gathers the refused bytes as decimal numbers, so one comparison settles all 256: a byte
  // wrongly shown is missing from the list, one wrongly refused is extra. Of the bytes below 32
  // just 9, 10 and 13 (tab, LF and CR) are shown.
  std::string shown;
  for (int byte = 0; byte < 256; ++byte)
    if (!Is_Shown_Cp1252(static_cast<unsigned char>(byte))) shown += std::to_string(byte) + " ";
  EXPECT_EQ(shown,
            "0 1 2 3 4 5 6 7 8 11 12 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127 129 141 143 144 157 ");
}

TEST(FlowedText, LinesJoinWithinTheirQuoteDepth) {
  // A blank at a line's end means that the paragraph goes on; `delete_space` tells whether that
  // blank goes when the lines are joined. Where the quote depth changes, or the signature line "--
  // " follows, the lines stay apart and the blank remains. One leading blank is stuffing and is
  // removed, so " >not quoted" becomes text that begins with '>' and not a quote.
  const struct {
    const char* text;
    bool delete_space;
    const char* expected;
  } cases[] = {
      {"one \ntwo\n", false, "one two\n"},
      {"one \ntwo\n", true, "onetwo\n"},
      {"fixed\nlines\n", false, "fixed\nlines\n"},
      {"> a \n> b\nc\n", false, "> a b\nc\n"},
      {"> a \n>> b\n", false, "> a \n>> b\n"},
      {"a \n-- \nsig\n", false, "a \n-- \nsig\n"},
      {" >not quoted\n", false, ">not quoted\n"},
      {"open at the end ", false, "open at the end \n"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Visible(c.text));
    EXPECT_EQ(Visible(Join_Flowed(c.text, c.delete_space)), Visible(c.expected));
  }
}

std::string Repeated(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(HtmlText, MarkupBecomesLaidOutText) {
  // Results are still UTF-8 here, as the code page conversion is a separate step: &hellip; gives
  // E2 80 A6 and not \x85. In the deep cases a stray </i> closes no <b>, so the nesting keeps
  // growing: 200 levels fit and "after" is kept, while 300 go past the depth that is read and
  // "after" is lost with the rest.
  const struct {
    std::string html;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"just words", "just words\n"},
      {"<p>a</p><p>b</p>", "a\n\nb\n"},
      {"<div>a</div><div>b</div>", "a\nb\n"},
      {"a<br><br>b", "a\n\nb\n"},
      {"<p>  spaced \n\n  out  </p>", "spaced out\n"},
      {"<pre>keep\n  this</pre>", "keep\n  this\n"},
      {"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>", "1 2\n3\n"},
      {"x<img src=a.png alt=\"logo\">y", "x logo y\n"},
      {"<style>b{}</style><script>if (a < b) x();</script>shown", "shown\n"},
      {"&lt;&gt;&amp;&quot;&#233;&#x2026;&hellip;", "<>&\"\xC3\xA9\xE2\x80\xA6\xE2\x80\xA6\n"},
      {"<p>unclosed <b>bold <i>and</p>more", "unclosed bold and\n\nmore\n"},
      {"<!-- a comment -->text", "text\n"},
      {"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"></head>"
       "<body>caf\xC3\xA9</body></html>",
       "caf\xC3\xA9\n"},  // already UTF-8, whatever the markup says
      {"<noscript>no<br>script</noscript>a<ul><li>one<li>two</ul><p>x<p>y", "a\n\n* one\n* two\n\nx\n\ny\n"},
      // html and body make two levels: the text of 254 more is kept, the rest not read.
      {"<p>before</p>" + Repeated("<b>x", 300) + "</i>after", "before\n\n" + std::string(254, 'x') + "\n"},
      {"<p>before</p>" + Repeated("<b>x</i>", 200) + "after", "before\n\n" + std::string(200, 'x') + "after\n"},
  };
  for (const auto& c : cases) {
    // Shortened because the repeated cases run to a thousand characters and more.
    SCOPED_TRACE(c.html.substr(0, 80));
    EXPECT_EQ(Visible(Html_To_Text(c.html)), Visible(c.expected));
  }
}

// Markup beyond the first 4 MiB is not read: the text is that of the first 4 MiB alone.
TEST(HtmlText, OnlyTheFirstFourMebibytesOfMarkupAreRead) {
  // 1,048,576 times the 5 bytes of "word " make 5 MiB, so with the opening tag the markup is more
  // than 1 MiB over what is read.
  const std::string html = "<p>" + Repeated("word ", (size_t{5} << 20) / 5);
  const std::string text = Html_To_Text(html);
  const std::string first_text = Html_To_Text(html.substr(0, size_t{4} << 20));
  // EXPECT_TRUE with the two sizes, since EXPECT_EQ would print megabytes of text on a failure.
  EXPECT_TRUE(text == first_text) << text.size() << " bytes of text beside " << first_text.size();
  // Two texts cut equally short would also be equal, so the length is checked too. Of 4,194,304
  // bytes the tag takes 3, which leaves 4,194,301 for words.
  EXPECT_GT(text.size(), (size_t{4} << 20) - 16);
  EXPECT_LT(text.size(), size_t{4} << 20);
}

}  // namespace
