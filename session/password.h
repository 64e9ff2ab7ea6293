#pragma once
// Passwords as usuario.senha keeps them: the one place that hashes and checks them, for the
// sign-in, the users screen and the first supervisor alike. Hashing runs on a small pool shared
// by the process (as many at once as there are cores), so that sign-ins cannot take every core
// and all the memory; a full queue refuses with "servidor ocupado".
#include <cstddef>
#include <string>

namespace session {

// A salted, slow hash of the password (argon2id at OWASP's cost: 19 MiB, 2 passes), as stored
// in usuario.senha.
std::string hashPassword(const std::string& password);

// True when `stored` is a hash made by hashPassword (at this cost or an older one).
bool isPasswordHash(const std::string& stored);

// True when `password` matches the stored hash; false for anything that is not such a hash.
bool verifyPassword(const std::string& password, const std::string& stored);

// True when a hash was made at another cost than today's: it is stored again at the next
// successful sign-in.
bool needsRehash(const std::string& stored);

// Spends the time of one verification and finds nothing: what a sign-in does when there is no
// stored hash to check (an unknown login, say), so that it takes as long as a wrong password.
void verifyNothing(const std::string& password);

// Why a new password cannot be taken ("A senha deve ter pelo menos 8 caracteres."), or empty.
std::string newPasswordProblem(const std::string& password, unsigned minimumLength);

// A random password of `length` letters and digits, for a first supervisor.
std::string randomPassword(std::size_t length = 12);

}  // namespace session
