#pragma once
// Keeps what the road does to a unit: every configuration image read from a unit is kept as
// a backup before anything may overwrite it, so is every image the tool wrote once the unit
// verified it (it is then the unit's current one), and every job that began adds one line
// to the service record, however it ends. A failure to keep either is one line in the log;
// the road itself never waits for, stops on or changes because of the history.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/road_events.h"
#include "history/unit_history.h"
#include "platform/clock.h"

namespace orvel {

class TForm1;

class UnitHistoryKeeper : public RoadListener {
public:
    // `form` supplies the unit (DeviceInfo), the port's name and the log; `clock` the time the
    // backups and lines are dated with. Both outlive the keeper.
    UnitHistoryKeeper(TForm1& form, Clock& clock);

    void ImageRead(std::span<const uint8_t> image) override;
    void RepairStarting() override;
    void UploadStarting(uint8_t jobCode, std::span<const uint8_t> image) override;
    void UploadEnded(uint8_t jobCode, UploadEnd how, const std::string& reason) override;

    // Keeps `image` as the identified unit's newest backup (unless it is that already).
    BackupResult KeepImage(std::span<const uint8_t, kBackupImageBytes> image);
    // The configuration word of the next configuration upload's line (kConfigurationRepaired,
    // kConfigurationProfile); without it a configuration upload is the technician's
    // "CONFIGURAR" (kConfigurationWritten).
    void NameNextWrite(const char* configurationWord);
    // While set, a completed configuration upload is not yet done: it ends with the verdict of
    // the read-back that follows (WriteChecked). The windowless road reads back every write.
    void HoldWritesForReadBack(bool hold);
    // The read-back after a held write: `unitImage` is what the unit holds now, kept as a
    // backup. The write is OK when it matched what was sent, otherwise ERRO with `reason`.
    void WriteChecked(std::span<const uint8_t> unitImage, bool matched, const std::string& reason);
    // Ends the job that began and has no line yet (running, or waiting for its read-back) as
    // ERRO with `reason`: the road was stopped, the window closed. Nothing when none is open.
    void Interrupt(const std::string& reason);

private:
    struct Job {
        ServiceRecord record;        // all but its end
        std::vector<uint8_t> sent;   // a configuration job's image
        bool awaitingReadBack = false;
    };
    // The job that starts now; nullopt when it runs on no unit.
    std::optional<Job> JobOf(uint8_t jobCode, std::span<const uint8_t> image);
    // Writes the open job's line and closes it. `unitImage`: what the unit is known to hold
    // afterwards (its check values go into the line), empty when not known.
    void Finish(bool ok, const std::string& reason, std::span<const uint8_t> unitImage);
    void KeepOrSay(std::span<const uint8_t> image);

    TForm1& form_;
    Clock& clock_;
    const char* nextWrite_ = nullptr;  // the word of the next configuration upload, when named
    bool holdForReadBack_ = false;
    std::optional<Job> job_;           // began and has no line yet
};

}  // namespace orvel
