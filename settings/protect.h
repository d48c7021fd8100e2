#pragma once
#include <optional>
#include <string>

// The protected form of the password: base64 (standard alphabet, padded, one line) of a nonce
// followed by the password sealed with crypto_secretbox under this user's key. The key is
// random and kept in ${XDG_DATA_HOME:-~/.local/share}/tolvik/key (folder 0700, file 0600),
// created by the first protect and never by an unprotect.

// The stored form of `password`, or nullopt when it cannot be protected (no key can be made).
// The caller must then not store the password at all.
std::optional<std::string> Protect_Pass(const std::string& password);

// The password behind `value`. A value that is not valid base64, is too short, does not open
// with this user's key, or meets no key is returned unchanged: it is a password in plain text.
std::string Unprotect_Pass(const std::string& value);

// The key file Protect_Pass and Unprotect_Pass use.
std::string Protect_Key_Path();

// Makes the key's folder 0700 and the key 0600 when others may read or change them and the user
// owns them. nullopt when the key (if there is one yet) may be used; otherwise why not, for a box:
// the folder or key is another user's, or a link, or not a folder and a plain file. Protect_Pass
// and Unprotect_Pass ask it too and then use no key.
std::optional<std::string> Make_Key_Private();
