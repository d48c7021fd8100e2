#pragma once
#include <string>
#include <string_view>

// The proof key of one sign-in: the verifier stays with us until the code is exchanged, the
// authorization server sees only its challenge first.
struct Pkce {
  std::string verifier;   // 43 characters of base64url from 32 random bytes
  std::string challenge;  // S256: base64url (unpadded) of the verifier's SHA-256
};

Pkce Make_Pkce();

// The S256 challenge of `verifier`.
std::string Pkce_Challenge(std::string_view verifier);
