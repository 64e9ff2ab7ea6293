#pragma once
#include <stdexcept>

namespace server {

// A refusal of what the user did, worded in Portuguese for the user: shown as it is and not
// logged, as db::InvalidValue is. Every other exception escaping a handler is logged.
class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace server
