/*
 * Builds the support bundle's files and packs them into an in-memory tar.gz. CollectBundleFiles
 * gathers texts (the doctor's report, the optional window log, versions, ports and the unit's
 * facts) and passes each through Redact. Redact replaces the home path, login and host, then masks
 * PEM private key blocks and the values that follow secret words. When a unit code and a history
 * folder are given, the unit's backup and its service record lines are added. PackTarGz writes
 * everything under one folder through libarchive, appending the output to a byte vector instead of
 * a file.
 */
#include "doctor/support_bundle.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <system_error>

#include "app/port_texts.h"
#include "history/unit_history.h"
#include "platform/port_names.h"
#include "platform/port_resolution.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// Words that name a secret when a value follows them after '=' or ':'.
constexpr const char* kSecretWords[] = {"password", "passwd", "senha", "token", "secret", "key"};

// Bytes of 0x80 and above count as name characters, so a login or host name with UTF-8 letters is
// matched as one word and not cut at its non-ASCII bytes.
bool NameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '-' || u >= 0x80;
}

// Adds '.' for path boundaries, so a home of /home/u does not match inside /home/u.old; '/' is not
// included, so /home/u/x still matches.
bool PathChar(char c) { return NameChar(c) || c == '.'; }

// Replaces every occurrence of `what` for which `whole(text, at, size)` holds.
template <typename Whole>
std::string ReplaceAll(const std::string& text, const std::string& what, const std::string& with, Whole whole) {
    // An empty login or host (for example when uname failed) leaves the text unchanged instead of
    // matching everywhere.
    if (what.empty()) return text;
    std::string out;
    size_t from = 0;
    // The search restarts at at + 1, so overlapping matches are seen, and at < from skips the ones
    // that start inside a part already replaced: with what "aa" in "aaa", the match at 0 is
    // replaced, from becomes 2, and the match at 1 is skipped.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        if (at < from || !whole(text, at, what.size())) continue;
        out.append(text, from, at - from);
        out += with;
        from = at + what.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

// Replaces each PEM block whose BEGIN line names a PRIVATE KEY with kRedactedPrivateKey, from
// "-----BEGIN " through the closing dashes of its END line. Other PEM blocks, such as
// certificates, are copied unchanged.
std::string MaskPrivateKeys(const std::string& text) {
    std::string out;
    size_t from = 0;
    for (;;) {
        const size_t begin = text.find("-----BEGIN ", from);
        if (begin == std::string::npos) break;
        // The 11 characters of "-----BEGIN " are skipped, so this finds the dashes that close the
        // BEGIN line's label.
        const size_t header = text.find("-----", begin + 11);
        if (header == std::string::npos) break;
        if (text.substr(begin, header - begin).find("PRIVATE KEY") == std::string::npos) {
            // Copies through the end of this BEGIN line and searches on from there, so a later
            // private key in the same text is still found.
            out.append(text, from, header + 5 - from);
            from = header + 5;
            continue;
        }
        out.append(text, from, begin - from);
        out += kRedactedPrivateKey;
        const size_t end = text.find("-----END ", header);
        const size_t close = end == std::string::npos ? std::string::npos : text.find("-----", end + 9);
        // With no END marker, or no closing dashes after it, everything to the end of the text is
        // masked.
        from = close == std::string::npos ? text.size() : close + 5;
    }
    // std::min keeps the append in range when from was set to exactly text.size().
    out.append(text, std::min(from, text.size()), std::string::npos);
    return out;
}

// Masks the value after any secret word followed by optional blanks and '=' or ':'. The search
// runs on a lowercased copy, so "Password:" and "TOKEN=" match too. The word may end a longer
// name: in "apikey = x" the x is masked.
std::string MaskSecretValues(const std::string& text) {
    // tolower maps one byte to one byte, so positions found in lower are valid in text.
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Value ranges to mask, found on the text as it is.
    std::vector<std::pair<size_t, size_t>> ranges;
    for (const char* word : kSecretWords) {
        const std::string w = word;
        for (size_t at = lower.find(w); at != std::string::npos; at = lower.find(w, at + 1)) {
            size_t j = at + w.size();
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
            // A word not followed by '=' or ':' (after spaces or tabs) is plain prose and is left
            // alone.
            if (j >= text.size() || (text[j] != '=' && text[j] != ':')) continue;
            ++j;
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
            if (j >= text.size()) continue;
            size_t end = j;
            if (text[j] == '"' || text[j] == '\'') {
                const size_t close = text.find(text[j], j + 1);
                // A quoted value is masked together with its quotes; a quote that never closes
                // masks the rest of the text.
                end = close == std::string::npos ? text.size() : close + 1;
            } else {
                while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
            }
            // An unquoted value stops at any whitespace. In "key:\nfoo" the value is empty, so
            // nothing is masked.
            if (end > j) ranges.emplace_back(j, end);
        }
    }
    if (ranges.empty()) return text;
    // Ranges come out grouped by word, not by position; sorting lets the text be rebuilt in one
    // pass from left to right.
    std::sort(ranges.begin(), ranges.end());
    std::string out;
    size_t from = 0;
    for (const auto& [start, end] : ranges) {
        if (start < from) continue;  // inside a value masked already
        out.append(text, from, start - from);
        out += kRedactedSecret;
        from = end;
    }
    out.append(text, from, std::string::npos);
    return out;
}

// Prefixes each line with indent and ends it with a newline. An empty text gives "", and a
// trailing newline adds no empty indented line.
std::string Indented(const std::string& text, const std::string& indent) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out += indent + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return out;
}

