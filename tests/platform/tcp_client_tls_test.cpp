// The TCP client's secure connections against a TLS server of the test's own on loopback, with
// the throw-away certificates of the `test_certificates` fixture.
#include <gtest/gtest.h>

#include <QSslSocket>
#include <QTcpServer>
#include <iostream>
#include <memory>
#include <string>

#include "platform/tcp_client.h"
#include "tests/support/tcp_client_fixture.h"
#include "tests/support/tcp_events_recorder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"

namespace {

using Events = std::vector<std::string>;

// The CA file the good certificate is checked against. It is set ahead of the certificate cases
// below, which copy it.
const std::string Trusted_Authority = Test_Authority();

std::string As_String(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }

// A server on loopback that presents one of the test certificates. With `from_first_byte` it
// starts the handshake on accepting, as on port 995; otherwise the test starts it (STLS) or never.
class SecureServer : public QTcpServer {
 public:
  // The handshake settings are prepared here but used only on a connection, so one server object
  // stands for one certificate.
  SecureServer(const std::string& certificate, bool from_first_byte, const char* address = "127.0.0.1")
      : from_first_byte_(from_first_byte), configuration_(Test_Server_Configuration(certificate)) {
    EXPECT_TRUE(listen(QHostAddress(address), 0));
  }
  // The peer goes first, while the handlers it calls on closing still find this object whole.
  ~SecureServer() override { delete peer; }
  int port() const { return serverPort(); }
  // Goes out in the clear before the handshake and through the session once it is secure; the
  // calling test decides which by when it calls Start_Tls.
  void Send(const std::string& bytes) { peer->write(bytes.data(), qint64(bytes.size())); }
  // Must run before the client's hello arrives, unless `read_in_clear` is false: otherwise the
  // read handler takes the hello as ordinary bytes.
  void Start_Tls() { peer->startServerEncryption(); }

  // Null until a connection is accepted, so tests wait for it before they use it. It is a child of
  // the server, but the destructor deletes it earlier.
  QSslSocket* peer = nullptr;
  QByteArray got;  // decrypted, in a secure session
  bool peer_gone = false;
  bool read_in_clear = true;  // false: leave the client's hello for a handshake started later

 protected:
  // Takes the place of Qt's own version, which would make a plain QTcpSocket. Nothing is queued as
  // a pending connection; tests reach the socket through `peer`.
  void incomingConnection(qintptr descriptor) override {
    peer = new QSslSocket(this);
    peer->setSocketDescriptor(descriptor);
    // Set before any handshake, which takes its certificate and key from here.
    peer->setSslConfiguration(configuration_);
    QObject::connect(peer, &QSslSocket::readyRead, this, [this] {
      // Reading before the handshake would remove the client's hello from the socket, and the
      // handshake would then wait for it in vain. Once encrypted, the bytes are decrypted ones and
      // are read whatever the flag says.
      if (read_in_clear || peer->isEncrypted()) got += peer->readAll();
    });
    QObject::connect(peer, &QSslSocket::disconnected, this, [this] { peer_gone = true; });
    // Last, when the configuration and both handlers are in place.
    if (from_first_byte_) peer->startServerEncryption();
  }

