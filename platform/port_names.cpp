/*
 * Helpers for the port list: ordering names without regard to case, and finding tty* links whose
 * final target is a pseudo-terminal slave. PtyLinkNames filters a folder's entries through
 * IsPtyLink. IsPtyLink follows the link with canonical() and checks the result with IsPtySlave.
 */
#include "platform/port_names.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>

namespace orvel {

namespace {

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    const bool less = std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
    const bool greater = std::lexicographical_compare(
        b.begin(), b.end(), a.begin(), a.end(),
        [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
    // Names that differ only in case, such as ttyUSB0 and ttyusb0, are neither less nor greater
    // here. Plain comparison then orders them, so the sort still gets a strict order.
    if (less || greater) return less;
    return a < b;
}

bool IsPtySlave(const std::filesystem::path& p) {
    const std::string s = p.string();
    constexpr std::string_view kPts = "/dev/pts/";
    // At least one character must follow the prefix, so /dev/pts/ itself is refused; /dev/pts/ptmx
    // fails the digit test below.
    if (s.size() <= kPts.size() || s.compare(0, kPts.size(), kPts) != 0) return false;
    return std::all_of(s.begin() + kPts.size(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::vector<std::string> SortPortNames(std::vector<std::string> names) {
    std::sort(names.begin(), names.end(), LessIgnoringCase);
    // unique drops only adjacent exact duplicates. The tie-break above puts equal names next to
    // each other, so every duplicate is caught.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool IsPtyLink(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec) || ec) return false;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);  // fails for a dangling link
    return !ec && IsPtySlave(target);
}

std::optional<std::vector<std::string>> PortListOrNone(std::vector<std::string> names) {
    if (names.empty()) return std::nullopt;
    return SortPortNames(std::move(names));
}

std::vector<std::string> PtyLinkNames(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    // An error opening or advancing the folder ends the loop, keeping the names found so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("tty", 0) != 0 || !IsPtyLink(it->path())) continue;
        names.push_back(name);
    }
    return names;
}

}  // namespace orvel
