#include "history/unit_history_keeper.h"

#include <utility>

#include "app/Unit1.h"
#include "config/config_image.h"
#include "link/firmware/firmware_image.h"
#include "link/frame.h"

namespace orvel {

namespace {
// A job that a new one replaced before it ended: the window shows no box for it.
constexpr const char* kReplacedReason = "substituído por um novo envio";
}  // namespace

UnitHistoryKeeper::UnitHistoryKeeper(TForm1& form, Clock& clock) : form_(form), clock_(clock) {}

BackupResult UnitHistoryKeeper::KeepImage(std::span<const uint8_t, kBackupImageBytes> image) {
    // The windowless station keeps the images it takes itself with this same call, so a unit
    // served by both has one folder and no duplicate files.
    return KeepBackup(HistoryRoot(), UnitIdCode(form_.DeviceInfo.UnitId), image, clock_.Now());
}

void UnitHistoryKeeper::KeepOrSay(std::span<const uint8_t> image) {
    if (image.size() != kBackupImageBytes) return;
    const BackupResult kept = KeepImage(image.first<kBackupImageBytes>());
    if (kept.kind == BackupResult::Kind::Failed)
        form_.AppendLog("Cópia de segurança da configuração não foi salva: " + kept.error);
}

void UnitHistoryKeeper::ImageRead(std::span<const uint8_t> image) { KeepOrSay(image); }

void UnitHistoryKeeper::RepairStarting() { NameNextWrite(kConfigurationRepaired); }

void UnitHistoryKeeper::NameNextWrite(const char* configurationWord) { nextWrite_ = configurationWord; }

void UnitHistoryKeeper::HoldWritesForReadBack(bool hold) { holdForReadBack_ = hold; }

std::optional<UnitHistoryKeeper::Job> UnitHistoryKeeper::JobOf(uint8_t jobCode, std::span<const uint8_t> image) {
    const char* named = nullptr;
    if (jobCode == kCmdConfigBlock) named = std::exchange(nextWrite_, nullptr);
    // "CONFIGURAR" on a closed port ends at once with "Não há conexão ativa!": no unit was
    // served, and DeviceInfo would name whichever unit was connected last.
    if (!form_.VCP.Connected()) return std::nullopt;
    const DeviceInfo& info = form_.DeviceInfo;
    Job job;
    ServiceRecord& r = job.record;
    r.port = form_.VCP.PortName();
    r.unit_id = UnitIdListText(info.UnitId);
    r.hardware = std::to_string(info.HardwareType);
    r.firmware_before = FirmwareText(info.FirmwareMajor, info.FirmwareMinor);
    if (jobCode == kCmdConfigBlock) {
        r.configuration = named ? named : kConfigurationWritten;
        job.sent.assign(image.begin(), image.end());
    } else {
        // The firmware columns tell a firmware job; the configuration is not touched.
        r.configuration = kConfigurationNone;
    }
    return job;
}

void UnitHistoryKeeper::UploadStarting(uint8_t jobCode, std::span<const uint8_t> image) {
    if (job_) Finish(false, kReplacedReason, {});
    job_ = JobOf(jobCode, image);
}

void UnitHistoryKeeper::UploadEnded(uint8_t jobCode, UploadEnd how, const std::string& reason) {
    if (how == UploadEnd::Refused) {
        // Refused before it started: nothing was sent, but the technician saw a box.
        if (job_) Finish(false, kReplacedReason, {});
        job_ = JobOf(jobCode, {});
    }
    if (!job_ || job_->awaitingReadBack) return;  // not on a unit, or told twice
    // A stale acknowledgement of an earlier job runs the completion steps while this job has
    // not sent its final block yet; it goes on, and its real end is what the record keeps.
    const TransferJob& running = form_.TransferJob;
    if (how == UploadEnd::Completed && running.CurrentBlock < running.BlockCount) return;
    if (how != UploadEnd::Completed) {
        // What the unit holds after a write cut short is not known.
        Finish(false, reason, {});
        return;
    }
    if (jobCode != kCmdConfigBlock) {
        Finish(true, {}, {});
        return;
    }
    if (holdForReadBack_) {
        job_->awaitingReadBack = true;
        return;
    }
    // The unit checked the image's check values before it acknowledged the final block: the
    // image is now the unit's, and the one to keep before anything overwrites it.
    const std::vector<uint8_t> sent = job_->sent;
    KeepOrSay(sent);
    Finish(true, {}, sent);
}

void UnitHistoryKeeper::WriteChecked(std::span<const uint8_t> unitImage, bool matched, const std::string& reason) {
    KeepOrSay(unitImage);
    if (!job_ || !job_->awaitingReadBack) return;
    Finish(matched, reason, unitImage);
}

void UnitHistoryKeeper::Interrupt(const std::string& reason) {
    if (job_) Finish(false, reason, {});
}

void UnitHistoryKeeper::Finish(bool ok, const std::string& reason, std::span<const uint8_t> unitImage) {
    ServiceRecord record = std::move(job_->record);
    job_.reset();
    record.time_utc = IsoUtc(clock_.Now());
    // firmware_after: a completed firmware job leaves the version the tool carries (the unit
    // confirms it when it announces itself again); a failed one leaves the unit's old
    // firmware, which it keeps until a verified image replaces it. A configuration job does
    // not touch the firmware.
    const bool firmwareJob = record.configuration == kConfigurationNone;
    record.firmware_after =
        ok && firmwareJob ? FirmwareText(kFirmwareVersionMajor, kFirmwareVersionMinor) : record.firmware_before;
    if (!unitImage.empty()) {
        const ImageCheckValues check = ComputeCheckValues(unitImage);
        record.config_xor8 = HexXor8(check.XOR8);
        record.config_sum32 = HexSum32(check.SUM32);
    }
    record.result = ok ? "OK" : "ERRO";
    record.reason = ok ? std::string() : reason;
    std::optional<std::string> why = MakeFolders(HistoryRoot());
    if (!why) why = AppendServiceRecord(ServiceRecordPath(), record);
    if (why) form_.AppendLog("Registro de serviço não foi salvo: " + *why);
}

}  // namespace orvel
