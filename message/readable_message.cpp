#include "message/readable_message.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "message/cp1252.h"
#include "message/flowed_text.h"
#include "message/html_text.h"
#include "message/message_file.h"

namespace {

const char* const Replacement = "\xEF\xBF\xBD";  // U+FFFD, shown as "?"

// How deep multiparts are walked: real mail nests a few levels, and the walk recurses.
constexpr int Nesting_Limit = 32;

void Init_GMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Owns a GObject reference for the length of a scope.
template <typename T>
struct Ref {
  T* object;
  explicit Ref(T* owned) : object(owned) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (object != nullptr) g_object_unref(object);
  }
};

// Appends `lines` to `raw` with the stuffed full stop of each line that begins with one taken
// off again.
void Append_Unstuffed(std::string_view lines, GByteArray* raw) {
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find("\r\n", at);
    end = end == std::string_view::npos ? lines.size() : end + 2;
    const size_t from = lines[at] == '.' ? at + 1 : at;
    g_byte_array_append(raw, reinterpret_cast<const guint8*>(lines.data() + from), static_cast<guint>(end - from));
    at = end;
  }
}

// The message as its sender wrote it: header and body, unstuffed.
GByteArray* Raw_Message(std::string_view header, std::string_view body) {
  GByteArray* raw = g_byte_array_sized_new(static_cast<guint>(header.size() + body.size()));
  Append_Unstuffed(header, raw);
  Append_Unstuffed(body, raw);
  return raw;
}

// `bytes` through `cd` into UTF-8; a sequence that does not convert becomes U+FFFD.
std::string Through_Iconv(std::string_view bytes, iconv_t cd) {
  std::string out;
  out.resize(bytes.size() * 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  size_t written = 0;
  while (in_left > 0) {
    char* to = out.data() + written;
    size_t to_left = out.size() - written;
    const size_t result = iconv(cd, &in, &in_left, &to, &to_left);
    written = out.size() - to_left;
    if (result != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else {  // EILSEQ, or EINVAL at the end: one byte shows as U+FFFD and the rest goes on
      if (out.size() - written < 3) out.resize(out.size() * 2);
      std::memcpy(out.data() + written, Replacement, 3);
      written += 3;
      ++in;
      --in_left;
    }
  }
  out.resize(written);
  return out;
}

// `bytes` in `from` as UTF-8; nothing when iconv does not know that charset.
std::optional<std::string> Iconv_To_Utf8(std::string_view bytes, const char* from) {
  iconv_t cd = iconv_open("UTF-8", from);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's own failure value.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out = Through_Iconv(bytes, cd);
  iconv_close(cd);
  return out;
}

// Text in the part's charset as UTF-8. Without a charset, or with one that names only ASCII
// or that iconv does not know, text that is valid UTF-8 is taken as such and any other as
// Windows-1252, the charset of most unlabelled 8-bit mail. ISO-8859-1 is read as 1252 too:
// mail labelled so commonly holds 1252's quotes and dashes.
std::string To_Utf8(std::string_view bytes, const char* charset) {
  const char* canon = charset != nullptr ? g_mime_charset_canon_name(charset) : nullptr;
  const bool ascii = canon == nullptr || *canon == '\0' || g_ascii_strcasecmp(canon, "us-ascii") == 0;
  const bool latin1 = canon != nullptr && g_ascii_strcasecmp(canon, "iso-8859-1") == 0;
  if (!ascii && !latin1) {
    if (auto text = Iconv_To_Utf8(bytes, g_mime_charset_iconv_name(canon))) return *text;
  }
  if (!latin1 && g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return std::string(bytes);
  return Iconv_To_Utf8(bytes, "WINDOWS-1252").value_or(std::string());
}

// Every line end as LF.
std::string Lf_Lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') out += text[i];
    else if (i + 1 >= text.size() || text[i + 1] != '\n') out += '\n';
  }
  return out;
}

std::string Memory_Bytes(GMimeStream* memory) {
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

bool Is_Base64_Letter(char c) { return g_ascii_isalnum(c) || c == '+' || c == '/' || c == '='; }

// Text labelled base64 that is words and blanks: at least half its lines hold a blank inside
// or a character base64 never uses. Decoded, it would be noise.
bool Is_Plainly_Not_Base64(std::string_view encoded) {
  size_t lines = 0, not_base64 = 0;
  for (size_t at = 0; at < encoded.size();) {
    size_t end = encoded.find('\n', at);
    if (end == std::string_view::npos) end = encoded.size();
    std::string_view line = encoded.substr(at, end - at);
    at = end + 1;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
    ++lines;
    if (!std::all_of(line.begin(), line.end(), Is_Base64_Letter)) ++not_base64;
  }
  return lines > 0 && not_base64 * 2 >= lines;
}

// What the part holds, its transfer encoding undone; text mislabelled base64 as it stands.
std::string Decoded_Content(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return {};
  Ref<GMimeStream> memory(g_mime_stream_mem_new());
  GMimeStream* encoded = g_mime_data_wrapper_get_stream(content);
  if (g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_BASE64 && encoded != nullptr) {
    g_mime_stream_reset(encoded);
    g_mime_stream_write_to_stream(encoded, memory.object);
    g_mime_stream_reset(encoded);
    std::string as_sent = Memory_Bytes(memory.object);
    if (Is_Plainly_Not_Base64(as_sent)) return as_sent;
    g_byte_array_set_size(g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.object)), 0);
    g_mime_stream_reset(memory.object);
  }
  g_mime_data_wrapper_write_to_stream(content, memory.object);
  return Memory_Bytes(memory.object);
}

