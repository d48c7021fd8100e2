#pragma once
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtCore/qtestsupport_core.h>
#include <QUrl>

#include <string>

#include "oauth/oauth_client.h"

// The user's browser: it opens the sign-in page, the user agrees, and the page sends it on to
// the redirect, which it follows as a browser does.
class Browser {
 public:
  void Open(const QUrl& url) {
    opened = url;
    QNetworkReply* reply = network_.get(QNetworkRequest(url));
    QObject::connect(reply, &QNetworkReply::finished, [this, reply] {
      page = reply->readAll().toStdString();
      final_url = reply->url();
      reply->deleteLater();
    });
  }
  // The sign-in is over when the redirect's request came; its page may come a moment later.
  bool Wait_For_The_Page() {
    return QTest::qWaitFor([this] { return !final_url.isEmpty(); }, 10000);
  }
  OAuthClient::Browser Face() {
    return [this](const QUrl& url) { Open(url); };
  }

  QUrl opened;     // the sign-in page
  QUrl final_url;  // where it ended: our redirect
  std::string page;

 private:
  QNetworkAccessManager network_;
};