// Takes PRETTY_NAME from the first os-release file that has one, checking etc before usr/lib.
// Surrounding quotes are removed only when they match. Without any such line the result is
// "desconhecida".
std::string OsRelease(const SystemPaths& paths) {
    for (const char* file : {"etc/os-release", "usr/lib/os-release"}) {
        const auto text = ReadSmallFile(paths.root / file);
        if (!text) continue;
        size_t start = 0;
        while (start < text->size()) {
            size_t end = text->find('\n', start);
            if (end == std::string::npos) end = text->size();
            std::string line = text->substr(start, end - start);
            start = end + 1;
            if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
            std::string value = line.substr(12);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return "desconhecida";
}

// The version facts, in a fixed order; the distribution comes from OsRelease under the doctor's
// root, so a fixture root reports its own.
std::string VersionsText(const BundleRequest& r) {
    std::string text = "OrvelTool: " + r.doctor.toolVersion + "\n";
    text += std::string("Firmware incluído: ") +
            (r.doctor.firmwarePlaceholder ? "substituto (não é o firmware do Orvel)" : "firmware do Orvel") + "\n";
    text += "Qt: " + r.qtVersion + "\n";
    text += "Kernel: " + r.kernel + "\n";
    text += "Distribuição: " + OsRelease(r.doctor.paths) + "\n";
    return text;
}

// For each port name, sorted, lists its details, its mode and device numbers, the processes
// holding it, the processes on the other end when it is a pseudo-terminal, and its udev record.
// DeviceHolders scans the processes once, before the loop.
std::string PortsText(const DoctorInputs& inputs) {
    const PortFolders folders{inputs.paths.dev, inputs.userPortDir};
    const PortListing listing = ListPorts(inputs.systemPorts, folders);
    const std::vector<std::string> names = SortPortNames(listing.names);
    if (names.empty()) return "Nenhuma porta serial encontrada.\n";
    const DeviceHolders holders(inputs.paths);
    std::string text;
    for (const std::string& name : names) {
        text += name + "\n";
        const fs::path path = ResolvePortName(name, folders);
        const auto details = listing.details.find(name);
        if (details != listing.details.end()) text += Indented(PortToolTip(details->second), "  ");
        struct stat st {};
        // A port that is listed but can no longer be stat'ed has vanished since it was listed; its
        // remaining facts are skipped.
        if (::stat(path.c_str(), &st) != 0) {
            text += "  Estado: não existe mais\n\n";
            continue;
        }
        text += "  Modo: " + DeviceModeText(inputs.paths, st);
        if (S_ISCHR(st.st_mode))
            text += ", dispositivo " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
        text += "\n";
        std::string users;
        for (const ProcessRef& p : holders.Of(path))
            users += (users.empty() ? "" : ", ") + p.name + " (PID " + std::to_string(p.pid) +
                     (p.pid == inputs.selfPid ? ", este OrvelTool" : "") + ")";
        text += "  Em uso por: " + (users.empty() ? std::string("nenhum processo visível") : users) + "\n";
        std::string peers;
        for (const ProcessRef& p : holders.PeersOf(path))
            peers += (peers.empty() ? "" : ", ") + p.name + " (PID " + std::to_string(p.pid) + ")";
        if (!peers.empty()) text += "  Do outro lado (pseudo-terminal): " + peers + "\n";
        // udev keys its records by character device number, so other file types have no record to
        // show.
        if (S_ISCHR(st.st_mode)) {
            const std::string record = UdevRecord(inputs.paths, st.st_rdev);
            if (!record.empty()) text += "  udev:\n" + Indented(record, "    ");
        }
        text += "\n";
    }
    return text;
}

// CSV records of `csv`: line breaks inside quoted fields stay in their record.
std::vector<std::string> CsvRecords(const std::string& csv) {
    std::vector<std::string> records;
    std::string current;
    bool quoted = false;
    // Each '"' flips the quoted state; an escaped "" flips it twice and has no net effect. So
    // 'a,"x\ny"\n' stays one record.
    for (size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        current += c;
        if (c == '"') quoted = !quoted;
        if (c == '\n' && !quoted) {
            records.push_back(std::move(current));
            current.clear();
        }
    }
    // A last record without a newline is given CR LF, so records joined by the caller never run
    // together.
    if (!current.empty()) records.push_back(current + (current.back() == '\n' ? "" : "\r\n"));
    return records;
}

// "0000ABCD 12345678 9ABCDEF0", as the service record and the identifier list write a code.
std::string ListText(const std::string& code) {
    // Codes that are not 24 characters long are returned unchanged.
    if (code.size() != 24) return code;
    return code.substr(0, 8) + " " + code.substr(8, 8) + " " + code.substr(16, 8);
}

// libarchive's write callback: appends each block to the vector passed as client data and reports
// all length bytes as taken.
la_ssize_t AppendToVector(struct archive*, void* data, const void* buffer, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(data);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    out->insert(out->end(), bytes, bytes + length);
    return static_cast<la_ssize_t>(length);
}

}  // namespace

// An empty or relative $HOME falls back to the account's home. If uname fails, host stays empty,
// and Redact then leaves host names alone.
Redaction CurrentRedaction(const SystemPaths& paths) {
    Redaction r;
    const UserIdentity user = ReadIdentity(paths);
    r.login = user.login;
    const char* home = std::getenv("HOME");
    r.home = home && home[0] == '/' ? home : user.home;
    while (r.home.size() > 1 && r.home.back() == '/') r.home.pop_back();
    utsname names{};
    if (::uname(&names) == 0) r.host = names.nodename;
    return r;
}

std::string Redact(const std::string& text, const Redaction& r) {
    std::string out = text;
    // The home is replaced first, so a login that appears only inside the home path goes with it.
    // '/' is not a PathChar, so "/home/u/x" becomes "~/x".
    if (r.home.size() > 1)
        out = ReplaceAll(out, r.home, "~", [](const std::string& t, size_t at, size_t n) {
            return (at == 0 || !PathChar(t[at - 1])) && (at + n == t.size() || !PathChar(t[at + n]));
        });
    // Login and host are replaced only as whole words. With login "u", "u@pc" is replaced because
    // '@' is not a NameChar, but "u-1" is not, because '-' is.
    const auto word = [](const std::string& t, size_t at, size_t n) {
        return (at == 0 || !NameChar(t[at - 1])) && (at + n == t.size() || !NameChar(t[at + n]));
    };
    out = ReplaceAll(out, r.login, kRedactedLogin, word);
    out = ReplaceAll(out, r.host, kRedactedHost, word);
    // Private key blocks are replaced as a whole first, so MaskSecretValues only ever sees the
    // placeholder where a block was.
    return MaskSecretValues(MaskPrivateKeys(out));
}

// Only spaces are skipped; any other non-hex character, such as a tab or a dash, gives nullopt.
// Digits are uppercased, so "0000abcd 12345678 9abcdef0" gives "0000ABCD123456789ABCDEF0".
std::optional<std::string> ParseUnitCode(const std::string& text) {
    std::string code;
    for (char c : text) {
        if (c == ' ') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (code.size() != 24) return std::nullopt;
    return code;
}

// Matching is case-sensitive, so unitCode should be uppercase as ParseUnitCode returns it. The
// header is kept even when no line matches, and an empty csv gives "".
std::string ServiceRecordLinesOf(const std::string& csv, const std::string& unitCode) {
    const std::vector<std::string> records = CsvRecords(csv);
    if (records.empty()) return {};
    std::string out = records.front();  // the header
    const std::string listed = ListText(unitCode);
    for (size_t i = 1; i < records.size(); ++i)
        if (records[i].find(listed) != std::string::npos || records[i].find(unitCode) != std::string::npos)
            out += records[i];
    return out;
}

// Uses UTC like the session log, so the name does not depend on the machine's time zone.
std::string BundleFolderName(std::chrono::system_clock::time_point now) {
    const time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char text[64];
    std::strftime(text, sizeof text, "orveltool-suporte-%Y%m%dT%H%M%SZ", &tm);
    return text;
}

// Every text file is redacted; the backup goes in as raw bytes.
std::vector<BundleFile> CollectBundleFiles(const BundleRequest& r) {
    const auto redact = [&r](const std::string& text) { return Redact(text, r.redaction); };
    std::vector<BundleFile> files;
    files.push_back({"diagnostico.txt", redact(RunDoctor(r.doctor).Text())});
    if (r.windowLog) files.push_back({"registro-da-janela.txt", redact(*r.windowLog)});
    files.push_back({"versoes.txt", redact(VersionsText(r))});
    files.push_back({"portas.txt", redact(PortsText(r.doctor))});

    std::string unit;
    if (r.unit) {
        const UnitFacts& u = *r.unit;
        char base[16];
        // "0x" plus 8 uppercase hex digits and the terminator need 11 of the buffer's 16 bytes.
        std::snprintf(base, sizeof base, "0x%08X", u.configBase);
        unit += "Unidade conectada na porta " + u.port + (u.pseudoTerminal ? " (pseudo-terminal: unidade simulada)" : "") +
                "\n";
        unit += "Identificador: " + ListText(u.unitCode) + "\n";
        unit += "Hardware: " + std::to_string(u.hardwareType) + "\n";
        unit += "Firmware: " + FirmwareText(u.firmwareMajor, u.firmwareMinor) + "\n";
        unit += std::string("Início da configuração: ") + base + "\n";
    } else {
        unit += "Nenhuma unidade conectada.\n";
        if (!r.unitCode.empty()) unit += "Unidade pedida: " + ListText(r.unitCode) + "\n";
    }
    std::optional<BundleFile> backup, record;
    if (!r.unitCode.empty() && !r.doctor.historyRoot.empty()) {
        const std::vector<BackupEntry> backups = ListBackups(r.doctor.historyRoot, r.unitCode);
        // Only the first entry ListBackups returns is read; a listed backup that cannot be read
        // counts as none.
        const auto bytes = backups.empty() ? std::nullopt : ReadBackup(backups.front().path);
        if (bytes) {
            backup = BundleFile{"ultima-copia.orvcfg", std::string(bytes->begin(), bytes->end())};
            unit += "Última cópia da configuração: " + backups.front().timeUtc + " (ultima-copia.orvcfg)\n";
        } else {
            unit += "Última cópia da configuração: nenhuma\n";
        }
        // The service record file is looked up by its file name in the history folder.
        const fs::path csv = fs::path(r.doctor.historyRoot) / fs::path(ServiceRecordPath()).filename();
        const std::string lines = ServiceRecordLinesOf(ReadSmallFile(csv).value_or(std::string()), r.unitCode);
        // The count includes the header, so count > 1 means at least one line names the unit; an
        // empty file gives 0.
        const size_t count = CsvRecords(lines).size();
        if (count > 1) {
            record = BundleFile{"registro-de-servico.csv", redact(lines)};
            unit += "Linhas no registro de serviço: " + std::to_string(count - 1) + " (registro-de-servico.csv)\n";
        } else {
            unit += "Linhas no registro de serviço: nenhuma\n";
        }
    }
    files.push_back({"unidade.txt", redact(unit)});
    if (backup) files.push_back(std::move(*backup));
    if (record) files.push_back(std::move(*record));
    return files;
}

// Returns the archive bytes, or a text naming the failed step and libarchive's reason. The steps
// must run in this order: filter and format, then open, then the folder entry and the file
// entries, then close.
std::variant<std::vector<uint8_t>, std::string> PackTarGz(const std::string& folder,
                                                          const std::vector<BundleFile>& files,
                                                          std::chrono::system_clock::time_point mtime) {
    std::vector<uint8_t> out;
    const auto freeArchive = [](struct archive* a) { archive_write_free(a); };
    std::unique_ptr<struct archive, decltype(freeArchive)> a(archive_write_new(), freeArchive);
    // The lambda is defined before the null check but is only called once a is known to be
    // non-null.
    const auto fail = [&a](const char* step) -> std::string {
        const char* why = archive_error_string(a.get());
        return std::string(step) + ": " + (why ? why : "erro da libarchive");
    };
    if (!a) return std::string("libarchive: sem memória");
    if (archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK) return fail("gzip");
    if (archive_write_set_format_pax_restricted(a.get()) != ARCHIVE_OK) return fail("tar");
    // No padding to a whole 10 KiB block: the file ends with the archive.
    archive_write_set_bytes_in_last_block(a.get(), 1);
    // No open or close callbacks are given; every output block goes through AppendToVector into
    // out.
    if (archive_write_open(a.get(), &out, nullptr, AppendToVector, nullptr) != ARCHIVE_OK) return fail("abrir");
    const time_t when = std::chrono::system_clock::to_time_t(mtime);
    const auto freeEntry = [](archive_entry* e) { archive_entry_free(e); };
    // Each entry gets the same mtime and owner 0:0, so the bundle does not depend on the files'
    // owners on disk.
    const auto write = [&](const std::string& path, mode_t type, mode_t perm, const std::string* bytes) -> bool {
        std::unique_ptr<archive_entry, decltype(freeEntry)> e(archive_entry_new(), freeEntry);
        archive_entry_set_pathname(e.get(), path.c_str());
        archive_entry_set_filetype(e.get(), type);
        archive_entry_set_perm(e.get(), perm);
        archive_entry_set_uid(e.get(), 0);
        archive_entry_set_gid(e.get(), 0);
        archive_entry_set_mtime(e.get(), when, 0);
        archive_entry_set_size(e.get(), bytes ? static_cast<la_int64_t>(bytes->size()) : 0);
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) return false;
        // An empty file writes only its header; its size of 0 was already declared.
        if (bytes && !bytes->empty() &&
            archive_write_data(a.get(), bytes->data(), bytes->size()) != static_cast<la_ssize_t>(bytes->size()))
            return false;
        return true;
    };
    // The folder entry goes first, so extracting the bundle creates the folder before the files
    // inside it.
    if (!write(folder + "/", AE_IFDIR, 0755, nullptr)) return fail(folder.c_str());
    for (const BundleFile& f : files)
        if (!write(folder + "/" + f.name, AE_IFREG, 0644, &f.bytes)) return fail(f.name.c_str());
    // Close flushes the last tar block and the gzip trailer into out, so out is complete only once
    // close has succeeded.
    if (archive_write_close(a.get()) != ARCHIVE_OK) return fail("fechar");
    return out;
}

}  // namespace orvel
