/*
 * Turns the orvel-sim command line into a SimOptions or an error text, and holds the usage text.
 * ParseOptions starts from the member defaults plus the default configuration preset and walks the
 * arguments once. Each option either sets a flag or takes a value, given inline as --opt=value or
 * as the next argument, and a small parser for its kind checks that value before it lands in
 * SimOptions. The first bad argument ends the walk with only error set, and --help ends it with
 * only help set. A repeated option overwrites the earlier one.
 */
#include "sim/options.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace orvel::sim {

namespace {

// Accepts only a whole, non-empty run of digits in the base: from_chars rejects signs, spaces and
// values that overflow T, and the end check rejects trailing text, so "12x" and "" give nothing.
// For base 16 one 0x or 0X prefix is dropped first, so "0x1F" and "1F" both give 31, while in base
// 10 "0x1F" stops at the x and fails.
template <typename T>
std::optional<T> ParseUnsigned(std::string_view text, int base = 10) {
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
    if (text.empty()) return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Decimal, or hexadecimal with a 0x prefix.
std::optional<uint32_t> ParseAddress(std::string_view text) {
    // The prefix is left in place here because ParseUnsigned strips it for base 16, so "0x1000"
    // and "4096" both give 4096.
    if (text.starts_with("0x") || text.starts_with("0X")) return ParseUnsigned<uint32_t>(text, 16);
    return ParseUnsigned<uint32_t>(text);
}

// Keeps a decimal double only within 0 to 1. The negated test also turns away "nan", which
// compares false both ways, so "0.25" and "1e-1" pass while "1.5" and "nan" fail.
std::optional<double> ParseProbability(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!(value >= 0.0 && value <= 1.0)) return std::nullopt;
    return value;
}

// Parses as 32 bits first, so that values from 256 up are caught by the range test instead of
// wrapping in the byte cast.
std::optional<uint8_t> ParseByte(std::string_view text) {
    const auto v = ParseUnsigned<uint32_t>(text);
    if (!v || *v > 255) return std::nullopt;
    return static_cast<uint8_t>(*v);
}

// Needs one dot between two byte values: "2.43" gives 2 and 43, and "2.5" gives minor 5. "2", ".5"
// and "2.43.1" fail because each side must be a whole ParseByte number. Neither field changes
// unless both sides parse.
bool ParseVersion(std::string_view text, SimOptions& o) {
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos) return false;
    const auto major = ParseByte(text.substr(0, dot));
    const auto minor = ParseByte(text.substr(dot + 1));
    if (!major || !minor) return false;
    o.firmwareMajor = *major;
    o.firmwareMinor = *minor;
    return true;
}

// Reads three colon-separated hexadecimal words, such as "4F52564C:53494D00:00000001", into unitId
// in the order written. Each pass checks that a colon follows words 0 and 1 and that none follows
// word 2, so "1:2" and "1:2:3:4" fail. The digit count, taken after any 0x prefix, caps a word at
// 8 digits even where leading zeros would still fit 32 bits. unitId keeps its old value unless all
// three words parse.
bool ParseUnitId(std::string_view text, SimOptions& o) {
    std::array<uint32_t, 3> words{};
    for (size_t i = 0; i < words.size(); ++i) {
        const size_t colon = text.find(':');
        const bool last = i + 1 == words.size();
        if (last != (colon == std::string_view::npos)) return false;
        const std::string_view word = last ? text : text.substr(0, colon);
        const std::string_view digits = word.starts_with("0x") || word.starts_with("0X") ? word.substr(2) : word;
        if (digits.size() > 8) return false;
        const auto v = ParseUnsigned<uint32_t>(word, 16);
        if (!v) return false;
        words[i] = *v;
        if (!last) text.remove_prefix(colon + 1);
    }
    o.unitId = words;
    return true;
}

