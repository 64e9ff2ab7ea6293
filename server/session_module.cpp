#include "server/session_module.h"

namespace server {
namespace {
thread_local SessionModule* current = nullptr;
}

SessionModule* currentSessionModule() { return current; }

void setCurrentSessionModule(SessionModule* module) { current = module; }

CurrentSessionModule::CurrentSessionModule(SessionModule* module) : previous_(current) { current = module; }
CurrentSessionModule::~CurrentSessionModule() { current = previous_; }

}  // namespace server
