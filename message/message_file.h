#pragma once
#include <string>

// What the delivery run writes into a message file for the handheld: the From line, CR, CR,
// the Subject line, CR, CR and the body; with `note`, a CR and the note that more mail stayed
// behind follow.
std::string Compose_Message(const std::string& from, const std::string& subject, const std::string& body, bool note);

inline constexpr const char* More_Mail_Note =
    "More mail was found but not downloaded due to space considerations. Tolvik.";

// `name` in `folder`: a separator ("\" or "/") is put between them when the folder does not end
// with one. An empty folder stays empty, so the name is not taken from the root.
std::string In_Folder(const std::string& folder, const std::string& name);

// Where the k-th message file of a run goes: "local_files\user_files\emailK.txt" in the
// CyberLoad folder.
std::string Message_File_Path(const std::string& folder, int k);
