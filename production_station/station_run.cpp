/*
 * Builds a StationRun from checked options by copying the base supervisor settings, adding the
 * profile and --rotaval options for the child, starting the record keeper before any unit, and
 * filling the run facts. The run owns the keeper, and the settings' record points into it, so the
 * run must outlive any use of those settings.
 */
#include "production_station/station_run.h"

#include <QFileInfo>

#include "config/config_image.h"
#include "config/profile_file.h"
#include "history/unit_history.h"

namespace orvel::station {

std::variant<StationRun, std::string> PrepareStationRun(const StationOptions& options, const SupervisorSettings& base,
                                                        const record::RecordKeeper::Settings& keeping) {
    StationRun run;
    run.settings = base;
    // The path is made absolute so that a relative --profile still names the same file for the
    // child.
    if (!options.profile.empty())
        run.settings.childOptions << QStringLiteral("--profile")
                                  << QFileInfo(QString::fromStdString(options.profile)).absoluteFilePath();
    if (options.rotaval) run.settings.childOptions << QStringLiteral("--rotaval");
    run.settings.once = options.once;

    // The record: opened (or its server found away) before any unit is touched.
    auto started = record::RecordKeeper::Start(options.recordSource, record::SpoolFolder(), keeping);
    // A failed start returns its reason, and nothing of the run is kept.
    if (const auto* why = std::get_if<std::string>(&started)) return *why;
    run.keeper = std::move(std::get<std::unique_ptr<record::RecordKeeper>>(started));
    run.settings.record = run.keeper.get();
    run.notes = run.keeper->StartNotes();

    record::RunFacts& facts = run.settings.run;
    facts.station = record::HostName();
    facts.operatorName = options.operatorName.empty() ? record::LoginName() : options.operatorName;
    if (!options.profile.empty()) {
        // Only the file name goes into the facts, so /x/perfil.cfg gives perfil.cfg.
        facts.profile = QFileInfo(QString::fromStdString(options.profile)).fileName().toStdString();
        // Checked already (CheckStationInput); read again only for its check values.
        const auto profile = ReadProfile(options.profile);
        // If the profile cannot be read now, the facts are left without its check values.
        if (const auto* image = std::get_if<ProfileImage>(&profile)) {
            const ImageCheckValues values = ComputeCheckValues(*image);
            facts.profileXor8 = HexXor8(values.XOR8);
            facts.profileSum32 = HexSum32(values.SUM32);
        }
    }
    return run;
}

}  // namespace orvel::station
