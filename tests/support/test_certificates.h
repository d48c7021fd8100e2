#pragma once
#include <gtest/gtest.h>

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <string>

// The throw-away certificates that test_certificates.sh makes. A test that uses them requires
// the CTest fixture `test_certificates` and defines TOLVIK_TEST_CERTIFICATES as their folder.
inline const std::string Test_Certificates = TOLVIK_TEST_CERTIFICATES;

// The test authority, which tests trust through CAFILE.
inline std::string Test_Authority() { return Test_Certificates + "/ca.pem"; }

// What a server presents: the certificate `name` (good, wrong_name, expired, untrusted) and its key.
inline QSslConfiguration Test_Server_Configuration(const std::string& name) {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  const QList<QSslCertificate> certificate =
      QSslCertificate::fromPath(QString::fromStdString(Test_Certificates + "/" + name + ".pem"));
  QFile key_file(QString::fromStdString(Test_Certificates + "/" + name + ".key"));
  EXPECT_TRUE(key_file.open(QIODevice::ReadOnly)) << "no test certificates: run the test_certificates fixture";
  const QSslKey key(key_file.readAll(), QSsl::Ec);
  EXPECT_FALSE(certificate.isEmpty());
  EXPECT_FALSE(key.isNull());
  if (!certificate.isEmpty()) configuration.setLocalCertificate(certificate.front());
  configuration.setPrivateKey(key);
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients bring no certificate
  return configuration;
}
