#pragma once
// What the browser tests share: whether Chromium and playwright-core are there, running one
// node script against a test server, and serving the program's own sign-in and menu screens.
// Each target defines VIALUNA_SOURCE_DIR.
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "session/main_module.h"
#include "shell/login_form.h"
#include "shell/main_form.h"
#include "tests/server/test_server.h"

namespace vtest {

inline bool browserAvailable() {
    namespace fs = std::filesystem;
    return fs::exists("/usr/bin/chromium") &&
           fs::exists(VIALUNA_SOURCE_DIR "/web/node_modules/playwright-core/package.json");
}

struct ScriptOutcome {
    int status = -1;  // the script's exit code; -1 when it did not end normally
    std::string output;
};

// Runs `node script args` from the source folder within `seconds`; its output explains a failure.
inline ScriptOutcome runBrowserScript(const std::string& script, const std::string& args, int seconds = 120,
                                      const std::string& env = {}) {
    const std::string cmd = "cd '" VIALUNA_SOURCE_DIR "' && " + env + " timeout " + std::to_string(seconds) +
                            " node '" + script + "' " + args + " 2>&1";
    ScriptOutcome out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), static_cast<int>(buf.size()), p)) out.output += buf.data();
    const int rc = pclose(p);
    out.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// The program's session module, login screen and main menu over the given database, as the
// program registers them: the module made by the sign-in, its datasets declared then, so that
// every page signs in from its login screen at rest.
inline std::unique_ptr<TestServer> programServer(const config::Database& settings) {
    return std::make_unique<TestServer>([settings](TUniServerModule& m) {
        m.hooks().createModule = [settings] {
            return std::make_unique<session::TUniMainModule>(settings, session::TUniMainModule::Datasets::NaEntrada);
        };
        m.hooks().moduleWhenAsked = true;
        m.hooks().loginForm = [] { shell::UniLoginForm1()->ShowModal(); };
        m.hooks().mainForm = [] { shell::MainForm()->Show(); };
    });
}

}  // namespace vtest
