#pragma once
// The support bundle: one .tar.gz with what a support call needs (the doctor's report, the
// window's log, versions, the port list with what the system knows of each port, the
// connected unit's facts, its newest backup and its service record lines). Every text is
// redacted before it goes in: the home folder becomes "~", the login and host names are
// replaced, and anything that reads as a password, token or key is masked. Plain C++ over
// libarchive.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "doctor/doctor.h"

namespace orvel {

struct Redaction {
    std::string home;   // written as "~" (left alone when it is "/" or empty)
    std::string login;  // written as kRedactedLogin
    std::string host;   // written as kRedactedHost
};

inline constexpr const char* kRedactedLogin = "<usuário>";
inline constexpr const char* kRedactedHost = "<computador>";
inline constexpr const char* kRedactedSecret = "<removido>";
inline constexpr const char* kRedactedPrivateKey = "<chave privada removida>";

// The user's home ($HOME, else the account's), login and this machine's host name.
Redaction CurrentRedaction(const SystemPaths& paths);

// `text` with the home folder, the login and the host name replaced (the names only where
// they stand as whole words), and the value after password, senha, token, secret or key
// (followed by '=' or ':') and any PEM private key block masked.
std::string Redact(const std::string& text, const Redaction& redaction);

// The connected unit as the window knows it.
struct UnitFacts {
    std::string port;
    std::string unitCode;  // 24 hexadecimal digits
    int hardwareType = 0;
    int firmwareMajor = 0, firmwareMinor = 0;
    uint32_t configBase = 0;
    bool pseudoTerminal = false;  // a simulated unit
};

struct BundleRequest {
    DoctorInputs doctor;
    std::optional<std::string> windowLog;  // the window's log since it started; none from the command line
    std::optional<UnitFacts> unit;         // the connected unit, from the window
    std::string unitCode;                  // whose newest backup and service record lines go in; empty: none
    std::string qtVersion;                 // "6.4.2 (compilado com 6.4.2)"
    std::string kernel;                    // uname: system, release, version, machine
    Redaction redaction;
};

struct BundleFile {
    std::string name;   // inside the bundle's folder
    std::string bytes;  // redacted when it is text
};

// The bundle's files, in this order: diagnostico.txt, registro-da-janela.txt (from the
// window only), versoes.txt, portas.txt, unidade.txt, and for a unit: ultima-copia.orvcfg
// (when it has a backup) and registro-de-servico.csv (the header and the unit's lines).
std::vector<BundleFile> CollectBundleFiles(const BundleRequest& request);

// "orveltool-suporte-20261212T220559Z": the bundle's one folder.
std::string BundleFolderName(std::chrono::system_clock::time_point now);

// The files as a gzip-compressed tar archive holding the folder `folder` with them (mode
// 0644, owned by no one: uid and gid 0, no user or group names); the reason when libarchive
// refuses.
std::variant<std::vector<uint8_t>, std::string> PackTarGz(const std::string& folder,
                                                          const std::vector<BundleFile>& files,
                                                          std::chrono::system_clock::time_point mtime);

// The service record's header and those of its lines (records, quoted line breaks kept)
// that name the unit, by its 24 digits or as the record writes them (three groups of 8).
std::string ServiceRecordLinesOf(const std::string& csv, const std::string& unitCode);

// The unit code of `text`: 24 hexadecimal digits, spaces allowed between them; nullopt when
// it is not one.
std::optional<std::string> ParseUnitCode(const std::string& text);

}  // namespace orvel
