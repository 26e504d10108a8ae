#pragma once
// "Corrigir": the fixes of a report that need root, run together through pkexec after the
// user has read exactly what they do. Nothing here runs anything: it builds the text to
// confirm and the command line to run. Plain C++.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "doctor/doctor.h"

namespace orvel {

struct RootFixPlan {
    bool installUdevRule = false;
    std::vector<RootFix> addToGroup;  // each (login, group) once

    bool Empty() const { return !installUdevRule && addToGroup.empty(); }
};

// The distinct root fixes of the report's findings.
RootFixPlan RootFixPlanOf(const DoctorReport& report);

// What the confirmation box says: each step as it will run, and nothing else runs.
std::string RootFixDescription(const RootFixPlan& plan);

// The shell script run as root: writes the udev rule (through a temporary file, so udev
// never reads half of it), reloads the rules, adds the user to each group. It stops at the
// first step that fails.
std::string RootFixScript(const RootFixPlan& plan);

// pkexec's command line for the plan: {pkexec, /bin/sh, -c, script}.
std::vector<std::string> RootFixCommand(const RootFixPlan& plan, const std::filesystem::path& pkexec);

// pkexec, when polkit is there to run it; nullopt otherwise ("Corrigir" is not offered).
std::optional<std::filesystem::path> FindPkexec(const SystemPaths& paths);

// What the user is told once pkexec has run `plan` and returned `status` (nullopt: it did
// not start): what was done and what is left to the user, or that nothing was done.
std::string RootFixOutcome(const RootFixPlan& plan, std::optional<int> status);

}  // namespace orvel
