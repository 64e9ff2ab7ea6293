#include "tests/support/fresh_database.h"

#include <unistd.h>

#include "db/schema.h"

namespace vtest {

FreshDatabase::FreshDatabase(const std::string& suffix) : settings_(config::fromEnvironment().db) {
    settings_.name += "_" + suffix + "_" + std::to_string(::getpid());
    db::dropDatabase(settings_);
    db::createDatabase(settings_);
}

FreshDatabase::~FreshDatabase() {
    try {
        db::dropDatabase(settings_);
    } catch (const std::exception&) {
        // ./test drops every leftover database of the run at the end.
    }
}

config::Settings FreshDatabase::allSettings() const {
    config::Settings s = config::fromEnvironment();
    s.db = settings_;
    return s;
}

}  // namespace vtest
