/*
 * Cuts the middle part out of a dot-separated token, decodes it as base64url JSON and returns the
 * first non-empty of two claims in it.
 */
#include "oauth/id_token.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

std::string Account_Of_Id_Token(std::string_view id_token) {
  // header.payload.signature, each base64url.
  const size_t first = id_token.find('.');
  // Without a first dot the second search is skipped: npos + 1 would wrap to 0 and search from the
  // start.
  const size_t second = first == std::string_view::npos ? first : id_token.find('.', first + 1);
  if (second == std::string_view::npos) return {};
  const std::string_view payload = id_token.substr(first + 1, second - first - 1);
  const QByteArray json = QByteArray::fromBase64(QByteArray(payload.data(), static_cast<qsizetype>(payload.size())),
                                                 QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  const QJsonObject claims = QJsonDocument::fromJson(json).object();
  for (const char* claim : {"email", "preferred_username"}) {
    const QString account = claims.value(claim).toString();
    if (!account.isEmpty()) return account.toStdString();
  }
  return {};
}
