#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "server/uni_server_module.h"

namespace vtest {

// The program's server module on a free port of 127.0.0.1, in a folder of its own whose files/
// is the build's static files folder.
class TestServer {
public:
    explicit TestServer(const std::function<void(TUniServerModule&)>& configure = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    unsigned port() const { return module->port(); }
    // The page's address, as a browser opens it.
    std::string pageUrl() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }
    std::filesystem::path cacheDir() const { return appDir / "cache"; }

    std::filesystem::path appDir;
    std::unique_ptr<TUniServerModule> module;
};

// Waits up to `ms` for `condition` to hold.
bool eventually(const std::function<bool()>& condition, int ms = 5000);

}  // namespace vtest