 private:
  bool from_first_byte_;
  QSslConfiguration configuration_;
};

class TcpClientTlsTest : public TcpClientFixture {
 protected:
  // Gives each test a client that is secure from the first byte. A test that wants another mode
  // calls Set_Security again before connecting; an empty result means the settings were accepted.
  void SetUp() override { ASSERT_EQ(client->Set_Security(TlsMode::On, Trusted_Authority), ""); }
};

TEST_F(TcpClientTlsTest, ConnectsOnceSecureAndCarriesBytesUnchangedBothWays) {
  SecureServer server("good", false);  // the handshake held back a while
  // Set before connecting, as the client sends its hello as soon as the TCP connection stands.
  server.read_in_clear = false;
  Call([&] { client->Connect("localhost", server.port()); });
  ASSERT_TRUE(Run_Until([&] { return server.peer != nullptr; }));
  // This wait is meant to run out. The TCP connection exists by now, so an event here would mean
  // the client had announced it before it was secure.
  EXPECT_FALSE(Run_Until([&] { return !events.events.empty(); }, 300)) << "the Connect event waits for the handshake";
  EXPECT_EQ(client->State(), TcpClient::sckConnecting);
  server.Start_Tls();
  ASSERT_TRUE(Run_Until([&] { return events.Saw("connect"); }));
  EXPECT_EQ(events.events, Events{"connect"});
  EXPECT_EQ(client->State(), TcpClient::sckConnected);

  // Both sizes go over the same session, the second one after the first has left its traces in the
  // two buffers.
  for (const size_t size : {size_t(300), size_t(8) << 20}) {
    SCOPED_TRACE(size);
    std::string up(size, '\0');
    // Byte 255 is 1785 & 0xFF = 249 and byte 256 is 1 instead of 0, so a lost or repeated block of
    // 256 changes what follows.
    for (size_t i = 0; i < size; ++i) up[i] = char((i * 7 + i / 256) & 0xFF);
    const std::string down(up.rbegin(), up.rend());
    // The waits below count bytes from zero; the 300 of the first round would otherwise stand in
    // front of the next block and spoil the comparison.
    server.got.clear();
    events.received.clear();
    Call([&] { client->SendData(up); });
    ASSERT_TRUE(Run_Until([&] { return size_t(server.got.size()) >= up.size(); }));
    EXPECT_EQ(As_String(server.got), up);
    server.Send(down);
    ASSERT_TRUE(Run_Until([&] { return events.received.size() >= down.size(); }));
    EXPECT_EQ(events.received, down);
  }

  // The server closes: only the Close event, and the client stays closing until Close.
  server.Send("+OK Logging out.\r\n");
  server.peer->disconnectFromHost();
  ASSERT_TRUE(Run_Until([&] { return events.Saw("close"); }));
  Settle();
  EXPECT_EQ(events.state_at_close, TcpClient::sckClosing);
  // Only the end is compared, because `received` still holds the 8 MiB of the last round.
  EXPECT_TRUE(events.Received_Ends_With("+OK Logging out.\r\n"));
  EXPECT_FALSE(events.Saw("error"));
  EXPECT_FALSE(events.Saw("secure failed"));
  Call([&] { client->Close(); });
  EXPECT_EQ(client->State(), TcpClient::sckClosed);
}

TEST_F(TcpClientTlsTest, StartTlsSecuresAPlainConnectionAndDropsWhatCameInTheClear) {
  // Replaces the mode chosen in SetUp: the client now connects in the clear and waits for
  // Start_Tls.
  ASSERT_EQ(client->Set_Security(TlsMode::Starttls, Trusted_Authority), "");
  SecureServer server("good", false);
  Call([&] { client->Connect("localhost", server.port()); });
  ASSERT_TRUE(Run_Until([&] { return events.Saw("connect") && server.peer; }));
  Call([&] { client->SendData("STLS\r\n"); });
  // The server has to have read the request before the handshake, so that none of it is left in
  // front of the client's hello.
  ASSERT_TRUE(Run_Until([&] { return server.got == "STLS\r\n"; }));
  // An attacker's extra line behind the agreement, in the clear: it must not count as a reply.
  events.read_on_arrival = false;
  // Both lines go in a single write and stay unread in the client, so they are still waiting there
  // when the handshake starts.
  server.Send("+OK Begin TLS negotiation now.\r\n+OK injected\r\n");
  ASSERT_TRUE(Run_Until([&] { return events.Saw("data"); }));
  // The server goes first. Its read handler still reads in the clear, so a hello arriving earlier
  // would end up in `got` and the handshake would stall.
  server.Start_Tls();
  Call([&] { client->Start_Tls(); });
  // The two ends finish the handshake at different moments, so each is waited for.
  ASSERT_TRUE(Run_Until([&] { return events.Saw("secured") && server.peer->isEncrypted(); }));
  EXPECT_EQ(client->State(), TcpClient::sckConnected);

  events.read_on_arrival = true;
  server.got.clear();
  Call([&] { client->SendData("USER joe\r\n"); });
  ASSERT_TRUE(Run_Until([&] { return server.got == "USER joe\r\n"; }));
  server.Send("+OK\r\n");
  ASSERT_TRUE(Run_Until([&] { return events.Received_Ends_With("+OK\r\n"); }));
  // The whole of `received` is compared, not just its end: clear text kept by the client would
  // stand before the reply. The event list shows the same, with one "data" on either side of
  // "secured".
  EXPECT_EQ(events.received, "+OK\r\n") << "nothing of the clear text";
  EXPECT_EQ(events.events, (Events{"connect", "data", "secured", "data"}));
}

// A certificate the check refuses, met on connecting (port 995) and on STLS alike.
struct RefusedCase {
  const char* name;
  const char* certificate;
  std::string host;
  std::string ca_file;  // empty: the system's authorities only
  // Compared with the client's error text word for word.
  std::string reason;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

// Each case is paired with a flag: false for a handshake on connecting, true for one after STLS.
class TcpClientRefusedCertificate : public TcpClientTlsTest,
                                    public ::testing::WithParamInterface<std::tuple<RefusedCase, bool>> {};

TEST_P(TcpClientRefusedCertificate, ReportsWhyInPlainWordsAndSendsNothing) {
  const RefusedCase& c = std::get<0>(GetParam());
  const bool on_stls = std::get<1>(GetParam());
  ASSERT_EQ(client->Set_Security(on_stls ? TlsMode::Starttls : TlsMode::On, c.ca_file), "");
  SecureServer server(c.certificate, !on_stls, c.host.starts_with("127.") ? c.host.c_str() : "127.0.0.1");
  // The count before the handshake is the measure for the check at the end: `got` may not grow
  // after it.
  qint64 clear_bytes_before_handshake = 0;
  Call([&] { client->Connect(c.host, server.port()); });
  if (on_stls) {
    ASSERT_TRUE(Run_Until([&] { return events.Saw("connect") && server.peer; }));
    clear_bytes_before_handshake = server.got.size();
    server.Start_Tls();
    Call([&] { client->Start_Tls(); });
  }
  // Either event ends the wait, so a refusal reported as a plain "error" fails in the comparison
  // and not by timeout.
  ASSERT_TRUE(Run_Until([&] { return events.Saw("secure failed") || events.Saw("error"); }));
  // What the owner does on the event: it tries to send, and the client sends nothing.
  Call([&] { client->SendData("USER joe\r\n"); });
  // Once the server has seen the connection end, nothing more can arrive on it, and only then does
  // the byte count prove that the client sent nothing.
  ASSERT_TRUE(Run_Until([&] { return server.peer_gone; }));
  Settle();

  EXPECT_EQ(events.events, on_stls ? (Events{"connect", "secure failed"}) : (Events{"secure failed"}));
  EXPECT_EQ(events.error, c.reason);
  std::cout << c.name << ": \"" << events.error << "\"\n";
  EXPECT_EQ(client->State(), TcpClient::sckError);
  EXPECT_EQ(server.got.size(), clear_bytes_before_handshake) << "nothing reached the server";
  Call([&] { client->Close(); });
  EXPECT_EQ(client->State(), TcpClient::sckClosed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TcpClientRefusedCertificate,
    ::testing::Combine(::testing::Values(RefusedCase{"WrongName", "wrong_name", "localhost", Trusted_Authority,
                                                     "the certificate is for another name"},
                                         RefusedCase{"Expired", "expired", "localhost", Trusted_Authority,
                                                     "the certificate has expired"},
                                         RefusedCase{"UntrustedAuthority", "untrusted", "localhost", Trusted_Authority,
                                                     "the certificate is not trusted"},
                                         RefusedCase{"TestAuthorityNotInCafile", "good", "localhost", "",
                                                     "the certificate is not trusted"},
                                         RefusedCase{"AddressNotInCertificate", "good", "127.0.0.2", Trusted_Authority,
                                                     "the certificate is for another name"}),
                       ::testing::Bool()),
    [](const auto& test) {
      // Gives names such as "ExpiredOnStls"; GoogleTest needs them unique and without spaces.
      return std::string(std::get<0>(test.param).name) + (std::get<1>(test.param) ? "OnStls" : "OnConnect");
    });

TEST_F(TcpClientTlsTest, AcceptsTheCertificateByTheAddressItNames) {
  SecureServer server("good", true);
  Call([&] { client->Connect("127.0.0.1", server.port()); });
  ASSERT_TRUE(Run_Until([&] { return !events.events.empty(); }));
  EXPECT_EQ(events.events, Events{"connect"}) << events.error;
}

TEST_F(TcpClientTlsTest, ACloseBeforeTheHandshakeIsAnOrdinaryFailedConnection) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  // Closed as soon as it is accepted, so the client's hello gets no answer at all.
  QObject::connect(&server, &QTcpServer::newConnection, [&] { server.nextPendingConnection()->close(); });
  Call([&] { client->Connect("localhost", server.serverPort()); });
  ASSERT_TRUE(Run_Until([&] { return !events.events.empty(); }));
  Settle();
  EXPECT_EQ(events.events, Events{"error"}) << "may be tried again: nothing is wrong with the certificate";
  EXPECT_EQ(client->State(), TcpClient::sckError);
}

TEST_F(TcpClientTlsTest, APlainServerOnTheSecurePortFailsTheHandshake) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  // The greeting reaches the client in the place of a TLS record, which it cannot be read as.
  // Unlike an early close, this counts as a failure of security.
  QObject::connect(&server, &QTcpServer::newConnection,
                   [&] { server.nextPendingConnection()->write("+OK Dovecot ready, in the clear.\r\n"); });
  Call([&] { client->Connect("localhost", server.serverPort()); });
  ASSERT_TRUE(Run_Until([&] { return !events.events.empty(); }));
  Settle();
  EXPECT_EQ(events.events, Events{"secure failed"});
  // Only the beginning is fixed; the full text is printed below.
  EXPECT_TRUE(events.error.starts_with("the handshake failed")) << events.error;
  std::cout << "\"" << events.error << "\"\n";
}

TEST_F(TcpClientTlsTest, AServerThatNeverAnswersTheHandshakeTimesOut) {
  QTcpServer server;  // accepts, and says nothing
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  // The TCP connection is made at once, so the client's time limit has to cover the handshake too
  // for this test to end.
  const auto impatient = Make_Qt_Tcp_Client(300);
  TcpEventsRecorder timed{*impatient};
  ASSERT_EQ(impatient->Set_Security(TlsMode::On, Trusted_Authority), "");
  impatient->Connect("localhost", server.serverPort());
  ASSERT_TRUE(Run_Until([&] { return !timed.events.empty(); }));
  EXPECT_EQ(timed.events, Events{"error"});
  EXPECT_EQ(timed.error, "Connection timed out");
}

TEST(TcpClientSecurity, RefusesACaFileWithoutCertificates) {
  TempFolder folder;
  const std::string not_pem = folder.file("not.pem");
  Write_File(not_pem, "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
  const auto client = Make_Qt_Tcp_Client();
  // Three ways to hold no certificate: no file, the right frame around text that is not base64,
  // and a private key.
  for (const std::string& file : {folder.file("missing.pem"), not_pem, Test_Certificates + "/good.key"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(client->Set_Security(TlsMode::On, file), "no certificate could be read from " + file);
  }
  EXPECT_EQ(client->Set_Security(TlsMode::Off, folder.file("missing.pem")), "") << "plain needs no certificates";
  // The same client takes a good file after all the refusals, so a failed call leaves nothing
  // behind that blocks the next.
  EXPECT_EQ(client->Set_Security(TlsMode::Starttls, Trusted_Authority), "");
}

}  // namespace