int64_t Decoded_Size(GMimeObject* object) {
  Ref<GMimeStream> counter(g_mime_stream_null_new());
  if (GMIME_IS_PART(object)) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
    if (content != nullptr) g_mime_data_wrapper_write_to_stream(content, counter.object);
  } else {
    // An enclosed message counts as received: its lines end with CR LF, and the header of the
    // part that encloses it is not its own.
    GMimeMessage* enclosed =
        GMIME_IS_MESSAGE_PART(object) ? g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)) : nullptr;
    const std::unique_ptr<GMimeFormatOptions, void (*)(GMimeFormatOptions*)> crlf(g_mime_format_options_new(),
                                                                                  g_mime_format_options_free);
    g_mime_format_options_set_newline_format(crlf.get(), GMIME_NEWLINE_FORMAT_DOS);
    g_mime_object_write_to_stream(enclosed != nullptr ? GMIME_OBJECT(enclosed) : object, crlf.get(), counter.object);
  }
  return g_mime_stream_length(counter.object);
}

std::string Size_Text(int64_t bytes) {
  constexpr int64_t Kilobyte = 1024;
  constexpr int64_t Megabyte = Kilobyte * Kilobyte;
  if (bytes < Kilobyte) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  if (bytes < Megabyte) return std::to_string((bytes + Kilobyte - 1) / Kilobyte) + " KB";
  const int64_t tenths = (bytes * 10 + Megabyte - 1) / Megabyte;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// The message's text as UTF-8 with LF line ends: text pieces apart by an empty line, an
// attachment's line right under the one before unless that is text.
class BodyText {
 public:
  void Text(std::string piece) {
    while (!piece.empty() && piece.back() == '\n') piece.pop_back();
    if (piece.empty()) return;
    Begin(true);
    text_ += piece;
    text_ += '\n';
    last_was_text_ = true;
    has_text_ = true;
  }
  void Attachment(const std::string& name, int64_t size) {
    Begin(false);
    text_ += "[attachment: " + name + ", " + Size_Text(size) + "]\n";
    last_was_text_ = false;
  }
  // Whether some text is shown already: a named text part after it is an attachment.
  bool Has_Text() const { return has_text_; }
  std::string Take() { return std::move(text_); }

 private:
  void Begin(bool text) {
    if (!text_.empty() && (text || last_was_text_)) text_ += '\n';
  }
  std::string text_;
  bool last_was_text_ = false;
  bool has_text_ = false;
};

// UTF-8 text from a header as one line: every control character and line separator a blank.
std::string One_Line(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const bool separator = text.compare(i, 3, "\xE2\x80\xA8") == 0 || text.compare(i, 3, "\xE2\x80\xA9") == 0;
    if (separator) i += 2;
    line += separator || static_cast<unsigned char>(text[i]) < 0x20 ? ' ' : text[i];
  }
  return line;
}

// A file name in Content-Disposition or, for older mailers, the Content-Type's name.
bool Has_File_Name(GMimePart* part) {
  const char* file_name = g_mime_part_get_filename(part);
  return file_name != nullptr && *file_name != '\0';
}

