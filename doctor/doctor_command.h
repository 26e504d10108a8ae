#pragma once
// The command line of the doctor and the support bundle, and the tool's own --help:
//   OrvelTool --doctor
//   OrvelTool --support-bundle FILE.tar.gz [--unit ID]
//   OrvelTool --help
// None needs a display. Exit status: --doctor 0 when nothing stands in the way of a unit,
// 1 when something does; --support-bundle 0 written, 1 not written; 2 bad usage.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

class DoctorContext;

struct ToolCommand {
    enum class Kind { Doctor, SupportBundle, Help } kind = Kind::Help;
    std::string bundlePath;  // SupportBundle
    std::string unitCode;    // SupportBundle: whose backup and service record lines go in; may be empty
};

struct ToolCommandParse {
    std::optional<ToolCommand> command;  // set when the command line is good
    std::string error;                   // one line saying why not, otherwise
};

constexpr int kToolUsageExit = 2;

// True when the arguments ask for one of these commands (and not for --headless, which has
// its own command line).
bool WantsToolCommand(int argc, char** argv);

// Reads the arguments, the program's name first.
ToolCommandParse ParseToolCommand(const std::vector<std::string>& args);

// OrvelTool's --help: every way to start it.
std::string ToolUsage();

// Runs `command` on what `context` reads of the system, writing to `out` and `err`; returns
// the exit status.
int RunToolCommand(const ToolCommand& command, const DoctorContext& context, std::FILE* out, std::FILE* err);

// The program's entry for these commands, on the real system.
int RunToolCommand(int argc, char* argv[]);

}  // namespace orvel
