// A stand-in for `OrvelTool --headless` in the station's tests. The station starts it as
// "CHILD --headless --port NAME"; it notes its arguments in NAME.args and its process id in
// NAME.pid, then runs what the port's file holds: a shell script that prints the events a
// unit would give, at the pace the test wants.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace orvel::testing {

inline void WriteScriptedChild(const std::string& path) {
    std::ofstream(path) << "#!/bin/sh\n"
                           "port=\"$3\"\n"
                           "echo \"$*\" >> \"$port.args\"\n"
                           "echo $$ > \"$port.pid\"\n"
                           ". \"$port\"\n";
    ::chmod(path.c_str(), 0755);
}

}  // namespace orvel::testing
