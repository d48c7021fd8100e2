#pragma once
#include <string>

// A folder of the user's state (what was delivered, the session history, the lock) is used only
// when it is a real folder of this user's: through a planted link or in another user's folder,
// our chmod and writes would land where they must not, and what we read there could be planted.
// Makes `folder` (0700; missing parents as usual) when it does not exist; else, without following
// a link, requires a folder owned by this user and makes it 0700. Empty when the folder is fit
// for use, else why not ("/home/u/.local/state/tolvik is a link, not a folder").
std::string Unfit_Private_Folder(const std::string& folder);
