#include "server/session_module.h"

#include "server/session.h"

namespace server {
namespace {
thread_local SessionModule* current = nullptr;
}

SessionModule* currentSessionModule() {
    // A session that makes its module when first asked makes it now.
    if (!current)
        if (Session* s = Session::currentOrNull()) return s->moduleNow();
    return current;
}

void setCurrentSessionModule(SessionModule* module) { current = module; }

CurrentSessionModule::CurrentSessionModule(SessionModule* module) : previous_(current) { current = module; }
CurrentSessionModule::~CurrentSessionModule() { current = previous_; }

}  // namespace server
