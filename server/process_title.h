#pragma once
#include <string>

namespace server {

// Sets the title of the server process as Linux shows it: the thread name (prctl, 15 bytes at
// most) and the command line that ps and /proc show (argv's memory, extended over the
// environment's after the environment has been copied). Call once, early, from main.
void setProcessTitle(int argc, char** argv, const std::string& title);

}  // namespace server