// Returns an error text, empty when the memory was set.
std::string LoadConfig(std::string_view what, SimOptions& o) {
    // configSource takes the argument even when the load then fails; that is harmless because a
    // failed --config ends parsing. Preset names are matched first, so a file named "default",
    // "rotaval" or "blank" in the working folder can only be reached through a path such as
    // "./default".
    o.configSource = std::string(what);
    if (what == "default") {
        BuildConfigImage(kDefaultPresetFields, o.initialConfig);
        return {};
    }
    if (what == "rotaval") {
        BuildConfigImage(kRotavalPresetFields, o.initialConfig);
        return {};
    }
    if (what == "blank") {
        o.initialConfig.fill(0xFF);
        return {};
    }
    std::ifstream in{std::string(what), std::ios::binary};
    if (!in) return "cannot read the configuration file '" + std::string(what) + "'";
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file must be exactly kConfigImageSize bytes. A short or long file is refused, and
    // initialConfig keeps its earlier contents because the copy happens only after this check.
    if (bytes.size() != kConfigImageSize)
        return "the configuration file '" + std::string(what) + "' holds " + std::to_string(bytes.size()) +
               " bytes; an image is exactly " + std::to_string(kConfigImageSize);
    for (size_t i = 0; i < bytes.size(); ++i) o.initialConfig[i] = static_cast<uint8_t>(bytes[i]);
    return {};
}

constexpr uint32_t kMaxLatencyMs = 60000;
// --notice-after-block takes 1 to this bound, the range of the unit's 16-bit block numbers.
constexpr uint32_t kMaxBlockNumber = 0xFFFF;

}  // namespace

