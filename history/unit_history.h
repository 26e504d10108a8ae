#pragma once
// What the tool keeps of the units it served: every configuration image it read from a unit
// (before anything may overwrite it) and every one it wrote and saw verified, and one
// service-record line per job. Shared by the window and the production station, so one
// spreadsheet and one folder tree serve both. Plain C++ and POSIX.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/durable_files.h"

namespace orvel {

constexpr size_t kBackupImageBytes = 2032;

// The unit id as the production panel's code shows it: 24 hex digits, no spaces.
std::string UnitIdCode(const uint32_t id[3]);
// The unit id as the identifier list shows it: three groups of 8 hex digits.
std::string UnitIdListText(const uint32_t id[3]);

// ISO 8601 UTC with seconds, "2026-12-12T22:05:59Z".
std::string IsoUtc(std::chrono::system_clock::time_point t);
// ISO 8601 local time with its offset from UTC, "2026-12-12T19:05:59-03:00".
std::string IsoLocal(std::chrono::system_clock::time_point t);
// Local time as a person reads it here, "12/12/2026 19:05:59".
std::string LocalTimeText(std::chrono::system_clock::time_point t);

// The tool's data folder: $XDG_DATA_HOME/orveltool when that is an absolute path, otherwise
// $HOME/.local/share/orveltool; empty when neither can be known.
std::string HistoryRoot();

// Makes `path` and every missing parent. The folders it makes get mode 0700 whatever the
// umask, and each is synced into its parent, so a power cut cannot take back a folder that
// a file was then written into. Folders already there are left as they are. nullopt on
// success, otherwise why not.
std::optional<std::string> MakeFolders(const std::string& path, const SyncCall& sync = SystemSync);

// --------------------------------------------------------------------------- backups
// <root>/units/<unit code>/<YYYYMMDDTHHMMSS.mmmZ>.orvcfg, 2032 bytes each, mode 0600.
std::string UnitBackupFolder(const std::string& root, const std::string& unitCode);

struct BackupResult {
    enum class Kind { Stored, SameAsNewest, Failed } kind = Kind::Failed;
    std::string path;   // the file written (Stored) or the newest one (SameAsNewest)
    std::string error;  // Failed: why, worded for the log
};

// Keeps `image`, valid or not, unless it is identical to the unit's newest backup. Its name
// is `now`, or just after the unit's newest when the clock stepped back, so the newest name
// is always the image kept last. The file appears whole or not at all and never replaces
// another; nothing is ever deleted but the temporary of a keeping that was killed.
BackupResult KeepBackup(const std::string& root, const std::string& unitCode,
                        std::span<const uint8_t, kBackupImageBytes> image,
                        std::chrono::system_clock::time_point now, const SyncCall& sync = SystemSync);

struct BackupEntry {
    std::string path;
    std::string timeUtc;  // ISO 8601 UTC as in the file's name, "2026-12-12T22:05:59Z"
    std::chrono::system_clock::time_point time;
};

// The unit's backups, newest first: regular files named as KeepBackup names them.
std::vector<BackupEntry> ListBackups(const std::string& root, const std::string& unitCode);

// The 2032 bytes of a backup; nullopt when the file is not exactly that long or unreadable.
std::optional<std::vector<uint8_t>> ReadBackup(const std::string& path);

// --------------------------------------------------------------------------- service record
// The words of the configuration column, the same in the window's service record, the
// station's record and the windowless child's result: what the job (or the unit's run)
// did, or tried to do, to the unit's configuration. The result column says whether it
// worked.
inline constexpr const char* kConfigurationNone = "none";          // not touched (a firmware job, a run that ended before)
inline constexpr const char* kConfigurationKept = "kept";          // read, found good and left as it was
inline constexpr const char* kConfigurationRepaired = "repaired";  // the read-back's preset written over an invalid one
inline constexpr const char* kConfigurationProfile = "profile";    // the station's profile written
inline constexpr const char* kConfigurationWritten = "written";    // the technician's "CONFIGURAR"

// One line of the service record; every field as text, written as given.
struct ServiceRecord {
    std::string time_utc;         // IsoUtc
    std::string port;
    std::string unit_id;          // UnitIdListText
    std::string hardware;         // decimal
    std::string firmware_before;  // FirmwareText
    std::string firmware_after;
    std::string configuration;    // one of the kConfiguration words
    // The check values of the configuration the unit is known to hold afterwards: the image
    // written (OK), the image read (kept), or what a read-back found; empty when not known,
    // so no line names an image the unit may not hold.
    std::string config_xor8;      // HexXor8
    std::string config_sum32;     // HexSum32
    std::string result;           // "OK" or "ERRO"
    std::string reason;
};

// "0xE1" and "0x0077CBAB": a leading 0x keeps spreadsheets from reading them as numbers.
std::string HexXor8(uint8_t xor8);
std::string HexSum32(uint32_t sum32);
// "v2.42": the unit's firmware as major.minor with a leading v, so a spreadsheet keeps it as
// text (2.40 stays 2.40, and 2.5 stays apart from 2.50).
std::string FirmwareText(int major, int minor);

// The header line and one record line, each ending in CR LF, fields quoted as RFC 4180
// asks. A field that begins with =, +, -, @, a tab or a CR gets a leading ' so that no
// spreadsheet takes it for a formula.
std::string ServiceRecordHeader();
std::string ServiceRecordLine(const ServiceRecord& record);

// Appends one line to the CSV file at `path` (and the header first when the file is empty),
// in one write under an exclusive lock, then syncs it to the disk. A line always starts a
// line of its own, also after a last line left without its end (a crash, a hand edit). The
// file is made where missing with the umask's mode, and its folder is synced then. nullopt
// on success, otherwise why not.
std::optional<std::string> AppendServiceRecord(const std::string& path, const ServiceRecord& record,
                                               const SyncCall& sync = SystemSync);

// $XDG_DATA_HOME/orveltool/service-record.csv (empty when HistoryRoot() is).
std::string ServiceRecordPath();

}  // namespace orvel
