#include "record/record_source.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "history/unit_history.h"
#include "record/sqlite_util.h"

namespace orvel::record {

namespace {

// Compares from the back, byte by byte, lowering each byte as unsigned char, so "DATA.CSV" matches
// ".csv". A text shorter than the suffix is refused before std::equal could run past its start.
bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// rfind from position 0 can only match at 0, so this is a prefix test that does not scan the rest
// of the text.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    // When no absolute form can be made, the text as given becomes the key.
    if (error) return path;
    // The same file under two spellings must share its spool.
    const auto canonical = std::filesystem::weakly_canonical(absolute, error);
    // weakly_canonical resolves the part that exists and keeps the rest, so a record not created
    // yet still gets a key. If it fails, the merely absolute form is used.
    return (error ? absolute : canonical).string();
}

// Releases the option array libpq allocates on every return path of UrlLabel.
struct ConninfoFree {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

// "postgresql://user@host:port/database", or with the socket folder as ?host=, from the
// URL's own parts: libpq parses it, so what we show is what it will use.
std::optional<std::string> UrlLabel(const std::string& url, std::string& why) {
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, ConninfoFree> options(PQconninfoParse(url.c_str(), &error));
    if (!options) {
        // The error pointer may be left null, hence the fallback text; libpq's message is copied
        // before PQfreemem releases it.
        why = error ? error : "endereço inválido";
        PQfreemem(error);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        // libpq's message names the part it could not read, never the password's value.
        why = "--record: endereço PostgreSQL inválido: " + Scrub(why, UrlSecrets(url));
        return std::nullopt;
    }
    std::string host, port, database, user;
    // The option array ends at an entry with a null keyword, and options given no value are
    // skipped. hostaddr is used only when no host was named.
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
        if (!o->val) continue;
        const std::string keyword = o->keyword;
        if (keyword == "host") host = o->val;
        else if (keyword == "hostaddr" && host.empty()) host = o->val;
        else if (keyword == "port") port = o->val;
        else if (keyword == "dbname") database = o->val;
        else if (keyword == "user") user = o->val;
    }
    std::string label = "postgresql://";
    if (!user.empty()) label += user + "@";
    const bool socketFolder = !host.empty() && host.front() == '/';
    if (!socketFolder) label += host;
    if (!port.empty()) label += ":" + port;
    label += "/" + database;
    if (socketFolder) label += "?host=" + host;
    return label;
}

std::string PercentDecoded(const std::string& text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        // Decodes only when two hex digits follow, so "p%40ss" becomes "p@ss", while "%4" at the
        // end or "%zz" stays as written.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Each byte is XORed into the 64-bit hash, then the hash is multiplied by a fixed constant, so the
// same key always yields the same spool name.
uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 1469598103934665603ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

std::vector<std::string> UrlSecrets(const std::string& url) {
    std::vector<std::string> secrets;
    const size_t scheme = url.find("://");
    // Text with no "://" has no URL parts to search, so the list stays empty.
    if (scheme == std::string::npos) return secrets;
    const auto add = [&](const std::string& secret) {
        if (secret.empty()) return;
        secrets.push_back(secret);
        // Both spellings are kept so that Scrub hides whichever one a message quotes.
        if (const std::string decoded = PercentDecoded(secret); decoded != secret) secrets.push_back(decoded);
    };
    // The authority runs to the first '/' or '?' after the scheme. The last '@' in it ends the
    // user info, so in "op:s3@x@host/db" the secret is "s3@x", counted from the first ':'.
    const size_t authorityEnd = url.find_first_of("/?", scheme + 3);
    const std::string authority = url.substr(scheme + 3, authorityEnd == std::string::npos ? std::string::npos
                                                                                            : authorityEnd - scheme - 3);
    if (const size_t at = authority.rfind('@'); at != std::string::npos) {
        const std::string userinfo = authority.substr(0, at);
        if (const size_t colon = userinfo.find(':'); colon != std::string::npos) add(userinfo.substr(colon + 1));
    }
    // Query pairs are split on '&'. Only a pair that begins exactly with "password=" counts, and
    // its 9 characters are cut off.
    if (const size_t query = url.find('?'); query != std::string::npos) {
        size_t at = query + 1;
        while (at < url.size()) {
            const size_t end = std::min(url.find('&', at), url.size());
            const std::string pair = url.substr(at, end - at);
            if (pair.rfind("password=", 0) == 0) add(pair.substr(9));
            at = end + 1;
        }
    }
    // Longest first, so that a password holding another is replaced whole.
    std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return secrets;
}

std::string Scrub(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        // After each replacement the search resumes just past the inserted "***", so the stars
        // themselves are not searched again.
        for (size_t at = 0; (at = text.find(secret, at)) != std::string::npos; at += 3) text.replace(at, secret.size(), "***");
    }
    return text;
}

// location keeps the text as typed, password included. For a URL both label and key are the
// password-free label, so the same user, server and database share one spool whatever password is
// given.
std::variant<RecordSource, std::string> ParseRecordSource(const std::string& text) {
    RecordSource source;
    source.location = text;
    if (StartsWith(text, "postgresql://") || StartsWith(text, "postgres://")) {
        std::string why;
        const auto label = UrlLabel(text, why);
        if (!label) return why;
        source.kind = StoreKind::Postgres;
        source.label = *label;
        source.key = source.label;
        return source;
    }
    // The suffix decides the kind; anything else is refused with a reason that lists the accepted
    // forms.
    if (EndsWithNoCase(text, ".csv")) source.kind = StoreKind::Csv;
    else if (EndsWithNoCase(text, ".sqlite") || EndsWithNoCase(text, ".db")) source.kind = StoreKind::Sqlite;
    else
        return "--record: " + text +
               " não é um registro: dê um arquivo .csv, .sqlite ou .db, ou um endereço postgresql://";
    source.label = text;
    source.key = AbsolutePath(text);
    return source;
}

std::string DefaultRecordPath() {
    const std::string root = HistoryRoot();
    // When the data folder is unknown, the result is empty rather than a relative path.
    return root.empty() ? std::string() : root + "/orvel-station.sqlite";
}

std::string SpoolFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only absolute values are used: a relative XDG_STATE_HOME is ignored and HOME is tried next.
    if (state && state[0] == '/') return std::string(state) + "/orveltool";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/orveltool";
    return {};
}