ParseResult ParseOptions(std::span<const std::string_view> args) {
    SimOptions o;
    LoadConfig("default", o);
    ParseResult result;
    // fail returns result with only error set; options stays empty because it is assigned only
    // after the loop ends.
    auto fail = [&](std::string text) {
        result.error = std::move(text);
        return result;
    };

    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> inlineValue;
        // Only a "--" name is split, at its first '='. "--drop=0.5" gives name "--drop" and value
        // "0.5", "--link=a=b" gives the value "a=b", and "-h=1" stays whole and is reported as
        // unknown.
        if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Fetches the option's value, from "--opt=value" or the next argument.
        auto value = [&]() -> std::optional<std::string_view> {
            if (inlineValue) return inlineValue;
            // A value-taking option given as the last argument has no value. Otherwise the next
            // argument is consumed whatever it looks like, so "--link --silent" makes "--silent"
            // the link path.
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        // A flag refuses an inline value, so "--silent=1" and even "--silent=" are errors rather
        // than being read as true.
        auto flag = [&](bool& target) {
            if (inlineValue) return false;
            target = true;
            return true;
        };
        const std::string optName(name);

        // Help ends parsing at once, but an error in an earlier argument has already returned.
        if (name == "--help" || name == "-h") {
            result.help = true;
            return result;
        } else if (name == "--operation-mode" || name == "--silent" || name == "--split" || name == "--merge" ||
                   name == "--trace" || name == "--exit-after-config" || name == "--exit-after-firmware" ||
                   name == "--reenumerate") {
            // Picks the member to set. The last branch catches the one listed name that no earlier
            // test matches, --exit-after-firmware.
            bool& target = name == "--operation-mode"      ? o.operationMode
                           : name == "--silent"            ? o.silent
                           : name == "--split"             ? o.split
                           : name == "--merge"             ? o.merge
                           : name == "--trace"             ? o.trace
                           : name == "--exit-after-config" ? o.exitAfterConfig
                           : name == "--reenumerate"       ? o.reenumerate
                                                           : o.exitAfterFirmware;
            if (!flag(target)) return fail(optName + " takes no value");
            continue;
        }

        // A value-taking option must be listed here as well as handled below. A listed name with
        // no branch below would take its value and do nothing.
        static constexpr std::string_view kWithValue[] = {
            "--link", "--hw", "--fw", "--id", "--config-base", "--config", "--notice-after-block", "--drop",
            "--seed", "--nack-every", "--latency", "--corrupt", "--save-firmware", "--corrupt-stored", "--stable-link",
            "--reenumerate-as"};
        bool known = false;
        for (std::string_view k : kWithValue) known = known || k == name;
        if (!known) return fail("unknown option '" + std::string(args[i]) + "'");
        const auto v = value();
        if (!v) return fail(optName + " needs a value");
        const std::string text(*v);

        if (name == "--link") {
            if (v->empty()) return fail("--link needs a path");
            o.link = text;
        } else if (name == "--stable-link") {
            if (v->empty()) return fail("--stable-link needs a path");
            o.stableLink = text;
        } else if (name == "--reenumerate-as") {
            if (v->empty()) return fail("--reenumerate-as needs a path");
            o.reenumerateAs = text;
            // --reenumerate-as also turns on --reenumerate, so the flag need not be given as well.
            o.reenumerate = true;
        } else if (name == "--hw") {
            const auto hw = ParseByte(*v);
            if (!hw) return fail("--hw wants a hardware type from 0 to 255, not '" + text + "'");
            o.hardwareType = *hw;
        } else if (name == "--fw") {
            if (!ParseVersion(*v, o)) return fail("--fw wants MAJOR.MINOR, each from 0 to 255 (such as 2.42), not '" + text + "'");
        } else if (name == "--id") {
            if (!ParseUnitId(*v, o))
                return fail("--id wants three hexadecimal words of up to 8 digits, W0:W1:W2, not '" + text + "'");
        } else if (name == "--config-base") {
            const auto base = ParseAddress(*v);
            // The sum is taken in 64 bits, so the image must end at or below 2^32. A base above
            // 2^32 minus kConfigImageSize is refused rather than letting base plus size wrap
            // around.
            if (!base || uint64_t{*base} + kConfigImageSize > (uint64_t{1} << 32))
                return fail("--config-base wants an address from 0 to 0xFFFFF810 (decimal, or hexadecimal with 0x), not '" +
                            text + "'");
            o.configBase = *base;
        } else if (name == "--config") {
            // A later --config replaces an earlier one and the default preset; its error text is
            // prefixed with the option name.
            if (std::string err = LoadConfig(*v, o); !err.empty()) return fail("--config: " + err);
        } else if (name == "--notice-after-block") {
            const auto k = ParseUnsigned<uint32_t>(*v);
            if (!k || *k == 0 || *k > kMaxBlockNumber) return fail("--notice-after-block wants a block number from 1 to 65535, not '" + text + "'");
            o.noticeAfterBlock = *k;
        } else if (name == "--drop" || name == "--corrupt") {
            const auto p = ParseProbability(*v);
            if (!p) return fail(optName + " wants a probability from 0 to 1, not '" + text + "'");
            (name == "--drop" ? o.dropProbability : o.corruptProbability) = *p;
        } else if (name == "--seed") {
            // Any 64-bit value is accepted, zero included; seed stays empty when --seed is absent.
            const auto s = ParseUnsigned<uint64_t>(*v);
            if (!s) return fail("--seed wants a non-negative integer, not '" + text + "'");
            o.seed = *s;
        } else if (name == "--nack-every") {
            const auto n = ParseUnsigned<uint32_t>(*v);
            // Zero is refused because in SimOptions 0 means never, which is what leaving the
            // option out already gives.
            if (!n || *n == 0) return fail("--nack-every wants a whole number from 1 up, not '" + text + "'");
            o.nackEvery = *n;
        } else if (name == "--latency") {
            const auto ms = ParseUnsigned<uint32_t>(*v);
            if (!ms || *ms > kMaxLatencyMs) return fail("--latency wants milliseconds from 0 to 60000, not '" + text + "'");
            o.latencyMs = *ms;
        } else if (name == "--corrupt-stored") {
            const auto at = ParseUnsigned<uint32_t>(*v);
            // The offset indexes the stored image, so it must lie below kConfigImageSize.
            if (!at || *at >= kConfigImageSize)
                return fail("--corrupt-stored wants a byte offset from 0 to " + std::to_string(kConfigImageSize - 1) +
                            ", not '" + text + "'");
            o.corruptStoredAt = *at;
        } else if (name == "--save-firmware") {
            if (v->empty()) return fail("--save-firmware needs a file name");
            o.saveFirmware = text;
        }
    }
    // Reached only when every argument was taken, and this is the only place options is set.
    result.options = std::move(o);
    return result;
}

