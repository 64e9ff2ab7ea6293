#pragma once
#include "config/settings.h"
#include "server/server_module.h"

// The program's server module: the settings that are the same for all users.
class TUniServerModule : public server::ServerModule {
public:
    explicit TUniServerModule(const config::Settings& settings);

    // The creation handler: adds the font types of Font Awesome to the type table.
    void UniGUIServerModuleCreate();
};
