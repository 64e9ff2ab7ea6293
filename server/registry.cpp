/*
 * Keeps one process-wide record of the factories, forms and dispatcher that the program registers,
 * and hands them to a server module through its hooks. Registration has to come before
 * createServerModule(), which copies what is there at that moment; registering the same kind again
 * replaces the earlier entry.
 */
#include "server/registry.h"

#include <stdexcept>

namespace server {

Registrations& registrations() {
    // Built on the first call, so even another file's static initializer can register. Later
    // writes take no lock.
    static Registrations r;
    return r;
}

void registerServerModule(std::string className,
                          std::function<std::unique_ptr<ServerModule>(const config::Settings&)> create) {
    registrations().serverModuleClass = std::move(className);
    registrations().createServerModule = std::move(create);
}

void registerSessionModule(std::string className, std::function<std::unique_ptr<SessionModule>()> create,
                           bool whenAsked) {
    registrations().sessionModuleClass = std::move(className);
    registrations().createSessionModule = std::move(create);
    registrations().sessionModuleWhenAsked = whenAsked;
}

void registerLoginForm(std::string className, std::function<void()> show) {
    registrations().loginFormClass = std::move(className);
    registrations().showLoginForm = std::move(show);
}

void registerMainForm(std::string className, std::function<void()> show) {
    registrations().mainFormClass = std::move(className);
    registrations().showMainForm = std::move(show);
}

void registerEventDispatcher(std::function<void(Session&, const Event&)> dispatch) {
    registrations().dispatch = std::move(dispatch);
}

std::unique_ptr<ServerModule> createServerModule(const config::Settings& settings) {
    const Registrations& r = registrations();
    if (!r.createServerModule) throw std::runtime_error("nenhum módulo de servidor registrado");
    auto module = r.createServerModule(settings);
    SessionHooks& h = module->hooks();
    // Copied, not moved, so the record stays whole for another call. These four are assigned even
    // when nothing was registered.
    h.createModule = r.createSessionModule;
    h.moduleWhenAsked = r.sessionModuleWhenAsked;
    h.loginForm = r.showLoginForm;
    h.mainForm = r.showMainForm;
    // With no dispatcher registered, the one the module's hooks already hold stays.
    if (r.dispatch) h.dispatch = r.dispatch;
    return module;
}

}  // namespace server
