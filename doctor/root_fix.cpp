/*
 * Turns a doctor report's root fixes into one plan and derives everything else from it: the
 * confirmation text, the shell script, the pkexec command that runs it, and the message for its
 * exit status. RootFixPlanOf merges findings into at most one udev rule install and each distinct
 * login and group pair. Because the description and the script read the same plan, the user
 * confirms exactly the steps that run. RootFixCommand needs a pkexec path, which FindPkexec
 * supplies only when it carries the setuid bit.
 */
#include "doctor/root_fix.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>

namespace orvel {

namespace {

// Ends the heredoc that writes the rule; the rule text must not contain it, as the assert in
// RootFixScript checks.
constexpr const char* kRuleDelimiter = "ORVEL_RULE_END";

std::string RuleBodyLines(const std::string& indent) {
    std::string body;
    // Each rule line gets the indent, so the rule shows nested under its step in the description.
    for (const std::string& line : UdevRuleLines()) body += indent + line + "\n";
    return body;
}

// Names reach the script only after PlainAccountName(); quoted all the same.
std::string Quoted(const std::string& word) { return "'" + word + "'"; }

}  // namespace

RootFixPlan RootFixPlanOf(const DoctorReport& report) {
    RootFixPlan plan;
    for (const Finding& f : report.findings) {
        if (!f.rootFix) continue;
        if (f.rootFix->kind == RootFix::Kind::InstallUdevRule) {
            plan.installUdevRule = true;
        } else if (PlainAccountName(f.rootFix->login) && PlainAccountName(f.rootFix->group) &&
                   std::find(plan.addToGroup.begin(), plan.addToGroup.end(), *f.rootFix) == plan.addToGroup.end()) {
            plan.addToGroup.push_back(*f.rootFix);
        }
    }
    return plan;
}

std::string RootFixDescription(const RootFixPlan& plan) {
    std::string text = "O OrvelTool vai pedir a senha de administrador (pkexec) e então fará como root só isto:\n\n";
    // Steps are numbered in order, e.g. the rule plus two groups gives 1, 2 and 3.
    int step = 0;
    if (plan.installUdevRule) {
        text += std::to_string(++step) + ". gravar a regra udev " + kOrvelUdevRulePath +
                ", para o ModemManager deixar as portas ttyACM em paz:\n" + RuleBodyLines("     ") +
                "   e recarregar as regras do udev (udevadm control --reload-rules);\n";
    }
    for (const RootFix& g : plan.addToGroup)
        text += std::to_string(++step) + ". adicionar " + g.login + " ao grupo " + g.group + " (usermod -aG " +
                g.group + " " + g.login + ");\n";
    std::string after;
    if (plan.installUdevRule) after = "reconecte a unidade";
    // With both kinds of fix, the line reads "reconecte a unidade; entre de novo na sessão para
    // que o grupo valha".
    if (!plan.addToGroup.empty())
        after += (after.empty() ? "" : "; ") + std::string("entre de novo na sessão para que o grupo valha");
    text += "\nDepois: " + after + ".\n\nContinuar?";
    return text;
}

std::string RootFixScript(const RootFixPlan& plan) {
    // set -e stops the script at the first failing command, so later steps never run after a
    // failure; umask 022 leaves the written rule readable by all users.
    std::string script = "set -e\numask 022\n";
    if (plan.installUdevRule) {
        const std::string rule = kOrvelUdevRule;
        assert(rule.find(kRuleDelimiter) == std::string::npos);
        const std::string target = kOrvelUdevRulePath;
        // udev reads only names ending in .rules: the temporary one is never half read.
        script += "mkdir -p /etc/udev/rules.d\n";
        // The quoted delimiter keeps the shell from expanding $ or backquotes in the rule; a
        // missing final newline is added so the delimiter stands on its own line.
        script += "cat > " + target + ".new <<'" + kRuleDelimiter + "'\n" + rule +
                  (rule.empty() || rule.back() != '\n' ? "\n" : "") + kRuleDelimiter + "\n";
        // mv within the same directory replaces the rule in one step.
        script += "mv -f " + target + ".new " + target + "\n";
        script += "udevadm control --reload-rules\n";
    }
    for (const RootFix& g : plan.addToGroup) script += "usermod -aG " + Quoted(g.group) + " " + Quoted(g.login) + "\n";
    return script;
}

std::vector<std::string> RootFixCommand(const RootFixPlan& plan, const std::filesystem::path& pkexec) {
    // The script goes to sh -c as a single argument, without a temporary file.
    return {pkexec.string(), "/bin/sh", "-c", RootFixScript(plan)};
}

std::optional<std::filesystem::path> FindPkexec(const SystemPaths& paths) {
    const auto pkexec = FindProgram(paths, "pkexec");
    if (!pkexec) return std::nullopt;
    // pkexec is setuid root; a copy without the bit cannot authorise anything.
    struct stat st {};
    // stat follows symlinks, so a link to a setuid pkexec is accepted.
    if (::stat(pkexec->c_str(), &st) != 0 || !(st.st_mode & S_ISUID)) return std::nullopt;
    return pkexec;
}

std::string RootFixOutcome(const RootFixPlan& plan, std::optional<int> status) {
    if (!status) return "Não foi possível executar o pkexec: nada foi alterado.";
    switch (*status) {
        case 0: {
            std::string text = "Correção feita.";
            if (plan.installUdevRule) text += " Reconecte a unidade.";
            if (!plan.addToGroup.empty()) text += " Entre de novo na sessão para que o grupo valha.";
            return text;
        }
        // 126 and 127 are read as pkexec's authorisation outcomes, before the script could change
        // anything.
        case 126: return "Autorização cancelada: nada foi alterado.";
        case 127: return "Autorização negada ou não obtida: nada foi alterado.";
        // Any other status is the script's own exit after set -e stopped it, so earlier steps may
        // already have taken effect.
        default:
            return "A correção parou no meio (saída " + std::to_string(*status) +
                   "): veja no diagnóstico o que ainda falta.";
    }
}

}  // namespace orvel