// An attachment's name: its file name, or for an enclosed message its subject, or its type.
std::string Attachment_Name(GMimeObject* object) {
  if (GMIME_IS_PART(object) && Has_File_Name(GMIME_PART(object)))
    return One_Line(g_mime_part_get_filename(GMIME_PART(object)));
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* enclosed = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    const char* subject = enclosed != nullptr ? g_mime_message_get_subject(enclosed) : nullptr;
    if (subject != nullptr && *subject != '\0') return One_Line(subject);
  }
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (type == nullptr) return "unnamed";
  char* mime_type = g_mime_content_type_get_mime_type(type);
  std::string name = mime_type;
  g_free(mime_type);
  return name;
}

bool Is_Type(GMimeObject* object, const char* type, const char* subtype) {
  GMimeContentType* content_type = g_mime_object_get_content_type(object);
  return content_type != nullptr && g_mime_content_type_is_type(content_type, type, subtype);
}

// The text with each block of PGP armour that it ends (a signature, an encrypted message, a
// key) as one line "[PGP SIGNATURE]": pages of base64 nobody reads on a small screen.
std::string Armour_As_Lines(std::string text) {
  static constexpr std::string_view Kinds[] = {"SIGNATURE", "MESSAGE", "PUBLIC KEY BLOCK"};
  for (const std::string_view kind : Kinds) {
    const std::string begin = "-----BEGIN PGP " + std::string(kind) + "-----\n";
    const std::string end = "-----END PGP " + std::string(kind) + "-----";
    for (size_t at = 0; (at = text.find(begin, at)) != std::string::npos;) {
      const size_t stop = text.find(end, at);
      if ((at != 0 && text[at - 1] != '\n') || stop == std::string::npos) {
        at += begin.size();
        continue;
      }
      const std::string line = "[PGP " + std::string(kind) + "]";
      text.replace(at, stop + end.size() - at, line);
      at += line.size();
    }
  }
  return text;
}

void Add_Text_Part(GMimePart* part, BodyText& body) {
  GMimeObject* object = GMIME_OBJECT(part);
  std::string text =
      Lf_Lines(To_Utf8(Decoded_Content(part), g_mime_object_get_content_type_parameter(object, "charset")));
  if (Is_Type(object, "text", "html")) {
    body.Text(Html_To_Text(text));
    return;
  }
  const char* format = g_mime_object_get_content_type_parameter(object, "format");
  if (format != nullptr && g_ascii_strcasecmp(format, "flowed") == 0) {
    const char* delsp = g_mime_object_get_content_type_parameter(object, "delsp");
    text = Join_Flowed(text, delsp != nullptr && g_ascii_strcasecmp(delsp, "yes") == 0);
  }
  body.Text(Armour_As_Lines(std::move(text)));
}

// The child of a multipart/alternative to show: the plain text, else the HTML, else the
// first that holds parts of its own.
GMimeObject* Chosen_Alternative(GMimeMultipart* alternative) {
  const int count = g_mime_multipart_get_count(alternative);
  for (const char* subtype : {"plain", "html"})
    for (int i = 0; i < count; ++i) {
      GMimeObject* child = g_mime_multipart_get_part(alternative, i);
      if (GMIME_IS_PART(child) && Is_Type(child, "text", subtype) && !g_mime_part_is_attachment(GMIME_PART(child)))
        return child;
    }
  for (int i = 0; i < count; ++i)
    if (GMIME_IS_MULTIPART(g_mime_multipart_get_part(alternative, i))) return g_mime_multipart_get_part(alternative, i);
  return count > 0 ? g_mime_multipart_get_part(alternative, 0) : nullptr;
}

// Walks the parts in their order; a multipart nested deeper than Nesting_Limit is one
// attachment line.
void Add_Object(GMimeObject* object, BodyText& body, int depth = 0) {
  if (object == nullptr) return;
  if (GMIME_IS_MULTIPART(object) && depth < Nesting_Limit) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    // A multipart whose boundary never comes holds all its text before the first one.
    if (g_mime_multipart_get_count(multipart) == 0) {
      const char* prologue = g_mime_multipart_get_prologue(multipart);
      if (prologue != nullptr) body.Text(Lf_Lines(To_Utf8(prologue, nullptr)));
      return;
    }
    if (Is_Type(object, "multipart", "alternative")) return Add_Object(Chosen_Alternative(multipart), body, depth + 1);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
      Add_Object(g_mime_multipart_get_part(multipart, i), body, depth + 1);
    return;
  }
  if (GMIME_IS_PART(object) && !g_mime_part_is_attachment(GMIME_PART(object)) &&
      (Is_Type(object, "text", "plain") || Is_Type(object, "text", "html")) &&
      !(body.Has_Text() && Has_File_Name(GMIME_PART(object))))
    return Add_Text_Part(GMIME_PART(object), body);
  body.Attachment(Attachment_Name(object), Decoded_Size(object));
}

