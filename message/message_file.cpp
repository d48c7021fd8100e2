/*
 * Builds a message file's text and its path as plain strings; nothing here touches the disk.
 */
#include "message/message_file.h"

std::string Compose_Message(const std::string& from, const std::string& subject, const std::string& body, bool note) {
  std::string text;
  // The spare 100 bytes cover the separators and the note: five CRs and 75 characters at most.
  text.reserve(from.size() + subject.size() + body.size() + 100);
  text.append(from).append("\r\r").append(subject).append("\r\r").append(body);
  if (note) text.append("\r").append(More_Mail_Note);
  return text;
}

std::string In_Folder(const std::string& folder, const std::string& name) {
  // Tested first because back() on an empty string is undefined.
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + name;
  return folder + "\\" + name;
}

std::string Message_File_Path(const std::string& folder, int k) {
  return In_Folder(folder, "local_files\\user_files\\email" + std::to_string(k) + ".txt");
}
