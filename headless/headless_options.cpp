/*
 * Decides whether the windowless mode is asked for, and turns its arguments into options or one
 * line of error. ParseHeadlessOptions runs Qt's parser, then checks in this order: help, stray
 * positional arguments, the required port, and, with --profile, that the file reads as a profile,
 * whose bytes it keeps. The first check that fails puts its text in error and leaves options
 * unset.
 */
#include "headless/headless_options.h"

#include <QCommandLineParser>
#include <QStringList>
#include <cstring>

#include "config/profile_file.h"

namespace orvel {

bool WantsHeadless(int argc, char** argv) {
    // Starts at 1 to skip the program's name; the flag counts wherever it stands among the
    // arguments.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0) return true;
    return false;
}

HeadlessParse ParseHeadlessOptions(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription("Serve one unit without a window: one JSON event per line on standard output.");
    const QCommandLineOption headless("headless", "Run without a window.");
    const QCommandLineOption port("port", "The unit's port, as the port list shows it, or a path.", "NAME");
    const QCommandLineOption profile("profile", "Write this configuration file when the unit's differs.",
                                     "FILE.orvcfg");
    const QCommandLineOption rotaval("rotaval", "Check and repair in Rotaval mode (ignored with --profile).");
    const QCommandLineOption help("help", "This text.");
    parser.addOptions({headless, port, profile, rotaval, help});

    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(a);
    HeadlessParse result;
    // parse() rather than process(): an unknown option or a missing value comes back as text
    // instead of ending the program.
    if (!parser.parse(list)) {
        result.error = parser.errorText().toStdString();
        return result;
    }
    if (parser.isSet(help)) {
        result.help = true;
        // No application object yet: the parser cannot know the program's name.
        result.error = parser.helpText().replace("<executable_name>", "OrvelTool").toStdString();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error = "unexpected argument: " + parser.positionalArguments().first().toStdString();
        return result;
    }
    HeadlessOptions o;
    o.port = parser.value(port).toStdString();
    if (o.port.empty()) {
        result.error = "--port NAME is required";
        return result;
    }
    // Kept even with --profile; the road ticks the Rotaval box only when no profile path is set.
    o.rotaval = parser.isSet(rotaval);
    if (parser.isSet(profile)) {
        o.profilePath = parser.value(profile).toStdString();
        // A --profile= with nothing after it gives an empty value.
        if (o.profilePath.empty()) {
            result.error = "--profile needs a file";
            return result;
        }
        // The same check the station makes before it starts any child.
        auto read = ReadProfile(o.profilePath);
        if (auto* why = std::get_if<std::string>(&read)) {
            result.error = *why;
            return result;
        }
        o.profile = std::get<ProfileImage>(read);
    }
    result.options = std::move(o);
    return result;
}

}  // namespace orvel
