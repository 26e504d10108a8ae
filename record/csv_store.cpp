// The record as a CSV file: the service record's own lines (AppendServiceRecord: appended
// under a lock, flushed, never rewritten), read back by their header's names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "record/store.h"
#include "record/stores.h"

namespace orvel::record {

namespace {

constexpr size_t kTailBytes = 8192;

// Closes a descriptor when the scope ends.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Splits CSV text into records of fields (RFC 4180: quoted fields may hold commas, quotes
// doubled, and line ends); calls `record` for each whole record.
class CsvReader {
public:
    template <typename OnRecord>
    void Feed(const char* data, size_t size, OnRecord&& record) {
        for (size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (quoted_) {
                if (c == '"') {
                    quoted_ = false;
                    quoteSeen_ = true;
                } else {
                    field_ += c;
                }
                continue;
            }
            if (c == '"') {
                // A doubled quote inside a quoted field, or the opening one.
                if (quoteSeen_) field_ += '"';
                quoted_ = true;
                quoteSeen_ = false;
                continue;
            }
            quoteSeen_ = false;
            if (c == ',') {
                fields_.push_back(std::move(field_));
                field_.clear();
            } else if (c == '\n') {
                if (!field_.empty() && field_.back() == '\r') field_.pop_back();
                fields_.push_back(std::move(field_));
                field_.clear();
                record(fields_);
                fields_.clear();
            } else {
                field_ += c;
            }
        }
    }

private:
    std::vector<std::string> fields_;
    std::string field_;
    bool quoted_ = false;
    bool quoteSeen_ = false;  // the last character closed a quoted part
};

// The field as it was before ServiceRecordLine kept a spreadsheet from taking it for a
// formula (a leading ' before =, +, -, @, a tab or a CR).
std::string WithoutFormulaGuard(const std::string& field) {
    if (field.size() >= 2 && field[0] == '\'' && std::strchr("=+-@\t\r", field[1]) != nullptr) return field.substr(1);
    return field;
}

class CsvStore : public Store {
public:
    explicit CsvStore(std::string path) : path_(std::move(path)) {
        source_.kind = StoreKind::Csv;
        source_.location = path_;
    }

    std::optional<StoreError> Open(OpenMode mode) override {
        if (mode == OpenMode::Write) {
            if (auto problem = FileRecordProblem(source_)) return StoreError{*problem, StoreError::Fault::Settings};
            return std::nullopt;
        }
        const int fd = OpenForReading();
        if (fd < 0) return ReadError();
        ::close(fd);
        return std::nullopt;
    }

    std::optional<StoreError> Write(const JobRecord& job) override {
        const std::string line = ServiceRecordLine(job.line);
        // Sent again after a crash between its append and its leaving the spool: the file
        // already ends with it.
        if (EndsWithLine(line)) return std::nullopt;
        if (auto why = AppendServiceRecord(path_, job.line)) return StoreError{"registro " + *why, StoreError::Fault::Away};
        return std::nullopt;
    }

    std::optional<StoreError> Read(const ReadFilter& filter, const std::function<void(JobRecord&&)>& row) override {
        const int fd = OpenForReading();
        if (fd < 0) return ReadError();
        FdCloser closer{fd};
        std::vector<int> columnOf;  // the field index of each of kColumns, -1 when absent
        std::vector<JobRecord> jobs;
        bool header = true;
        CsvReader reader;
        const auto onRecord = [&](const std::vector<std::string>& fields) {
            if (header) {
                header = false;
                for (const char* name : kColumns) {
                    const auto at = std::find(fields.begin(), fields.end(), name);
                    columnOf.push_back(at == fields.end() ? -1 : static_cast<int>(at - fields.begin()));
                }
                return;
            }
            if (fields.size() == 1 && fields[0].empty()) return;  // a blank line
            std::array<std::optional<std::string>, kColumnCount> values;
            for (size_t i = 0; i < kColumnCount; ++i)
                if (columnOf[i] >= 0 && static_cast<size_t>(columnOf[i]) < fields.size())
                    values[i] = WithoutFormulaGuard(fields[columnOf[i]]);
            JobRecord job = FromColumnValues(values);
            if (!filter.sinceUtc.empty() && job.line.time_utc < filter.sinceUtc) return;
            if (!filter.untilUtc.empty() && job.line.time_utc >= filter.untilUtc) return;
            if (!filter.unitCode.empty() && UnitCode(job.line.unit_id) != filter.unitCode) return;
            jobs.push_back(std::move(job));
        };
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return StoreError{"registro " + path_ + ": " + std::strerror(errno), StoreError::Fault::Away};
            if (n == 0) break;
            reader.Feed(buffer, static_cast<size_t>(n), onRecord);
        }
        // A last line without its end (a crash, a hand edit) still counts.
        reader.Feed("\n", 1, onRecord);
        // Appended as the jobs ended, so nearly always in order already.
        std::stable_sort(jobs.begin(), jobs.end(),
                         [](const JobRecord& a, const JobRecord& b) { return a.line.time_utc < b.line.time_utc; });
        for (JobRecord& job : jobs) row(std::move(job));
        return std::nullopt;
    }

private:
    // Only a regular file, opened without blocking.
    int OpenForReading() {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            readErrno_ = errno;
            return -1;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            readErrno_ = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
            return -1;
        }
        return fd;
    }
    StoreError ReadError() const {
        const std::string why = readErrno_ == EINVAL ? "não é um arquivo comum" : std::strerror(readErrno_);
        return {"registro " + path_ + ": " + why, StoreError::Fault::Settings};
    }

    bool EndsWithLine(const std::string& line) {
        const int fd = OpenForReading();
        if (fd < 0) return false;
        FdCloser closer{fd};
        struct stat info {};
        if (::fstat(fd, &info) != 0 || static_cast<size_t>(info.st_size) < line.size()) return false;
        const size_t want = std::min(static_cast<size_t>(info.st_size), std::max(kTailBytes, line.size() + 2));
        std::string tail(want, '\0');
        const ssize_t n = ::pread(fd, tail.data(), want, info.st_size - static_cast<off_t>(want));
        if (n != static_cast<ssize_t>(want)) return false;
        if (tail.compare(tail.size() - line.size(), line.size(), line) != 0) return false;
        // The whole last line, not the end of a longer one.
        return tail.size() == line.size() || tail[tail.size() - line.size() - 1] == '\n';
    }

    std::string path_;
    RecordSource source_;
    int readErrno_ = 0;
};

}  // namespace

std::unique_ptr<Store> MakeCsvStore(const std::string& path) { return std::make_unique<CsvStore>(path); }

}  // namespace orvel::record
