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

// How the client offers: only these TLS 1.2 suites (empty: the library's choice), at most
// this version.
struct Offer {
    std::string ciphers;
    int maxVersion = 0;
};

// One HTTPS request; the raw reply (empty when the handshake fails).
std::string httpsGet(unsigned port, const std::string& target, const Offer& offer = {}) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // Old suites and versions are asked for on purpose: the client's own floor goes.
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    if (offer.maxVersion) SSL_CTX_set_max_proto_version(ctx, offer.maxVersion);
    if (!offer.ciphers.empty()) SSL_CTX_set_cipher_list(ctx, offer.ciphers.c_str());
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
        // Browsers are told to come back over HTTPS only, on pages and files alike.
        EXPECT_NE(page.find("Strict-Transport-Security: max-age=31536000\r\n"), std::string::npos);
        EXPECT_NE(httpsGet(server.port(), "/ended").find("Strict-Transport-Security: max-age=31536000\r\n"), std::string::npos);
        // TLS 1.2 only with forward secrecy and authenticated encryption; TLS 1.3; nothing older.
        struct Case {
            const char* what;
            Offer offer;
            bool served;
        };
        const Case cases[] = {
            {"TLS 1.3", {"", TLS1_3_VERSION}, true},
            {"TLS 1.2, ECDHE with AES-GCM", {"ECDHE-ECDSA-AES128-GCM-SHA256", TLS1_2_VERSION}, true},
            {"TLS 1.2, ECDHE with ChaCha20-Poly1305", {"ECDHE-ECDSA-CHACHA20-POLY1305", TLS1_2_VERSION}, true},
            {"TLS 1.2, ECDHE with AES-CBC and SHA-1", {"ECDHE-ECDSA-AES128-SHA", TLS1_2_VERSION}, false},
            {"TLS 1.2, ECDHE with AES-CBC and SHA-256", {"ECDHE-ECDSA-AES128-SHA256", TLS1_2_VERSION}, false},
            {"TLS 1.2, static RSA with AES-GCM", {"AES128-GCM-SHA256", TLS1_2_VERSION}, false},
            {"TLS 1.1", {"", TLS1_1_VERSION}, false},
        };
        for (const Case& c : cases)
            EXPECT_EQ(httpsGet(server.port(), "/files/js/forms.js", c.offer).find("HTTP/1.1 200") != std::string::npos, c.served)
                << c.what;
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
