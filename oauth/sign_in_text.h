#pragma once

// The words for a sign-in the server refuses (a revoked or expired token): the user has to
// sign in again.
inline constexpr const char* Sign_In_Refused_Text = "The server refused the sign-in: sign in again in Settings.";
