#pragma once
#include <string>

#include "config/settings.h"

namespace vtest {

// A database of its own for one test fixture, with the full schema and no rows, dropped when the
// object goes. Its name is the configured (throwaway) database name plus a suffix, so fixtures
// running at the same time never share rows.
class FreshDatabase {
public:
    explicit FreshDatabase(const std::string& suffix);
    ~FreshDatabase();
    FreshDatabase(const FreshDatabase&) = delete;
    FreshDatabase& operator=(const FreshDatabase&) = delete;

    const config::Database& settings() const { return settings_; }
    // The whole settings with the database part pointing here.
    config::Settings allSettings() const;

private:
    config::Database settings_;
};

}  // namespace vtest
