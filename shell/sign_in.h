#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace db {
class Dataset;
}

namespace shell {

// The user a sign-in found: code, login as stored, supervisor flag.
struct SignedInUser {
    std::int32_t codigo = 0;
    std::string login;
    bool supervisor = false;
};

// Finds the first active user (in the order the database returns them) with this login whose
// stored password matches `password`, using the scratch query `qaux`. A stored password still
// in the clear (carried over from an older installation) must match exactly, and is replaced
// by its hash as it signs in. No match: nothing, and nothing is written.
std::optional<SignedInUser> signIn(db::Dataset& qaux, const std::string& login, const std::string& password);

}  // namespace shell
