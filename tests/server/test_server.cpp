/*
 * Hosts a live server module inside the test process. The constructor makes a temporary folder,
 * adjusts the settings and starts the module; the destructor tears both down. The polling helper
 * waits for effects that show up later.
 */
#include "tests/server/test_server.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "server/random.h"

namespace vtest {

TestServer::TestServer(const std::function<void(TUniServerModule&)>& configure) {
    appDir = std::filesystem::temp_directory_path() / ("vialuna-server-test-" + server::randomHex(6));
    std::filesystem::create_directories(appDir);
    std::filesystem::create_directory_symlink(VIALUNA_TEST_FILES_DIR, appDir / "files");
    config::Settings settings;
    settings.port = 0;
    settings.appDir = appDir.string();
    module = std::make_unique<TUniServerModule>(settings);
    module->settings().bindAddress = "127.0.0.1";
    module->settings().cleanUpEvery = std::chrono::milliseconds(20);
    // Runs before start(), so a test's settings are in place when the server comes up.
    if (configure) configure(*module);
    try {
        module->start();
    } catch (...) {
        // A throwing constructor gets no destructor call, so its clean-up is repeated here.
        module.reset();
        std::error_code ec;
        std::filesystem::remove_all(appDir, ec);
        throw;
    }
}

TestServer::~TestServer() {
    module.reset();
    std::error_code ec;
    std::filesystem::remove_all(appDir, ec);
}

bool eventually(const std::function<bool()>& condition, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check catches a condition met during the final sleep.
    return condition();
}

}  // namespace vtest
