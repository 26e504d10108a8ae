/*
 * Reads the bench's slot map and derives names from the stable-name folder. ParseSlotMap walks the
 * text line by line, checks each LABEL=NAME and keeps the line where each label and name was first
 * given, so a repeat can cite it. ReadSlotMap adds the file read and the "--slots PATH: " prefix.
 * LabelsOfStableNames builds on LabelOfStableName, and StableNamesByDevice resolves StableNames'
 * entries to the devices they point at now.
 */
#include "production_station/slot_map.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <system_error>

#include "platform/file_io.h"

namespace orvel::station {

namespace {

// Compared with CodePoints, so a label of accented letters may take more bytes than this.
constexpr size_t kLongestLabel = 16;
// Read bound and size limit at once: 65536 bytes, the 64 KiB the refusal names.
constexpr size_t kLargestMap = 64 * 1024;

// Carriage return is dropped so maps saved with CRLF line ends parse; other control bytes stay,
// and HasControl refuses them.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Code points, so a label's length is what the operator counts ("Ç1" is two).
size_t CodePoints(std::string_view text) {
    // Skips UTF-8 continuation bytes (10xxxxxx): "Ç1" is C3 87 31, and 87 is skipped, giving 2.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::filesystem::path ByPathFolder() {
    const char* folder = std::getenv("ORVEL_SERIAL_BY_PATH");
    return (folder && *folder) ? std::filesystem::path(folder) : std::filesystem::path(kDefaultByPathFolder);
}

std::variant<std::vector<SlotBinding>, std::string> ParseSlotMap(std::string_view text) {
    std::vector<SlotBinding> bindings;
    std::map<std::string, size_t> labelLine, nameLine;
    size_t number = 0;
    // `<=` reads a last line without '\n'; a final '\n' yields one more empty line, skipped below.
    // `number` counts blank and comment lines too, so messages cite the file's own lines. For
    // "a=x\nb=y" the lines are [0,3) and [4,7), then start 8 ends the loop.
    for (size_t start = 0; start <= text.size(); ++number) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = Trim(text.substr(start, end - start));
        start = end + 1;
        const std::string where = "linha " + std::to_string(number + 1) + ": ";
        if (line.empty() || line.front() == '#') continue;
        // The first '=' splits the line: any later '=' belongs to the name.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) return where + "falta RÓTULO=NOME";
        const std::string label(Trim(line.substr(0, eq)));
        const std::string name(Trim(line.substr(eq + 1)));
        if (label.empty()) return where + "rótulo vazio";
        if (name.empty()) return where + "nome de porta vazio para " + label;
        if (HasControl(label) || label.find_first_of(" \t=") != std::string::npos)
            return where + "rótulo com espaço ou caractere de controle";
        if (CodePoints(label) > kLongestLabel)
            return where + "rótulo com mais de " + std::to_string(kLongestLabel) + " caracteres: " + label;
        if (HasControl(name)) return where + "nome de porta com caractere de controle";
        // Labels and names are compared as written; a repeat cites the line of the first one.
        if (const auto seen = labelLine.find(label); seen != labelLine.end())
            return where + "rótulo " + label + " já dado na linha " + std::to_string(seen->second);
        if (const auto seen = nameLine.find(name); seen != nameLine.end())
            return where + "porta " + name + " já dada na linha " + std::to_string(seen->second);
        labelLine[label] = number + 1;
        nameLine[name] = number + 1;
        bindings.push_back({label, name});
    }
    if (bindings.empty()) return std::string("nenhuma vaga (uma linha RÓTULO=NOME por vaga)");
    return bindings;
}

std::variant<std::vector<SlotBinding>, std::string> ReadSlotMap(const std::string& path) {
    // A read error loses its final period so it reads as the tail of the line built below; a
    // head.size over the bound refuses the file without parsing.
    const FileHead head = ReadFileHead(path, kLargestMap);
    std::string why;
    if (head.error) {
        why = *head.error;
        if (!why.empty() && why.back() == '.') why.pop_back();
    } else if (head.size > kLargestMap) {
        why = "grande demais para um mapa de vagas (mais de 64 KiB)";
    } else {
        auto parsed = ParseSlotMap(std::string_view(reinterpret_cast<const char*>(head.bytes.data()), head.bytes.size()));
        if (auto* bindings = std::get_if<std::vector<SlotBinding>>(&parsed)) return std::move(*bindings);
        why = std::get<std::string>(parsed);
    }
    return "--slots " + path + ": " + why;
}

// A marker starting beyond the end of one already found replaces it, so the last USB marker in the
// name is used. After "-usbv2-", "0:3:1.1" becomes "3:1.1" past the bus, kept whole since its
// interface is not 1.0.
std::string LabelOfStableName(const std::string& name) {
    // udev names a USB port "...-usb-BUS:PORTS:CONFIG.INTERFACE" (newer ones "-usbvN-").
    size_t at = std::string::npos;
    for (const char* marker : {"-usb-", "-usbv1-", "-usbv2-", "-usbv3-"})
        if (const size_t found = name.rfind(marker); found != std::string::npos && (at == std::string::npos || found > at))
            at = found + std::char_traits<char>::length(marker);
    if (at == std::string::npos) return name;
    std::string usb = name.substr(at);
    // Past the bus number: "0:1.2:1.0" -> "1.2:1.0".
    if (const size_t colon = usb.find(':'); colon != std::string::npos) usb = usb.substr(colon + 1);
    if (usb.empty()) return name;
    // `> 4` leaves a bare ":1.0" as it is rather than emptying it.
    if (usb.size() > 4 && usb.ends_with(":1.0")) usb.resize(usb.size() - 4);
    return usb;
}

std::vector<std::string> LabelsOfStableNames(const std::vector<std::string>& names) {
    std::vector<std::string> labels;
    std::map<std::string, int> uses;
    // Stores and counts each short label; the loop below gives any label counted more than once
    // back its whole name.
    for (const std::string& name : names) ++uses[labels.emplace_back(LabelOfStableName(name))];
    for (size_t i = 0; i < names.size(); ++i)
        if (uses[labels[i]] > 1) labels[i] = names[i];
    return labels;
}

std::vector<std::string> StableNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads never throw: a missing or unreadable folder stops the walk with
    // whatever was gathered.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> StableNamesByDevice(const std::filesystem::path& folder) {
    std::map<std::string, std::string> byDevice;
    for (const std::string& name : StableNames(folder)) {
        const std::filesystem::path stable = folder / name;
        std::error_code ec;
        // canonical follows the link; a link whose device is gone fails and is skipped. With two
        // names for one device, emplace keeps the first in sorted order.
        if (const auto device = std::filesystem::canonical(stable, ec); !ec)
            byDevice.emplace(device.string(), stable.string());
    }
    return byDevice;
}

std::string SlotPortText(const std::string& label, const std::string& device) {
    if (label.empty()) return device;
    if (device.empty()) return label;
    return label + " " + device;
}

std::string DeviceNameOf(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path device = std::filesystem::canonical(path, ec);
    if (ec) return {};
    const std::string text = device.string();
    return text.starts_with("/dev/") ? text.substr(5) : text;
}

}  // namespace orvel::station