// The text states the same limits and defaults that the parsers and SimOptions use, so a change to
// either must be carried over here.
std::string UsageText() {
    return R"(Usage: orvel-sim [options]

A virtual Orvel unit on a pseudo-terminal. It creates a link to the terminal side,
which OrvelTool lists as a serial port: /dev/ttyORVEL0 when /dev is writable (root),
otherwise ttyORVEL0 in the user's own folder ($XDG_RUNTIME_DIR, or /tmp/orvel-UID made
for it), unless --link says otherwise.
While a program has the port open, the unit announces itself (command 4) every 500 ms
until the first frame arrives, takes firmware (command 1) and configuration (command 6)
uploads block by block, checks XOR8 and SUM32 on the final block, answers memory reads
(command 7) from its 2032-byte configuration memory (with no bytes for addresses outside
it) and accepts the jump (command 5). After a verified firmware it restarts (about 300 ms
of silence) as firmware 2.43 and announces itself again; a new opening of the port starts
the announcements anew. SIGINT or SIGTERM ends it with a summary on standard output.

Unit:
  --link PATH              link to create (default: ttyORVEL0 in /dev or in the
                           user's folder, see above).
                           A link left behind by an orvel-sim that is gone is replaced.
  --stable-link PATH       a second link to the same terminal, as the system's stable
                           name of the unit's USB socket (such as a link in a folder
                           given to orvel-station as ORVEL_SERIAL_BY_PATH); a link to a
                           /dev/pts node already there is replaced
  --reenumerate            after a verified firmware, come back from the restart on a
                           new pseudo-terminal, as a real unit re-enumerates: --link and
                           --stable-link are pointed at the new one and the old one is
                           closed (a program that still has it open sees it hang up)
  --reenumerate-as PATH    --reenumerate, and the new terminal's link is PATH: --link is
                           removed, as a ttyACM name goes and the next number comes
  --hw N                   hardware type, 0 to 255 (default 4)
  --fw MAJOR.MINOR         firmware it runs at start, each 0 to 255 (default 2.43;
                           2.5 is minor 5, older than 2.43)
  --id W0:W1:W2            identifier, three hexadecimal words in printed order
                           (default 4F52564C:53494D00:00000001)
  --config-base ADDR       address of the configuration memory, decimal or 0x hex
                           (default 4096)
  --config WHAT            memory at start: default | rotaval (the presets), blank
                           (all FF) or FILE (exactly 2032 bytes). Default: default
  --operation-mode         announce mode flag 0 (unit running its application)
  --notice-after-block K   send the operation-mode notice (command 11) once, 40 ms
                           after acknowledging block K of an upload; the unit then
                           runs its application and takes no frames until the port
                           is opened again

Faults (on replies: acknowledgements, NACKs, read replies and the notice;
announcements are only silenced by --silent):
  --silent                 never send anything
  --drop P                 drop each reply with probability P (0 to 1)
  --corrupt P              flip one byte of each reply with probability P
  --seed S                 seed for --drop and --corrupt, to repeat a run
  --nack-every N           answer every Nth upload block with a NACK (command 3)
                           instead of taking it
  --split                  write each reply in two parts 40 ms apart
  --merge                  write each reply twice in one write (two frames glued)
  --latency MS             delay each reply by MS milliseconds (0 to 60000)
  --corrupt-stored N       acknowledge a verified configuration as stored but keep it
                           with byte N (0 to 2031) inverted, as a failing memory would

Output and end:
  --trace                  one line per frame in both directions on standard output
  --save-firmware FILE     write each verified firmware image to FILE
  --exit-after-config      exit once a verified configuration has been stored
  --exit-after-firmware    exit once a verified firmware has been received
  --help                   this text

Exit status: 0 after a normal end, 2 for a bad command line or when the link
cannot be created, 1 for any other failure.
)";
}

}  // namespace orvel::sim
