#pragma once
// Keeps what the road does to a unit: every configuration image the read-back accepts is
// kept as a backup before anything may overwrite it, and every job that ends adds a line
// to the service record. A failure to keep either is one line in the log; the road itself
// never waits for, stops on or changes because of the history.
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "app/road_events.h"
#include "history/unit_history.h"

namespace orvel {

class TForm1;

class UnitHistoryKeeper : public RoadListener {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;
    // `form` supplies the unit (DeviceInfo), the port's name and the log; it outlives the keeper.
    explicit UnitHistoryKeeper(TForm1& form, Now now = [] { return std::chrono::system_clock::now(); });

    void ImageAccepted(std::span<const uint8_t> image) override;
    void RepairStarting() override;
    void UploadStarting(uint8_t jobCode, std::span<const uint8_t> image) override;
    void UploadEnded(uint8_t jobCode, UploadEnd how, const std::string& reason) override;

private:
    // The running job's line, all but its end; nullopt when no job runs on a unit.
    std::optional<ServiceRecord> RecordOfJob(uint8_t jobCode, std::span<const uint8_t> image);
    void Finish(ServiceRecord record, bool ok, const std::string& reason);

    TForm1& form_;
    Now now_;
    bool repairNext_ = false;            // the next configuration upload is the read-back's repair
    std::optional<ServiceRecord> job_;   // started and not yet ended
    std::string firmwareBefore_;         // of the unit the job runs on
};

}  // namespace orvel
