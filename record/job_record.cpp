/*
 * Converts a job between its struct form and the twenty text-or-NULL columns that stores keep, and
 * builds new jobs with a random id from a service line and the run's facts. ColumnValues and
 * FromColumnValues both index columns in the order of kColumns, so adding a column means changing
 * the array, both functions and the index constants together. CleanText turns any bytes into valid
 * UTF-8 without NUL, and Cleaned applies it to every text field of a job.
 */
#include "record/job_record.h"

#include <sys/random.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvel::record {

const std::array<const char*, kColumnCount> kColumns = {
    "job_id",  "time_utc",     "port",          "unit_id",  "hardware",     "firmware_before", "firmware_after",
    "configuration", "config_xor8", "config_sum32", "result", "reason",    "station",         "slot",
    "started_utc",   "duration_s",  "profile",      "profile_xor8", "profile_sum32", "operator"};

namespace {

// Empty becomes NULL, so a job that lacks the later columns stores NULL rather than ''.
std::optional<std::string> NullIfEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// getrandom may return fewer bytes than asked, hence the loop; a signal interruption is retried,
// and any other failure returns false so NewJobId falls back.
bool RandomBytes(unsigned char* bytes, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::getrandom(bytes + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

// The length of the valid UTF-8 sequence at the start of `text`, 0 when there is none
// (overlong forms, surrogates and code points past U+10FFFF are not valid).
size_t ValidSequence(std::string_view text) {
    // Only the second byte gets narrowed bounds: after E0 it must be A0..BF, after ED at most 9F,
    // after F0 at least 90, after F4 at most 8F; C0, C1 and F5..FF never lead a sequence.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead == 0) return 0;
    if (lead < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Checked before any continuation byte is read, so a sequence cut off at the end is invalid
    // instead of read past the text.
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

}  // namespace

std::array<std::optional<std::string>, kColumnCount> ColumnValues(const JobRecord& job) {
    const ServiceRecord& r = job.line;
    std::optional<std::string> duration;
    // A known duration of 12.3456 s becomes "12.346"; an unknown one stays nullopt.
    if (job.duration) {
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", *job.duration);
        duration = text;
    }
    return {job.jobId,         r.time_utc,          r.port,
            r.unit_id,         r.hardware,          r.firmware_before,
            r.firmware_after,  r.configuration,     r.config_xor8,
            r.config_sum32,    r.result,            r.reason,
            NullIfEmpty(job.station), NullIfEmpty(job.slot), NullIfEmpty(job.startedUtc),
            duration,          NullIfEmpty(job.profile), NullIfEmpty(job.profileXor8),
            NullIfEmpty(job.profileSum32), NullIfEmpty(job.operatorName)};
}

JobRecord FromColumnValues(const std::array<std::optional<std::string>, kColumnCount>& values) {
    // A NULL column reads as an empty string, matching the empty fields ColumnValues turned into
    // NULL.
    const auto text = [&](size_t i) { return values[i].value_or(std::string()); };
    JobRecord job;
    job.jobId = text(0);
    job.line = {text(1), text(2), text(3), text(4), text(5), text(6), text(7), text(8), text(9), text(10), text(11)};
    job.station = text(12);
    job.slot = text(13);
    job.startedUtc = text(14);
    // The duration is kept only when strtod consumes the whole text: "12.5" gives 12.5, while
    // "12.5s" leaves it nullopt.
    if (values[kDurationColumn] && !values[kDurationColumn]->empty()) {
        char* end = nullptr;
        const double seconds = std::strtod(values[kDurationColumn]->c_str(), &end);
        if (end && *end == '\0') job.duration = seconds;
    }
    job.profile = text(16);
    job.profileXor8 = text(17);
    job.profileSum32 = text(18);
    job.operatorName = text(19);
    return job;
}

JobRecord MakeJob(const ServiceRecord& line, const RunFacts& run, const std::string& slot,
                  std::chrono::system_clock::time_point started, std::chrono::duration<double> duration) {
    JobRecord job;
    job.line = line;
    job.jobId = NewJobId();
    job.station = run.station;
    job.slot = slot;
    job.startedUtc = IsoUtc(started);
    job.duration = duration.count();
    job.profile = run.profile;
    job.profileXor8 = run.profileXor8;
    job.profileSum32 = run.profileSum32;
    job.operatorName = run.operatorName;
    return job;
}

std::string NewJobId() {
    unsigned char b[16];
    if (!RandomBytes(b, sizeof b)) {
        // No kernel entropy call: time and address are unique enough for one bench's jobs.
        const auto now = std::chrono::system_clock::now().time_since_epoch().count();
        std::memcpy(b, &now, sizeof now);
        const auto self = reinterpret_cast<uintptr_t>(&b) ^ static_cast<uintptr_t>(::getpid());
        std::memcpy(b + 8, &self, sizeof self);
    }
    // Forces the version nibble to 4 and the top two bits of byte 8 to 10, whatever the random
    // bytes were.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[40];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::string CleanText(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    while (!text.empty()) {
        const size_t length = ValidSequence(text);
        if (length == 0) {
            // Each invalid byte gives one U+FFFD and the scan moves on by one byte: E2 82 followed
            // by 'A' yields two replacement characters and then 'A'.
            clean += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            clean.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return clean;
}

JobRecord Cleaned(JobRecord job) {
    ServiceRecord& r = job.line;
    for (std::string* field : {&r.time_utc, &r.port, &r.unit_id, &r.hardware, &r.firmware_before, &r.firmware_after,
                               &r.configuration, &r.config_xor8, &r.config_sum32, &r.result, &r.reason, &job.jobId,
                               &job.station, &job.slot, &job.startedUtc, &job.profile, &job.profileXor8,
                               &job.profileSum32, &job.operatorName})
        *field = CleanText(*field);
    return job;
}

std::optional<std::string> UnitCode(std::string_view id) {
    std::string code;
    for (const char c : id) {
        if (c == ' ' || c == '\t') continue;
        // Blanks are skipped, but any other non-hex character rejects the whole id.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Exactly 24 digits: three groups of eight pass, 23 or 25 digits do not.
    if (code.size() != 24) return std::nullopt;
    return code;
}

std::string SpacedUnitId(const std::string& code) {
    // Any other length comes back unchanged.
    if (code.size() != 24) return code;
    return code.substr(0, 8) + " " + code.substr(8, 8) + " " + code.substr(16, 8);
}

}  // namespace orvel::record
