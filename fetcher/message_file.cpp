/*
 * Composes a message file's text, its parts parted by bare CRs, and its numbered path; nothing is
 * written to disk here.
 */
#include "message_file.h"

std::string Compose_Message(const std::string& from, const std::string& subject, const std::string& body, bool note) {
  std::string text;
  text.reserve(from.size() + subject.size() + body.size() + 100);
  text.append(from).append("\r\r").append(subject).append("\r\r").append(body);
  if (note) text.append("\r").append(More_Mail_Note);
  return text;
}

std::string Message_File_Path(const std::string& folder, int k) {
  return folder + "local_files\\user_files\\email" + std::to_string(k) + ".txt";
}
