#pragma once
#include <string>

// The system names files the Windows way ("c:\Program Files\...\", "local_files\user_files\").
// Native_Path turns such a name into a Linux path at the moment of use: every "\" becomes "/",
// and a drive path "x:\..." resolves inside the Wine prefix ($WINEPREFIX, default ~/.wine,
// folder dosdevices/x:), where Windows programs live on Linux. Other paths only get the slashes.
std::string Native_Path(const std::string& path);

// `path` as it is when it is absolute (it begins with "/" or "\", or with a drive "x:") or empty,
// else taken inside `folder`.
std::string Anchored_Path(const std::string& path, const std::string& folder);

// The folder that holds the running executable, without a trailing separator.
std::string Program_Folder();

// The user's configuration folder: $XDG_CONFIG_HOME when that is an absolute path, else
// ~/.config.
std::string Config_Folder();

// tolvik's folder of the user's state (what it has delivered, its session history):
// $XDG_STATE_HOME/tolvik when that is an absolute path, else ~/.local/state/tolvik.
std::string State_Folder();