std::string SpoolPath(const std::string& folder, const RecordSource& source) {
    // "record-spool-" plus 16 digits plus ".sqlite" is 36 characters, well within the buffer.
    // %016llx zero-pads, so every name has exactly 16 hex digits.
    char name[64];
    std::snprintf(name, sizeof name, "record-spool-%016llx.sqlite",
                  static_cast<unsigned long long>(Fnv1a(source.key)));
    return folder + "/" + name;
}

namespace {
// The operator reads Portuguese; the commonest reasons in its words, the rest as the system says.
std::string Why(int err) {
    switch (err) {
        case ENOENT: return "a pasta não existe";
        case EACCES: case EPERM: return "sem permissão de escrita";
        case EROFS: return "o disco é só de leitura";
        case ENOSPC: return "o disco está cheio";
        default: return std::strerror(err);
    }
}
}  // namespace

std::optional<std::string> FileRecordProblem(const RecordSource& source) {
    if (source.kind == StoreKind::Postgres) return std::nullopt;
    const std::string& path = source.location;
    const auto cannot = [&](const std::string& why) { return "o registro " + path + " não pode ser gravado: " + why; };
    if (source.kind == StoreKind::Sqlite) {
        // Looked at, never opened (see SqliteFileProblem); SQLite itself says what else is wrong.
        if (auto why = SqliteFileProblem(path)) return cannot(*why);
        const size_t slash = path.rfind('/');
        // The folder is the text before the last slash: "." when there is none, and "/" for a path
        // like "/r.sqlite".
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        // The folder needs write and search rights only when the file does not exist yet; errno
        // then comes from the folder check.
        if (::access(path.c_str(), F_OK) != 0 && ::access(folder.c_str(), W_OK | X_OK) != 0)
            return cannot(Why(errno));
        return std::nullopt;
    }
    // Non-blocking, so that a FIFO cannot hold the station before its first unit.
    const int existing = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (existing >= 0) {
        struct stat info {};
        // If fstat fails, info stays zeroed, so S_ISDIR is false and the reason is "não é um
        // arquivo comum".
        const bool regular = ::fstat(existing, &info) == 0 && S_ISREG(info.st_mode);
        ::close(existing);
        if (!regular) return cannot(S_ISDIR(info.st_mode) ? "é uma pasta" : "não é um arquivo comum");
        if (::access(path.c_str(), W_OK) != 0) return cannot(Why(errno));
        return std::nullopt;
    }
    // An open that failed for any reason other than a missing file (for example EACCES) is
    // reported as it stands.
    if (errno != ENOENT) return cannot(Why(errno));
    // A trial file, removed at once: the record appears with its first line.
    const int trial = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (trial < 0) return cannot(Why(errno));
    ::close(trial);
    ::unlink(path.c_str());
    return std::nullopt;
}

}  // namespace orvel::record
