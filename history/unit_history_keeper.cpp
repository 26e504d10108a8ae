#include "history/unit_history_keeper.h"

#include "app/Unit1.h"
#include "config/config_image.h"
#include "link/firmware/firmware_image.h"
#include "link/frame.h"

namespace orvel {

namespace {
// What the service record's "configuration" column says was done.
constexpr const char* kDidFirmware = "firmware";
constexpr const char* kDidRepair = "repaired";
constexpr const char* kDidWrite = "written";
// A job that a new one replaced before it ended: the window shows no box for it.
constexpr const char* kReplacedReason = "substituído por um novo envio";
}  // namespace

UnitHistoryKeeper::UnitHistoryKeeper(TForm1& form, Now now) : form_(form), now_(std::move(now)) {}

void UnitHistoryKeeper::ImageAccepted(std::span<const uint8_t> image) {
    if (image.size() != kBackupImageBytes) return;
    // The windowless station keeps the images it takes itself with this same call, so a unit
    // served by both has one folder and no duplicate files.
    const BackupResult kept = KeepBackup(HistoryRoot(), UnitIdCode(form_.DeviceInfo.UnitId),
                                         image.first<kBackupImageBytes>(), now_());
    if (kept.kind == BackupResult::Kind::Failed)
        form_.AppendLog("Cópia de segurança da configuração não foi salva: " + kept.error);
}

void UnitHistoryKeeper::RepairStarting() { repairNext_ = true; }

std::optional<ServiceRecord> UnitHistoryKeeper::RecordOfJob(uint8_t jobCode, std::span<const uint8_t> image) {
    const bool repair = repairNext_ && jobCode == kCmdConfigBlock;
    if (jobCode == kCmdConfigBlock) repairNext_ = false;
    // "CONFIGURAR" on a closed port ends at once with "Não há conexão ativa!": no unit was
    // served, and DeviceInfo would name whichever unit was connected last.
    if (!form_.VCP.Connected()) return std::nullopt;
    const DeviceInfo& info = form_.DeviceInfo;
    ServiceRecord r;
    r.port = form_.VCP.PortName();
    r.unit_id = UnitIdListText(info.UnitId);
    r.hardware = std::to_string(info.HardwareType);
    r.firmware_before = FirmwareText(info.FirmwareMajor, info.FirmwareMinor);
    // firmware_after is set at the end. The check values are those of the configuration image
    // the job sent (tried to send, when it failed); a firmware job sends no configuration, so
    // they stay empty there rather than carry the firmware's values under a config_ heading.
    if (jobCode == kCmdFirmwareBlock) {
        r.configuration = kDidFirmware;
    } else {
        r.configuration = repair ? kDidRepair : kDidWrite;
        const ImageCheckValues check = ComputeCheckValues(image);
        r.config_xor8 = HexXor8(check.XOR8);
        r.config_sum32 = HexSum32(check.SUM32);
    }
    return r;
}

void UnitHistoryKeeper::UploadStarting(uint8_t jobCode, std::span<const uint8_t> image) {
    if (job_) Finish(*job_, false, kReplacedReason);
    job_ = RecordOfJob(jobCode, image);
}

void UnitHistoryKeeper::UploadEnded(uint8_t jobCode, UploadEnd how, const std::string& reason) {
    if (how == UploadEnd::Refused) {
        // Refused before it started: nothing was sent, but the technician saw a box.
        if (job_) Finish(*job_, false, kReplacedReason);
        job_ = RecordOfJob(jobCode, {});
        if (job_ && jobCode == kCmdConfigBlock) job_->config_xor8.clear(), job_->config_sum32.clear();
    }
    if (!job_) return;  // not on a unit, or told twice
    // A stale acknowledgement of an earlier job runs the completion steps while this job has
    // not sent its final block yet; it goes on, and its real end is what the record keeps.
    const TransferJob& running = form_.TransferJob;
    if (how == UploadEnd::Completed && running.CurrentBlock < running.BlockCount) return;
    ServiceRecord record = std::move(*job_);
    job_.reset();
    Finish(std::move(record), how == UploadEnd::Completed, reason);
}

void UnitHistoryKeeper::Finish(ServiceRecord record, bool ok, const std::string& reason) {
    record.time_utc = IsoUtc(now_());
    // firmware_after: a completed firmware job leaves the version the tool carries (the unit
    // confirms it when it announces itself again); a failed one leaves the unit's old
    // firmware, which it keeps until a verified image replaces it. A configuration job does
    // not touch the firmware.
    record.firmware_after = ok && record.configuration == kDidFirmware
                                ? FirmwareText(kFirmwareVersionMajor, kFirmwareVersionMinor)
                                : record.firmware_before;
    record.result = ok ? "OK" : "ERRO";
    record.reason = ok ? std::string() : reason;
    std::optional<std::string> why = MakeFolders(HistoryRoot());
    if (!why) why = AppendServiceRecord(ServiceRecordPath(), record);
    if (why) form_.AppendLog("Registro de serviço não foi salvo: " + *why);
}

}  // namespace orvel
