#pragma once
// What `--record` names: a CSV file, an SQLite database or a PostgreSQL database, and where
// the lines wait on this machine while it does not answer. Plain C++.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvel::record {

enum class StoreKind { Csv, Sqlite, Postgres };

struct RecordSource {
    StoreKind kind = StoreKind::Sqlite;
    std::string location;  // the path, or the URL as given (with its password, if any)
    // What the operator sees: the path, or the URL's user, server and database, never its
    // password.
    std::string label;
    // What names the spool: the absolute path, or the label of a URL.
    std::string key;
};

// The store `text` names: FILE.csv, FILE.sqlite or FILE.db (any case), or a PostgreSQL URL
// (postgresql://... or postgres://...). The reason in one line when it names none of them or
// the URL does not parse; the reason never repeats a password.
std::variant<RecordSource, std::string> ParseRecordSource(const std::string& text);

// The password texts a PostgreSQL URL holds (after "user:" and in "password="), as written
// and as decoded; empty for anything else.
std::vector<std::string> UrlSecrets(const std::string& url);
// `text` with each of `secrets` replaced by "***": for messages about a URL, whoever wrote them.
std::string Scrub(std::string text, const std::vector<std::string>& secrets);

// The station's default record: orvel-station.sqlite in the user's data folder (see
// HistoryRoot); empty when that folder cannot be known.
std::string DefaultRecordPath();

// Where lines wait while the record does not answer: $XDG_STATE_HOME/orveltool when that is
// an absolute path, otherwise $HOME/.local/state/orveltool; empty when neither is known.
std::string SpoolFolder();
// The spool file of one record in `folder`: record-spool-<16 hex digits of its key>.sqlite.
std::string SpoolPath(const std::string& folder, const RecordSource& source);

// Why a file record (CSV or SQLite) cannot be written, one line; nullopt when it can. Only
// a regular file (or a name where one can be made) passes; nothing is opened in a way that
// could block (a FIFO), and nothing is left behind. Always nullopt for PostgreSQL.
std::optional<std::string> FileRecordProblem(const RecordSource& source);

}  // namespace orvel::record
