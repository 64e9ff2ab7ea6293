#pragma once
// Passwords as usuario.senha keeps them: the one place that hashes and checks them, for the
// sign-in, the users screen and the first supervisor alike.
#include <string>

namespace session {

// A salted, slow hash of the password (argon2id), as stored in usuario.senha.
std::string hashPassword(const std::string& password);

// True when `stored` is a hash made by hashPassword.
bool isPasswordHash(const std::string& stored);

// True when `password` matches the stored hash; false for anything that is not such a hash.
bool verifyPassword(const std::string& password, const std::string& stored);

// A random password of `length` letters and digits, for a first supervisor.
std::string randomPassword(std::size_t length = 12);

}  // namespace session
