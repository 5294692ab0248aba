// The server with TLS and client certificates, against certificates made for the test by
// the openssl command.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "server_test_support.h"

namespace {

using namespace server_testing;

std::string readAll(const std::string& path) {
    // A file that cannot be opened yields an empty string.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A test authority, and a server and a client certificate it signed, in `folder`.
bool makeCertificates(const std::string& folder) {
    // All steps run as one shell command chained with &&, so the result is true only if every
    // openssl step succeeded; their output is discarded.
    const std::string openssl = QEL_OPENSSL;
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::ofstream(folder + "/san.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    std::string commands = "cd '" + folder + "' && " + openssl + " req -x509" + key +
                           " -keyout ca.key -out ca.pem -days 2 -subj /CN=qel-test-ca";
    for (const std::string name : {"server", "client"})
        commands += " && " + openssl + " req" + key + " -keyout " + name + ".key -out " + name +
                    ".csr -subj /CN=" + name + " && " + openssl + " x509 -req -in " + name +
                    ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext -out " +
                    name + ".pem";
    return std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0;
}

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The certificates go in the journal's folder, so they are removed with it after each
        // test.
        ASSERT_TRUE(makeCertificates(journal.folder()));
        auto config = TestServer::defaultConfig();
        config.tlsCertificate = file("server.pem");
        config.tlsKey = file("server.key");
        // With clientCa set, the server accepts only clients presenting a certificate signed by
        // this authority.
        config.clientCa = file("ca.pem");
        server = std::make_unique<TestServer>(config);
    }
    std::string file(const std::string& name) const { return journal.folder() + "/" + name; }
    std::shared_ptr<grpc::Channel> channel(bool withClientCertificate) const {
        grpc::SslCredentialsOptions options;
        options.pem_root_certs = readAll(file("ca.pem"));
        if (withClientCertificate) {
            options.pem_private_key = readAll(file("client.key"));
            options.pem_cert_chain = readAll(file("client.pem"));
        }
        grpc::ChannelArguments arguments;
        // The server certificate is checked against the name localhost rather than the address
        // dialled.
        arguments.SetSslTargetNameOverride("localhost");
        return grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(server->port()),
                                         grpc::SslCredentials(options), arguments);
    }

    Journal journal;
    // Declared after journal, so the server is destroyed before the journal removes the
    // certificate folder.
    std::unique_ptr<TestServer> server;
};

TEST_F(TlsTest, ClientWithACertificateOfTheAuthorityIsServed) {
    TestSession session(channel(true));
    ASSERT_TRUE(session.open().has_opened());
    const v1::ServerMessage reply = session.call("srvprogs", "UPPER", {textParameter("tls")});
    ASSERT_TRUE(reply.has_call()) << reply.DebugString();
    // UPPER returns the text in upper case, so "tls" comes back as "TLS".
    EXPECT_EQ(reply.call().data(0), "TLS");
}

TEST_F(TlsTest, ClientsWithoutCertificateOrTlsAreNotServed) {
    TestSession noCertificate(channel(false));
    // The handshake fails without a client certificate, so send returns the empty reply and the
    // session marks itself finished.
    EXPECT_EQ(noCertificate.open().body_case(), v1::ServerMessage::BODY_NOT_SET);
    EXPECT_TRUE(noCertificate.finished());
    // A plain, non-TLS channel to the same port is refused the same way.
    TestSession plain(server->channel());
    EXPECT_EQ(plain.open().body_case(), v1::ServerMessage::BODY_NOT_SET);
    // An empty journal shows that no fixture program wrote to it for either refused client.
    EXPECT_EQ(journal.lines(), std::vector<std::string>{});
}

}  // namespace
