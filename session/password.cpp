#include "session/password.h"

#include <sodium.h>

#include <stdexcept>

namespace session {
namespace {

void initSodium() {
    static const int ok = sodium_init();
    if (ok < 0) throw std::runtime_error("libsodium não pôde ser iniciada");
}

}  // namespace

std::string hashPassword(const std::string& password) {
    initSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("Sem memória para calcular o hash da senha");
    return out;
}

bool isPasswordHash(const std::string& stored) { return stored.rfind("$argon2id$", 0) == 0; }

bool verifyPassword(const std::string& password, const std::string& stored) {
    if (!isPasswordHash(stored)) return false;
    initSodium();
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

std::string randomPassword(std::size_t length) {
    initSodium();
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out += alphabet[randombytes_uniform(sizeof(alphabet) - 1)];
    return out;
}

}  // namespace session
