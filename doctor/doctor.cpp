/*
 * Checks whether this computer lets the tool reach a unit over a serial port, and writes the
 * result as a report in Portuguese. Each check reads only the DoctorInputs it is given and returns
 * one or more Findings, each with a verdict, a line, an optional fix and sometimes a RootFix. The
 * checks look at each port's access rights and holders, ModemManager, brltty's udev rules, stale
 * tty links, the history folder and whether the firmware is built in. RunDoctor runs the checks in
 * a fixed order and collects their findings. DoctorReport::Text renders them, and Blocking says
 * whether any is a failure.
 */
#include "doctor/doctor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/port_names.h"
#include "platform/port_resolution.h"
#include "platform/unit_ports.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// USB serial adaptors that brltty's rules take for braille displays (vendor, product, what
// they are commonly sold as).
struct Adaptor {
    // Lower-case hex, four digits each, because ClaimedAdaptors compares them with a lower-cased
    // rule line.
    const char* vendor;
    const char* product;
    const char* name;
};
// ClaimedAdaptors returns pointers into this array, so its results can be compared and
// deduplicated by address.
constexpr Adaptor kSerialAdaptors[] = {
    {"1a86", "7523", "CH340"},  {"1a86", "5523", "CH341"},  {"0403", "6001", "FTDI"},
    {"10c4", "ea60", "CP210x"}, {"067b", "2303", "PL2303"},
};

// Groups no one should join to reach a serial port: each grants far more than that.
constexpr const char* kPrivilegedGroups[] = {"root", "shadow", "sudo", "wheel", "adm", "disk", "kmem", "tty"};

// The cast to unsigned char keeps std::tolower away from negative values, which it does not
// accept.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Every whitespace character goes, even inside quotes, so `ENV{X} = "1"` and `ENV{X}="1"` compare
// alike.
std::string WithoutSpaces(const std::string& s) {
    std::string out;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

// The lines of a rules file that udev reads (comments and blank lines left out).
std::vector<std::string> RuleLines(const fs::path& file) {
    std::vector<std::string> lines;
    const auto text = ReadSmallFile(file);
    // A file that cannot be read yields no lines, so it counts as holding no rule.
    if (!text) return lines;
    // A last line without a newline is still taken. Leading blanks, tabs and carriage returns are
    // stripped, but trailing text is kept.
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(start, end - start);
        start = end + 1;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        lines.push_back(line.substr(first));
    }
    return lines;
}

// A rule that tells ModemManager to leave ttyACM ports alone (ours, or one narrowed to the
// unit's USB ids as the README shows).
bool IgnoresAcmPorts(const std::string& line) {
    // Only an assignment (`}="1"`) matches. A comparison `=="1"` does not hold that substring, and
    // case is not folded. The line must also name ttyACM somewhere.
    const std::string l = WithoutSpaces(line);
    return (l.find("ID_MM_DEVICE_IGNORE}=\"1\"") != std::string::npos ||
            l.find("ID_MM_PORT_IGNORE}=\"1\"") != std::string::npos) &&
           l.find("ttyACM") != std::string::npos;
}

// The USB serial adaptors a brltty rule line claims: by its ENV{PRODUCT} ("1a86/7523/*",
// leading zeros dropped) or by ATTRS{idVendor} and ATTRS{idProduct}.
std::vector<const Adaptor*> ClaimedAdaptors(const std::string& line) {
    // Both the vendor pattern and the ids pattern must be found in the same line. Every adaptor
    // the line names is returned, not only the first.
    std::vector<const Adaptor*> found;
    const std::string l = Lower(WithoutSpaces(line));
    for (const Adaptor& a : kSerialAdaptors) {
        std::string vendor = a.vendor;
        // Strips the vendor's leading zeros, so "0403" becomes "403" as ENV{PRODUCT} writes it;
        // "1a86" is left as it is. The product keeps its zeros.
        vendor.erase(0, std::min(vendor.find_first_not_of('0'), vendor.size()));
        const bool byProduct = l.find("\"" + vendor + "/" + a.product + "/") != std::string::npos ||
                               l.find("\"" + std::string(a.vendor) + "/" + a.product + "/") != std::string::npos;
        const bool byIds = l.find("idvendor}==\"" + std::string(a.vendor) + "\"") != std::string::npos &&
                           l.find("idproduct}==\"" + std::string(a.product) + "\"") != std::string::npos;
        if (byProduct || byIds) found.push_back(&a);
    }
    return found;
}

