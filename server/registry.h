#pragma once
#include <functional>
#include <memory>
#include <string>

#include "config/settings.h"
#include "server/server_module.h"
#include "server/session.h"
#include "server/session_module.h"

// The program's classes, registered with the platform before the server module is made.
namespace server {

struct Registrations {
    std::string serverModuleClass, sessionModuleClass, loginFormClass, mainFormClass;
    std::function<std::unique_ptr<ServerModule>(const config::Settings&)> createServerModule;
    std::function<std::unique_ptr<SessionModule>()> createSessionModule;
    bool sessionModuleWhenAsked = false;  // SessionHooks::moduleWhenAsked
    std::function<void()> showLoginForm;  // on the session's thread; returns once signed in
    std::function<void()> showMainForm;   // on the session's thread
    std::function<void(Session&, const Event&)> dispatch;  // the forms layer
};

Registrations& registrations();

void registerServerModule(std::string className,
                          std::function<std::unique_ptr<ServerModule>(const config::Settings&)> create);
// `whenAsked`: each session makes it when its code first asks for it, at the latest once signed
// in (SessionHooks::moduleWhenAsked), not with its page's first event.
void registerSessionModule(std::string className, std::function<std::unique_ptr<SessionModule>()> create,
                           bool whenAsked = false);
// The login screen: shown first in every session; the platform goes on to the main screen once
// the function returns (the screen closed with OK).
void registerLoginForm(std::string className, std::function<void()> show);
// The main screen: fills the page for the rest of the session.
void registerMainForm(std::string className, std::function<void()> show);
// How events reach forms and controls.
void registerEventDispatcher(std::function<void(Session&, const Event&)> dispatch);

// Makes the one server module from the registrations: it takes over the registered classes.
std::unique_ptr<ServerModule> createServerModule(const config::Settings& settings);

}  // namespace server
