#include "oauth/pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace {

constexpr auto Url_Form = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

}  // namespace

Pkce Make_Pkce() {
  std::array<quint32, 8> random{};
  QRandomGenerator::system()->fillRange(random.data(), random.size());
  const QByteArray bytes(reinterpret_cast<const char*>(random.data()), sizeof random);
  std::string verifier = bytes.toBase64(Url_Form).toStdString();
  std::string challenge = Pkce_Challenge(verifier);
  return {std::move(verifier), std::move(challenge)};
}

std::string Pkce_Challenge(std::string_view verifier) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(verifier.data(), static_cast<qsizetype>(verifier.size())), QCryptographicHash::Sha256);
  return digest.toBase64(Url_Form).toStdString();
}