// The last header line of that name (the mailbox keeps the last too), unfolded and decoded:
// its name as received, ": " and the value; empty when the message has none.
std::string Header_Line(GMimeObject* message, const char* name) {
  GMimeHeaderList* headers = g_mime_object_get_header_list(message);
  GMimeHeader* found = nullptr;
  for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    if (g_ascii_strcasecmp(g_mime_header_get_name(header), name) == 0) found = header;
  }
  if (found == nullptr) return {};
  const char* value = g_mime_header_get_value(found);
  std::string line =
      Utf8_To_Cp1252(One_Line(std::string(g_mime_header_get_name(found)) + ": " + (value != nullptr ? value : "")));
  if (line.size() > Header_Line_Limit) line.resize(Header_Line_Limit - 3), line += "...";
  return line;
}

// The body's text with CR LF line ends, cut to `room` bytes if it is longer: at the last line
// end that leaves room for the cut line, or, where that would keep less than half the room (a
// paragraph laid out as one line), at the last blank before the room runs out.
std::string Cut_To_Room(std::string text, size_t room) {
  if (text.size() <= room) return text;
  // The line end that may be needed and the cut line, for any count a string can hold.
  constexpr size_t Cut_Line_Room = sizeof("\r\n[message cut: 18446744073709551615 KB more]\r\n") - 1;
  const size_t keep_at_most = room > Cut_Line_Room ? room - Cut_Line_Room : 0;
  const size_t half = keep_at_most / 2;
  size_t keep = keep_at_most;
  const size_t line_end = keep_at_most >= 2 ? text.rfind("\r\n", keep_at_most - 2) : std::string::npos;
  if (line_end != std::string::npos && line_end + 2 > half) {
    keep = line_end + 2;
  } else if (keep_at_most > 0) {
    const size_t blank = text.rfind(' ', keep_at_most - 1);
    if (blank != std::string::npos && blank > half) keep = blank;
  }
  const size_t more_kb = (text.size() - keep + 1023) / 1024;
  text.resize(keep);
  if (!text.empty() && text.back() == '\r') text.pop_back();  // not half a line end
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
  text += "[message cut: " + std::to_string(more_kb) + " KB more]\r\n";
  return text;
}

}  // namespace

std::string Compose_Readable_Message(std::string_view header, std::string_view body, bool note) {
  Init_GMime();
  // 8-bit header text that is not UTF-8 is read as 1252, as the body's is.
  const std::unique_ptr<GMimeParserOptions, void (*)(GMimeParserOptions*)> options(g_mime_parser_options_new(),
                                                                                   g_mime_parser_options_free);
  static const char* fallback_charsets[] = {"UTF-8", "windows-1252", nullptr};
  g_mime_parser_options_set_fallback_charsets(options.get(), fallback_charsets);

  Ref<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(Raw_Message(header, body)));
  Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.object));
  Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.object, options.get()));

  std::string from, subject;
  BodyText text;
  if (message.object != nullptr) {
    from = Header_Line(GMIME_OBJECT(message.object), "From");
    subject = Header_Line(GMIME_OBJECT(message.object), "Subject");
    Add_Object(g_mime_message_get_mime_part(message.object), text);
  }

  // As the mailbox keeps it, a body begins with the empty line that ends the header.
  std::string lines = body.empty() ? std::string() : "\r\n";
  for (const char c : Utf8_To_Cp1252(text.Take())) {
    if (c == '\n') lines += "\r\n";
    else lines += c;
  }
  const size_t around = from.size() + 2 + subject.size() + 2 + (note ? 1 + std::strlen(More_Mail_Note) : 0) + 2;
  return Compose_Message(from, subject, Cut_To_Room(std::move(lines), Message_File_Limit - around), note);
}