// Gives "a (PID 1), b (PID 2) e c (PID 3)". A single process gets no separator, and an empty list
// gives an empty string.
std::string JoinProcesses(const std::vector<ProcessRef>& processes) {
    std::string text;
    for (size_t i = 0; i < processes.size(); ++i) {
        if (i > 0) text += i + 1 == processes.size() ? " e " : ", ";
        text += processes[i].name + " (PID " + std::to_string(processes[i].pid) + ")";
    }
    return text;
}

// "/dev/pts/" is nine characters long. At least one character must follow, and all of them must be
// digits, so "/dev/pts/3" passes and "/dev/pts/ptmx" does not.
bool IsPtySlavePath(const fs::path& p) {
    const std::string s = p.string();
    return s.rfind("/dev/pts/", 0) == 0 && s.size() > 9 &&
           std::all_of(s.begin() + 9, s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// CheckPorts turns each value other than Allowed into a failure with its own wording and fix.
enum class Access {
    Allowed,
    NotInGroup,         // the group may, the user is not in it
    GroupNotInSession,  // the user is in the group, but this session began before that
    OwnerLacks,         // the user owns it and has taken away their own rights
    OnlyOthers,         // neither the user's groups nor everyone may
};

// Whether `user` may read and write a file with `st`'s owner, group and mode, as the kernel
// decides it (without access control lists): the owner's bits for the owner, else the
// group's for a member, else everyone's.
Access AccessFor(const SystemPaths& paths, const UserIdentity& user, const struct stat& st) {
    constexpr mode_t kOwnerRw = S_IRUSR | S_IWUSR, kGroupRw = S_IRGRP | S_IWGRP, kOtherRw = S_IROTH | S_IWOTH;
    // Root is allowed whatever the mode bits say.
    if (user.uid == 0) return Access::Allowed;
    // The owner is judged by the owner bits alone, even where the group or everyone could read and
    // write.
    if (st.st_uid == user.uid) return (st.st_mode & kOwnerRw) == kOwnerRw ? Access::Allowed : Access::OwnerLacks;
    const auto& groups = user.sessionGroups;
    // Only the groups of this session count here, so a group joined since login does not open the
    // file yet.
    if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end())
        return (st.st_mode & kGroupRw) == kGroupRw ? Access::Allowed : Access::OnlyOthers;
    if ((st.st_mode & kOtherRw) == kOtherRw) return Access::Allowed;
    // Joining the group would not help here, so this is reported like a file only its owner may
    // open.
    if ((st.st_mode & kGroupRw) != kGroupRw) return Access::OnlyOthers;
    // Example: 0660 root:dialout, with dialout not among the session groups. A user listed as a
    // member in the configured groups gets GroupNotInSession; anyone else gets NotInGroup.
    return ConfiguredMember(paths, user, st.st_gid) ? Access::GroupNotInSession : Access::NotInGroup;
}

// Lines are joined with newlines and no trailing one, ready to be put inside the quotes of
// InstallRuleCommand.
std::string RuleBody() {
    std::string body;
    for (const std::string& line : UdevRuleLines()) body += (body.empty() ? "" : "\n") + line;
    return body;
}

std::string InstallRuleCommand() {
    // The rule body goes inside single quotes, so it must hold none for the command to paste as it
    // stands.
    return "echo '" + RuleBody() + "' | sudo tee " + kOrvelUdevRulePath +
           " && sudo udevadm control --reload-rules; depois reconecte a unidade";
}

std::string TimeText(std::chrono::system_clock::time_point t) {
    const time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // The time is given in UTC, so reports from different machines compare directly.
    gmtime_r(&secs, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

bool Newer(const timespec& a, const timespec& b) {
    // Seconds decide first, and nanoseconds only when the seconds are equal. Equal times are not
    // newer.
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

std::string Plural(size_t n, const char* one, const char* many) {
    // Plural(2, "aviso", "avisos") gives "2 avisos". Zero takes the plural form.
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Unlike RuleLines, nothing is trimmed here. Only empty lines and lines with '#' in the first
// column are dropped.
std::vector<std::string> UdevRuleLines() {
    std::vector<std::string> lines;
    const std::string rule = kOrvelUdevRule;
    size_t start = 0;
    while (start < rule.size()) {
        size_t end = rule.find('\n', start);
        if (end == std::string::npos) end = rule.size();
        std::string line = rule.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] != '#') lines.push_back(std::move(line));
    }
    return lines;
}

// Accepted names are 1 to 32 ASCII letters, digits, '_', '-' or '.'. They may not start with '-'
// or '.', may end in one '$' after at least one other character, and may not be all digits. So
// "joao" and "host$" pass, while "1000", "$" and "-x" fail.
bool PlainAccountName(const std::string& name) {
    if (name.empty() || name.size() > 32 || name[0] == '-' || name[0] == '.') return false;
    bool digitsOnly = true;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '$' && i + 1 == name.size() && i > 0) continue;
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.') || c > 0x7F) return false;
        if (!std::isdigit(c)) digitsOnly = false;
    }
    return !digitsOnly;
}

// Uses decimal steps of 1000. Example: 1500000 becomes 1500.0, then 1.5 in MB, printed "1,5 MB".
// Values under 1000 stay exact as "N bytes", and anything past PB stays in PB.
std::string ByteText(uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    const char* units[] = {"kB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1000.0;
    size_t unit = 0;
    while (value >= 1000.0 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    std::string out = text;
    std::replace(out.begin(), out.end(), '.', ',');  // Portuguese decimal comma
    return out;
}

std::string DeviceModeText(const SystemPaths& paths, const struct stat& st) {
    // The mode text, the owner's name and the group's name, separated by spaces.
    return ModeText(st.st_mode) + " " + UserName(paths, st.st_uid) + " " + GroupName(paths, st.st_gid);
}

bool DoctorReport::Blocking() const {
    // Warnings never block; only a Failure does.
    return std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.verdict == Verdict::Failure; });
}

// Each tag is padded to eight columns, so the "Correção:" lines, indented by eight spaces, line up
// under the finding. Example: one failure and two warnings end with "1 falha impede o uso de uma
// unidade (2 avisos)."
std::string DoctorReport::Text() const {
    std::string text = title + "\n\n";
    size_t failures = 0, warnings = 0;
    for (const Finding& f : findings) {
        switch (f.verdict) {
            case Verdict::Ok: text += "[OK]    "; break;
            case Verdict::Warning: text += "[AVISO] "; ++warnings; break;
            case Verdict::Failure: text += "[FALHA] "; ++failures; break;
        }
        text += f.line + "\n";
        if (!f.fix.empty()) text += "        Correção: " + f.fix + "\n";
    }
    text += "\nResultado: ";
    if (failures == 0) {
        text += "nada impede o uso de uma unidade";
    } else {
        text += Plural(failures, "falha impede", "falhas impedem") + " o uso de uma unidade";
    }
    if (warnings > 0) text += " (" + Plural(warnings, "aviso", "avisos") + ")";
    text += ".\n";
    return text;
}

// With no port at all, the result is a single warning. Otherwise there is one finding per port, in
// sorted name order. The access, holders and unit-port decision combine into one verdict per port.
std::vector<Finding> CheckPorts(const DoctorInputs& inputs, const UserIdentity& user) {
    const SystemPaths& paths = inputs.paths;
    const PortFolders folders{paths.dev, inputs.userPortDir};
    const PortListing listing = ListPorts(inputs.systemPorts, folders);
    const std::vector<std::string> names = SortPortNames(listing.names);
    if (names.empty())
        return {{Verdict::Warning, "Nenhuma porta serial encontrada.",
                 "conecte a unidade pelo cabo USB (ela aparece como ttyACM0 ou o número seguinte) e rode o diagnóstico "
                 "de novo",
                 std::nullopt}};
    const DeviceHolders holders(paths);
    std::vector<Finding> findings;
    for (const std::string& name : names) {
        const fs::path path = ResolvePortName(name, folders);
        // A port with no listing details is judged on an empty PortInfo, its path and sysfs alone.
        const auto details = listing.details.find(name);
        // The same decision as the station's: only where a unit can appear does a fault stand
        // in the way of one.
        const bool unitPort =
            IsUnitPortAt(details == listing.details.end() ? PortInfo{} : details->second, path, paths.root / "sys");
        Finding f;
        struct stat st {};
        // stat follows links, so a link whose device has gone lands here too. Only a unit port
        // makes that a failure.
        if (::stat(path.c_str(), &st) != 0) {
            f.verdict = unitPort ? Verdict::Failure : Verdict::Ok;
            f.line = "Porta " + name + " (" + path.string() + "): " +
                     (unitPort ? "" : "porta do computador, não é de unidade; ") + "não existe mais.";
            if (unitPort) f.fix = "reconecte a unidade e rode o diagnóstico de novo";
            findings.push_back(std::move(f));
            continue;
        }
        std::error_code ec;
        const fs::path canonical = fs::canonical(path, ec);
        // If the path cannot be resolved, the path itself is shown and used for the
        // pseudo-terminal test below.
        const fs::path device = ec ? path : canonical;
        std::string where = path.string();
        if (device != path) where += " -> " + device.string();
        f.line = "Porta " + name + " (" + where + ", " + DeviceModeText(paths, st) + "): ";

        std::vector<ProcessRef> others;
        bool ours = false;
        for (ProcessRef& p : holders.Of(path)) {
            // The tool's own process is only mentioned, never counted as a competitor.
            if (p.pid == inputs.selfPid) ours = true;
            else others.push_back(std::move(p));
        }
        const std::string owner = UserName(paths, st.st_uid), group = GroupName(paths, st.st_gid);
        std::string state;     // what this user may do with it
        std::string groupFix;  // joining the device's group, or logging in again, would open it
        // groupFix is set only where joining a group or logging in again would open the port. That
        // is what later decides whether a computer's own port earns a warning.
        switch (AccessFor(paths, user, st)) {
            case Access::Allowed:
                break;
            case Access::NotInGroup: {
                f.verdict = Verdict::Failure;
                state = "sem permissão: " + user.login + " não está no grupo " + group;
                // A device in gid 0 or in a broadly privileged group gets no usermod advice and no
                // RootFix.
                const bool privileged =
                    st.st_gid == 0 || std::find(std::begin(kPrivilegedGroups), std::end(kPrivilegedGroups), group) !=
                                          std::end(kPrivilegedGroups);
                if (privileged) {
                    f.fix = "peça ao administrador que dê o dispositivo a um grupo só de portas seriais (regra udev "
                            "com GROUP=\"dialout\", MODE=\"0660\"); entrar no grupo " + group + " daria muito mais";
                } else {
                    groupFix = "sudo usermod -aG " + group + " " + user.login + " e depois entre de novo na sessão";
                    f.fix = groupFix;
                    // The RootFix carries both names, so it is offered only when each passes
                    // PlainAccountName.
                    if (PlainAccountName(user.login) && PlainAccountName(group))
                        f.rootFix = RootFix{RootFix::Kind::AddUserToGroup, user.login, group};
                }
                break;
            }
            case Access::GroupNotInSession:
                f.verdict = Verdict::Failure;
                state = "sem permissão nesta sessão: " + user.login + " está no grupo " + group +
                        ", mas a sessão começou antes disso";
                // The chained assignment sets both the finding's fix and groupFix to the same
                // advice.
                f.fix = groupFix = "entre de novo: saia da sessão e entre outra vez (ou reinicie o computador)";
                break;
            case Access::OwnerLacks:
                f.verdict = Verdict::Failure;
                state = "sem permissão: o dono (" + owner + ") tirou de si a leitura e a escrita";
                f.fix = "chmod u+rw " + device.string();
                break;
            case Access::OnlyOthers:
                f.verdict = Verdict::Failure;
                state = "sem permissão: só " + owner + " pode abrir este dispositivo";
                // A pseudo-terminal belongs to whoever created it, so the fix is to create it as
                // this user, not to change groups.
                if (IsPtySlavePath(device))
                    f.fix = "a porta virtual é de " + owner + ": crie-a como " + user.login +
                            " (por exemplo, rode orvel-sim como " + user.login + ")";
                else
                    f.fix = "peça ao administrador que dê o dispositivo a um grupo seu (regra udev com "
                            "GROUP=\"dialout\", MODE=\"0660\")";
                break;
        }
        std::vector<std::string> parts;
        if (!state.empty()) parts.push_back(state);
        if (ours) parts.push_back("aberta por este OrvelTool");
        if (!others.empty()) {
            // Any other holder makes this a failure, even when access is allowed.
            f.verdict = Verdict::Failure;
            parts.push_back("em uso por " + JoinProcesses(others));
            const bool modemManager = std::any_of(others.begin(), others.end(),
                                                  [](const ProcessRef& p) { return p.name == "ModemManager"; });
            const std::string close = modemManager ? "o ModemManager larga a porta com a regra udev (veja "
                                                     "ModemManager abaixo); depois reconecte a unidade"
                                                   : "feche " + JoinProcesses(others) + " e tente de novo";
            // The holder advice is joined after any access fix with "; ".
            f.fix = f.fix.empty() ? close : f.fix + "; " + close;
        }
        if (parts.empty()) parts.push_back("pode ser aberta");
        if (!unitPort) {
            // The computer's own port: said, never a failure. Only a group the user lacks is
            // worth a warning, for the system gives the units' USB ports the same group as a
            // rule; nothing is offered to run as root for it.
            parts.insert(parts.begin(), "porta do computador, não é de unidade");
            // This overrides every earlier verdict and fix, including one about other holders, and
            // drops the RootFix.
            f.verdict = groupFix.empty() ? Verdict::Ok : Verdict::Warning;
            f.fix = groupFix.empty() ? "" : "as portas USB das unidades costumam ser do mesmo grupo: " + groupFix;
            f.rootFix.reset();
        }
        // A pseudo-terminal's other end: the simulated unit (or a bridge) the port leads to.
        if (const auto peers = holders.PeersOf(path); !peers.empty())
            parts.push_back("do outro lado: " + JoinProcesses(peers));
        // The parts are joined with "; " after the "Porta … (…): " prefix built earlier.
        for (size_t i = 0; i < parts.size(); ++i) f.line += (i ? "; " : "") + parts[i];
        f.line += ".";
        findings.push_back(std::move(f));
    }
    return findings;
}

// The verdicts run as follows. A rule present with every ACM port marked is Ok; with some unmarked
// it is a warning to reload. No rule but every present ACM port already marked is Ok. Anything
// else, including no rule and no ACM port, is a failure carrying the install command.
Finding CheckModemManager(const DoctorInputs& inputs) {
    const SystemPaths& paths = inputs.paths;
    const std::vector<ProcessRef> running = ProcessesNamed(paths, "ModemManager");
    if (running.empty()) return {Verdict::Ok, "ModemManager não está em execução.", {}, std::nullopt};
    // Only the first process found is named.
    const std::string who = "ModemManager em execução (PID " + std::to_string(running.front().pid) + ")";

    std::vector<std::string> ruleFiles;
    for (const fs::path& file : EffectiveUdevRules(paths)) {
        const auto lines = RuleLines(file);
        if (std::any_of(lines.begin(), lines.end(), IgnoresAcmPorts)) ruleFiles.push_back(file.filename().string());
    }
    // The ACM ports present, and those udev has not marked for ModemManager to leave alone.
    const PortFolders folders{paths.dev, inputs.userPortDir};
    std::vector<std::string> acm, unmarked;
    for (const std::string& name : SortPortNames(ListPorts(inputs.systemPorts, folders).names)) {
        if (name.rfind("ttyACM", 0) != 0) continue;
        struct stat st {};
        const fs::path path = ResolvePortName(name, folders);
        if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
        acm.push_back(name);
        // Any value other than "1", including no value, leaves the port unmarked.
        if (UdevProperties(paths, st.st_rdev)["ID_MM_DEVICE_IGNORE"] != "1") unmarked.push_back(name);
    }
    auto list = [](const std::vector<std::string>& names) {
        std::string text;
        for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
        return text;
    };
    if (!ruleFiles.empty()) {
        // With no ACM port present, the unmarked list is empty, so an installed rule alone gives
        // Ok. Only the first matching file is named.
        if (unmarked.empty())
            return {Verdict::Ok, who + "; a regra " + ruleFiles.front() + " o afasta das portas ttyACM.", {},
                    std::nullopt};
        return {Verdict::Warning,
                who + "; a regra " + ruleFiles.front() + " está instalada, mas ainda não vale para " + list(unmarked) +
                    ".",
                "sudo udevadm control --reload-rules e reconecte a unidade", std::nullopt};
    }
    if (!acm.empty() && unmarked.empty())
        return {Verdict::Ok, who + "; o udev marcou " + list(acm) + " para ele não tocar.", {}, std::nullopt};
    return {Verdict::Failure,
            who + " sem regra que o afaste das portas da unidade: ele ocupa cada porta ttyACM nova por alguns "
                  "segundos e manda comandos AT à unidade.",
            InstallRuleCommand(), RootFix{RootFix::Kind::InstallUdevRule, {}, {}}};
}

// Only rule files whose names contain "brltty" are read. The adaptors they claim are merged
// without repeats across files, keeping the order first seen.
Finding CheckBrltty(const DoctorInputs& inputs) {
    const SystemPaths& paths = inputs.paths;
    if (!FindProgram(paths, "brltty")) return {Verdict::Ok, "brltty não está instalado.", {}, std::nullopt};
    std::vector<std::string> files;
    std::vector<const Adaptor*> claimed;
    for (const fs::path& file : EffectiveUdevRules(paths)) {
        if (file.filename().string().find("brltty") == std::string::npos) continue;
        bool any = false;
        for (const std::string& line : RuleLines(file))
            for (const Adaptor* a : ClaimedAdaptors(line)) {
                any = true;
                if (std::find(claimed.begin(), claimed.end(), a) == claimed.end()) claimed.push_back(a);
            }
        if (any) files.push_back(file.filename().string());
    }
    if (files.empty())
        return {Verdict::Ok, "brltty instalado, sem regras udev para adaptadores USB-serial.", {}, std::nullopt};
    std::string adaptors, masks;
    for (size_t i = 0; i < claimed.size(); ++i)
        adaptors += (i ? ", " : "") + std::string(claimed[i]->vendor) + ":" + claimed[i]->product + " " +
                    claimed[i]->name;
    // A link to /dev/null under /etc/udev/rules.d with the same file name masks that file for
    // udev. One such link is made per file, chained with && before the reload.
    for (const std::string& file : files) masks += "sudo ln -s /dev/null /etc/udev/rules.d/" + file + " && ";
    std::string names;
    for (size_t i = 0; i < files.size(); ++i) names += (i ? ", " : "") + files[i];
    return {Verdict::Warning,
            "brltty instalado, e a regra " + names + " toma adaptadores USB-serial (" + adaptors +
                ") como terminais braille: a porta ttyUSB deles some.",
            "se ninguém usa um terminal braille neste computador: " + masks +
                "sudo udevadm control --reload-rules; depois reconecte o adaptador",
            std::nullopt};
}

// The system device folder is always scanned, and the user's port folder only if one is set. A
// finding is made for each tty link that is dangling or that points at a pseudo-terminal created
// after the link. When neither occurs, the result is a single Ok.
std::vector<Finding> CheckStaleLinks(const DoctorInputs& inputs) {
    std::vector<Finding> findings;
    struct Folder {
        fs::path path;
        bool system;
    };
    std::vector<Folder> folders{{inputs.paths.dev, true}};
    if (inputs.userPortDir) folders.push_back({*inputs.userPortDir, false});
    for (const Folder& folder : folders) {
        std::vector<fs::path> links;
        std::error_code ec;
        // A folder that cannot be listed, or an error partway through, ends its scan quietly with
        // the links found so far.
        for (fs::directory_iterator it(folder.path, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code linkEc;
            if (it->path().filename().string().rfind("tty", 0) == 0 && fs::is_symlink(it->path(), linkEc))
                links.push_back(it->path());
        }
        // Sorting keeps the report's order the same from run to run.
        std::sort(links.begin(), links.end());
        const std::string rm = folder.system ? "sudo rm " : "rm ";
        for (const fs::path& link : links) {
            std::error_code linkEc;
            const fs::path target = fs::read_symlink(link, linkEc);
            struct stat linkSt {}, targetSt {};
            // stat follows the link, so failing here means its target is gone.
            if (::stat(link.c_str(), &targetSt) != 0) {
                findings.push_back({Verdict::Warning,
                                    "Link antigo: " + link.string() + " -> " + target.string() +
                                        ", que não existe mais.",
                                    rm + link.string(), std::nullopt});
                continue;
            }
            // A pseudo-terminal made after its link is not the one the link was made for:
            // its number was taken again by another program (a terminal, say).
            std::error_code canonEc;
            const fs::path device = fs::canonical(link, canonEc);
            // Only links to pseudo-terminals get the age test. lstat gives the link's own times,
            // where stat gave the target's.
            if (canonEc || !IsPtySlavePath(device) || ::lstat(link.c_str(), &linkSt) != 0) continue;
            // If the pseudo-terminal's status changed after the link was last written, its number
            // has been taken again.
            if (Newer(targetSt.st_ctim, linkSt.st_mtim))
                findings.push_back({Verdict::Warning,
                                    "Link antigo: " + link.string() + " -> " + device.string() +
                                        ", pseudo-terminal criado depois do link (agora de outro programa).",
                                    rm + link.string(), std::nullopt});
        }
    }
    if (findings.empty()) findings.push_back({Verdict::Ok, "Nenhum link antigo entre as portas.", {}, std::nullopt});
    return findings;
}

Finding CheckHistoryFolder(const DoctorInputs& inputs) {
    const std::string& root = inputs.historyRoot;
    if (root.empty())
        return {Verdict::Warning,
                "Histórico das unidades: não há pasta de dados (HOME e XDG_DATA_HOME não estão definidos); cópias e "
                "registro de serviço não serão guardados.",
                "defina HOME (ou XDG_DATA_HOME) antes de abrir o OrvelTool", std::nullopt};
    // The folder, or the nearest folder above it that exists: the tool makes the rest.
    fs::path existing = root;
    std::error_code ec;
    // symlink_status lets a dangling link count as existing. The walk stops at a path with no
    // relative part, such as "/".
    while (!fs::exists(fs::symlink_status(existing, ec)) && existing.has_relative_path())
        existing = existing.parent_path();
    // True only when the history folder itself exists, not just one of its parents.
    const bool exists = existing == fs::path(root);
    const std::string login = ReadIdentity(inputs.paths).login;
    std::string problem;
    if (!fs::is_directory(existing, ec)) {
        problem = existing.string() + " não é uma pasta";
    } else if (::access(existing.c_str(), W_OK | X_OK) != 0) {
        problem = existing.string() + ": " + std::strerror(errno);
    }
    if (!problem.empty())
        return {Verdict::Warning,
                "Histórico das unidades: " + root + " não pode ser gravada (" + problem +
                    "); cópias e registro de serviço não serão guardados.",
                exists ? "sudo chown -R " + login + ": " + root
                     : "sudo install -d -o " + login + " -m 0700 " + root,
                std::nullopt};
    // The free-space probe is optional. Without it the low-space test is skipped and no free space
    // is reported.
    const auto free = inputs.freeBytes ? inputs.freeBytes(existing) : std::nullopt;
    if (free && *free < kHistoryLowSpaceBytes)
        return {Verdict::Warning,
                "Histórico das unidades: " + root + " quase sem espaço (" + ByteText(*free) +
                    " livres); novas cópias e linhas do registro de serviço podem falhar.",
                "libere espaço no disco de " + root, std::nullopt};
    std::string line = "Histórico das unidades: " + root + (exists ? " gravável" : " será criada ao primeiro uso");
    if (free) line += ", " + ByteText(*free) + " livres";
    return {Verdict::Ok, line + ".", {}, std::nullopt};
}

Finding CheckFirmware(const DoctorInputs& inputs) {
    if (!inputs.firmwarePlaceholder)
        return {Verdict::Ok, "Firmware: esta versão contém o firmware do Orvel.", {}, std::nullopt};
    return {Verdict::Warning,
            "Firmware: esta versão do OrvelTool não contém o firmware do Orvel (é um substituto); o firmware de uma "
            "unidade real não pode ser atualizado, só o de unidades simuladas.",
            "para atualizar unidades reais, instale um OrvelTool com o firmware do Orvel", std::nullopt};
}

// The findings come in a fixed order: ports, ModemManager, brltty, stale links, history folder,
// firmware. The identity read here serves only CheckPorts.
DoctorReport RunDoctor(const DoctorInputs& inputs) {
    DoctorReport report;
    report.title = "Diagnóstico do OrvelTool v" + inputs.toolVersion + ", " + TimeText(inputs.now);
    const UserIdentity user = ReadIdentity(inputs.paths);
    for (Finding& f : CheckPorts(inputs, user)) report.findings.push_back(std::move(f));
    report.findings.push_back(CheckModemManager(inputs));
    report.findings.push_back(CheckBrltty(inputs));
    for (Finding& f : CheckStaleLinks(inputs)) report.findings.push_back(std::move(f));
    report.findings.push_back(CheckHistoryFolder(inputs));
    report.findings.push_back(CheckFirmware(inputs));
    return report;
}

}  // namespace orvel
