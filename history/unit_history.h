#pragma once
// What the tool keeps of the units it served: every configuration image it accepted from a
// unit (before anything overwrites it), and one service-record line per job. Shared by the
// window and the production station, so one spreadsheet and one folder tree serve both.
// Plain C++ and POSIX.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvel {

constexpr size_t kBackupImageBytes = 2032;

// The unit id as the production panel's code shows it: 24 hex digits, no spaces.
std::string UnitIdCode(const uint32_t id[3]);
// The unit id as the identifier list shows it: three groups of 8 hex digits.
std::string UnitIdListText(const uint32_t id[3]);

// ISO 8601 UTC with seconds, "2026-12-12T22:05:59Z".
std::string IsoUtc(std::chrono::system_clock::time_point t);

// The tool's data folder: $XDG_DATA_HOME/orveltool when that is an absolute path, otherwise
// $HOME/.local/share/orveltool; empty when neither can be known.
std::string HistoryRoot();

// Makes `path` and every missing parent; the folders it makes get mode 0700. nullopt on
// success, otherwise why not.
std::optional<std::string> MakeFolders(const std::string& path);

// --------------------------------------------------------------------------- backups
// <root>/units/<unit code>/<YYYYMMDDTHHMMSS.mmmZ>.orvcfg, 2032 bytes each, mode 0600.
std::string UnitBackupFolder(const std::string& root, const std::string& unitCode);

struct BackupResult {
    enum class Kind { Stored, SameAsNewest, Failed } kind = Kind::Failed;
    std::string path;   // the file written (Stored) or the newest one (SameAsNewest)
    std::string error;  // Failed: why, worded for the log
};

// Keeps `image` unless it is identical to the unit's newest backup. The file appears whole or
// not at all, and never replaces another. Nothing is ever deleted.
BackupResult KeepBackup(const std::string& root, const std::string& unitCode,
                        std::span<const uint8_t, kBackupImageBytes> image,
                        std::chrono::system_clock::time_point now);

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
// One line of the service record; every field as text, written as given.
struct ServiceRecord {
    std::string time_utc;         // IsoUtc
    std::string port;
    std::string unit_id;          // UnitIdListText
    std::string hardware;         // decimal
    std::string firmware_before;  // "2.42"
    std::string firmware_after;
    std::string configuration;    // what was done
    std::string config_xor8;      // HexXor8
    std::string config_sum32;     // HexSum32
    std::string result;           // "OK" or "ERRO"
    std::string reason;
};

// "0xE1" and "0x0077CBAB": a leading 0x keeps spreadsheets from reading them as numbers.
std::string HexXor8(uint8_t xor8);
std::string HexSum32(uint32_t sum32);
// "2.42", as the log shows a version
std::string FirmwareText(int major, int minor);

// The header line and one record line, each ending in CR LF, fields quoted as RFC 4180 asks.
std::string ServiceRecordHeader();
std::string ServiceRecordLine(const ServiceRecord& record);

// Appends one line to the CSV file at `path` (and the header first when the file is empty),
// in one write under an exclusive lock, then flushes it to the disk. The file is made with
// mode 0600 where missing (its folder is not). nullopt on success, otherwise why not.
std::optional<std::string> AppendServiceRecord(const std::string& path, const ServiceRecord& record);

// $XDG_DATA_HOME/orveltool/service-record.csv (empty when HistoryRoot() is).
std::string ServiceRecordPath();

}  // namespace orvel
