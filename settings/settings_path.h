#pragma once
#include <string>

// Where both programs keep tolvik.ini. Programs in a folder the user may write (a build, an
// install into the user's own folder) keep it beside themselves, so the two find one file.
// Programs in a folder the user may not write (an install under /usr) use the user's own file,
// `config_folder`/tolvik/tolvik.ini, as a file beside them could never be saved; the folders
// missing on its way are made then (0700, as the file holds the protected password), so that
// the first save finds its folder.
std::string Settings_Path_For(const std::string& program_folder, const std::string& config_folder);

// Settings_Path_For the running program's folder and the user's configuration folder.
std::string Settings_Path();
