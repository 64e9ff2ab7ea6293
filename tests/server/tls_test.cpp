// With a certificate and key set, the server speaks HTTPS only and its session cookie is Secure.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "server/random.h"
#include "tests/server/http_client.h"
#include "tests/server/test_server.h"

namespace fs = std::filesystem;

namespace {

// A self-signed certificate for 127.0.0.1 and its key, as PEM files in `dir`.
void makeCertificate(const fs::path& dir) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    FILE* c = std::fopen((dir / "cert.pem").c_str(), "w");
    PEM_write_X509(c, cert);
    std::fclose(c);
    FILE* k = std::fopen((dir / "key.pem").c_str(), "w");
    PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(k);
    X509_free(cert);
    EVP_PKEY_free(key);
}

// One HTTPS request; the raw reply (empty when the handshake fails).
std::string httpsGet(unsigned port, const std::string& target) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) == 1) {
            const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
            SSL_write(ssl, req.data(), static_cast<int>(req.size()));
            char buf[16384];
            for (int n; (n = SSL_read(ssl, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
        }
        SSL_free(ssl);
    }
    ::close(fd);
    SSL_CTX_free(ctx);
    return reply;
}

}  // namespace

TEST(Tls, WithACertificateTheServerSpeaksHttpsOnlyAndTheCookieIsSecure) {
    const fs::path dir = fs::temp_directory_path() / ("vialuna-tls-" + server::randomHex(6));
    fs::create_directories(dir);
    makeCertificate(dir);
    {
        vtest::TestServer server([&](TUniServerModule& m) { m.settings().tls = server::TlsFiles{dir / "cert.pem", dir / "key.pem"}; });
        const std::string page = httpsGet(server.port(), "/");
        ASSERT_NE(page.find("HTTP/1.1 200"), std::string::npos) << page.substr(0, 200);
        EXPECT_NE(page.find("Set-Cookie: UNI_GUI_SESSION_ID="), std::string::npos);
        EXPECT_NE(page.find("; HttpOnly; SameSite=Strict; Secure\r\n"), std::string::npos);
        EXPECT_NE(httpsGet(server.port(), "/files/js/forms.js").find("HTTP/1.1 200"), std::string::npos);
        // Plain HTTP on the same port gets no page.
        vtest::HttpClient plain(server.port());
        std::string answer;
        try {
            answer = plain.raw("GET / HTTP/1.1\r\nHost: x\r\n\r\n", 2000);
        } catch (const std::exception&) {
        }
        EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos);
    }
    // A key that cannot be read stops the start with a message naming it.
    fs::remove(dir / "key.pem");
    try {
        vtest::TestServer broken([&](TUniServerModule& m) { m.settings().tls = server::TlsFiles{dir / "cert.pem", dir / "key.pem"}; });
        ADD_FAILURE() << "started without its key";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("key.pem"), std::string::npos) << e.what();
    }
    fs::remove_all(dir);
}
