#include "headless/headless_road.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/port_texts.h"
#include "config/conformance.h"
#include "device/update_decision.h"
#include "history/unit_history.h"
#include "history/unit_history_keeper.h"
#include "link/frame.h"
#include "platform/serial_port.h"

namespace orvel {

namespace {

constexpr const char* kOperationModeLine = "O Orvel foi detectado em modo de operação!";
constexpr const char* kInterrupted = "interrompido";

QString Q(const std::string& s) { return QString::fromStdString(s); }

const char* ResultText(HeadlessRoad::Result r) {
    switch (r) {
        case HeadlessRoad::Result::Ok: return "OK";
        case HeadlessRoad::Result::None: return "NONE";
        case HeadlessRoad::Result::Erro: break;
    }
    return "ERRO";
}

}  // namespace

HeadlessRoad::HeadlessRoad(TForm1& form, HeadlessMessageBoxes& boxes, EventWriter& events, HeadlessOptions options,
                           HeadlessBounds bounds)
    : form_(form), boxes_(boxes), events_(events), options_(std::move(options)), bounds_(bounds) {
    waitTimer_.setSingleShot(true);
    idleTimer_.setSingleShot(true);
    connect(&waitTimer_, &QTimer::timeout, this, [this] {
        if (phase_ == Phase::Identify) End(Result::None, "sem resposta");
        else if (!form_.VCP.Connected()) End(Result::Erro, "porta perdida");
        else End(Result::Erro, "sem resposta após a atualização do firmware");
    });
    connect(&idleTimer_, &QTimer::timeout, this, [this] { CheckIdle(); });
    linkTimer_.setInterval(bounds_.linkCheck);
    connect(&linkTimer_, &QTimer::timeout, this, [this] { CheckLink(); });
    connect(form_.ProgressBar1, &QProgressBar::valueChanged, this, [this](int v) { OnProgress(v); });
    // A box is the window's way of ending a job: the road ends with its text. Where a road
    // event has already said why (a lost port), that reason stands.
    boxes_.onShow = [this](const HeadlessMessageBoxes::Shown& box) { End(Result::Erro, box.text); };
    form_.AddRoadListener(this);
    // Every write is read back here: a service-record line says OK only once it matched.
    form_.History().HoldWritesForReadBack(true);
}

HeadlessRoad::~HeadlessRoad() {
    boxes_.onShow = nullptr;
    form_.RemoveRoadListener(this);
    form_.History().HoldWritesForReadBack(false);
}

void HeadlessRoad::Start() {
    if (ended_) return;  // stopped before it began
    // No update check, no automatic close after a write: the verification read needs the port.
    form_.Timer4->stop();
    form_.Cb_COMAutoClose->setChecked(false);
    form_.Cb_Rotaval->setChecked(options_.rotaval && options_.profilePath.empty());
    const QString name = Q(options_.port);
    int index = form_.ComboBox1->findText(name);
    if (index < 0) {
        // A path, or a port that appeared after the list was read.
        form_.ComboBox1->addItem(name);
        index = form_.ComboBox1->findText(name);
    }
    form_.ComboBox1->SetItemIndex(index);
    Step("identify");
    phase_ = Phase::Identify;
    Touch();
    form_.ButtonVCPClick();
    if (ended_) return;
    if (!form_.VCP.IsOpen()) {
        // No unit was seen: whatever keeps the port from opening (gone, in use, not
        // allowed), it is no unit's failure. The window's own line says why.
        End(Result::None, OpenFailureLine(form_.VCP.LastOpenError(), form_.VCP.PortName()));
        return;
    }
    opened_ = true;
    ReportPort(form_.VCP.DeviceIdentity());
    linkTimer_.start();
    if (!identified_) {
        waitTimer_.setInterval(bounds_.identify);
        waitTimer_.start();
    }
}

void HeadlessRoad::CheckLink() {
    if (ended_) return;
    if (phase_ == Phase::Restart) {
        FollowRestart();
        return;
    }
    if (form_.VCP.Connected() || form_.Timer1->isActive() || form_.Timer3->isActive()) return;
    // Unplugged while waiting for a record, or between two jobs.
    End(identified_ ? Result::Erro : Result::None, "porta perdida");
}

void HeadlessRoad::FollowRestart() {
    if (form_.VCP.Connected()) return;
    // A unit that restarts may take its port with it (a USB device goes and comes back):
    // close the port, then open it again once it is back, as a technician would press the
    // button twice; one press per look. The restart bound ends the wait. The window's lines
    // of a try that does not open the port are nobody's business.
    reopening_ = true;
    reopenReported_ = false;
    heldLines_.clear();
    form_.ButtonVCPClick();
    reopening_ = false;
    if (!form_.VCP.Connected()) return;
    for (auto& [text, red] : std::exchange(heldLines_, {})) LogLine(text, red);
    // Told once the unit there has proved to be the same one, unless it did so already while
    // the button let events run.
    if (std::exchange(reopenReported_, false)) return;
    reopened_ = true;
    reopenedIdentity_ = form_.VCP.DeviceIdentity();
}

void HeadlessRoad::ReportPort(const std::string& identity) {
    if (identity.empty()) return;
    QJsonObject o;
    o.insert("identity", Q(identity));
    events_.Write("port", o);
}

void HeadlessRoad::Stop(const std::string& reason) { End(Result::Erro, reason); }

void HeadlessRoad::End(Result result, const std::string& reason) {
    if (ended_) return;
    ended_ = true;
    phase_ = Phase::Done;
    result_ = result;
    reason_ = result == Result::Ok ? std::string() : reason;
    waitTimer_.stop();
    idleTimer_.stop();
    linkTimer_.stop();
    // The engines go on only from their timers and from replies while their timer runs.
    form_.Timer1->stop();
    form_.Timer3->stop();
    form_.Timer2->stop();
    // A job that began and has no line yet (a signal mid-upload, a write whose read-back
    // never came) gets one with the road's reason.
    form_.History().Interrupt(reason_.empty() ? std::string(kInterrupted) : reason_);
    QCoreApplication::exit(result == Result::Ok ? 0 : result == Result::None ? 3 : 1);
}

int HeadlessRoad::Finish() {
    if (!ended_) End(Result::Erro, kInterrupted);
    form_.RemoveRoadListener(this);
    boxes_.onShow = nullptr;
    form_.Timer1->stop();
    form_.Timer3->stop();
    if (form_.VCP.IsOpen()) form_.VCP.Close();
    QJsonObject o;
    o.insert("result", ResultText(result_));
    o.insert("reason", Q(reason_));
    o.insert("unit_id", Q(unitId_));
    o.insert("hardware", Q(hardware_));
    o.insert("firmware_before", Q(firmwareBefore_));
    o.insert("firmware_after", Q(firmwareAfter_));
    o.insert("configuration", Q(configuration_));
    std::string xor8, sum32;
    if (finalImage_) {
        const ImageCheckValues v = ComputeCheckValues(*finalImage_);
        xor8 = HexXor8(v.XOR8);
        sum32 = HexSum32(v.SUM32);
    }
    o.insert("config_xor8", Q(xor8));
    o.insert("config_sum32", Q(sum32));
    // Whether the port could be opened at all: a port that could not, with no unit seen,
    // is a port the station warns of, not a unit that failed.
    o.insert("opened", opened_);
    events_.Write("result", o);
    return result_ == Result::Ok ? 0 : result_ == Result::None ? 3 : 1;
}

void HeadlessRoad::Step(const char* step) {
    step_ = step;
    lastPercent_ = -1;
    QJsonObject o;
    o.insert("step", step);
    events_.Write("step", o);
}

void HeadlessRoad::Touch() {
    if (ended_) return;
    // Every block moves the road: a time stamp here, and the timer is set again only when
    // it fires. Restarting it each time cost more than the rest of the block's bookkeeping.
    lastMove_ = std::chrono::steady_clock::now();
    if (!idleTimer_.isActive()) idleTimer_.start(bounds_.idle);
}

void HeadlessRoad::CheckIdle() {
    if (ended_) return;
    const auto quiet = std::chrono::steady_clock::now() - lastMove_;
    if (quiet < bounds_.idle) {
        idleTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(bounds_.idle - quiet));
        return;
    }
    End(Result::Erro, "sem resposta");
}

void HeadlessRoad::OnProgress(int value) {
    if (ended_) return;
    Touch();
    const int total = form_.ProgressBar1->maximum();
    if (total <= 0 || value <= 0) return;
    const int percent = static_cast<int>(int64_t{value} * 100 / total);
    if (percent <= lastPercent_) return;
    lastPercent_ = percent;
    events_.WriteProgress(step_, value, total, percent);
}

void HeadlessRoad::LogLine(const std::string& text, bool red) {
    if (ended_) return;
    if (reopening_) {
        heldLines_.emplace_back(text, red);
        return;
    }
    Touch();
    QJsonObject o;
    o.insert("text", Q(text));
    o.insert("red", red);
    events_.Write("log", o);
    if (text == kOperationModeLine) {
        End(Result::Erro, text);
        return;
    }
    // The firmware job refused to start (the placeholder interlock): its red line ends the road.
    if (red && awaitingFirmware_) End(Result::Erro, text);
}

void HeadlessRoad::UnitIdentified(const DeviceInfo& info) {
    if (ended_) return;
    Touch();
    waitTimer_.stop();
    const std::string firmware = FirmwareText(info.FirmwareMajor, info.FirmwareMinor);
    if (identified_ && UnitIdListText(info.UnitId) != unitId_) {
        // The port came back with another unit on it: the one being served was taken away.
        End(Result::Erro, "outra unidade na porta (" + UnitIdListText(info.UnitId) + ") depois do reinício");
        return;
    }
    if (reopening_ && form_.VCP.Connected()) {
        // Identified before the reopening press returned: the port it came back on is open now.
        reopenReported_ = true;
        ReportPort(form_.VCP.DeviceIdentity());
    } else if (std::exchange(reopened_, false)) {
        ReportPort(reopenedIdentity_);
    }
    if (!identified_) {
        identified_ = true;
        unitId_ = UnitIdListText(info.UnitId);
        hardware_ = std::to_string(info.HardwareType);
        firmwareBefore_ = firmware;
    }
    firmwareAfter_ = firmware;
    QJsonObject o;
    o.insert("unit_id", Q(UnitIdListText(info.UnitId)));
    o.insert("hardware", info.HardwareType);
    o.insert("firmware", Q(firmware));
    events_.Write("unit", o);

    const UpdateDecision decision = DecideUpdate(info.HardwareType, info.FirmwareMajor, info.FirmwareMinor);
    switch (decision) {
        case UpdateDecision::FirmwareJob:
            if (firmwareDone_) {
                // The window would send the firmware again; the road ends here instead.
                End(Result::Erro, "após a atualização o Orvel anunciou a versão " + std::to_string(info.FirmwareMajor) +
                                      "." + std::to_string(info.FirmwareMinor));
                return;
            }
            phase_ = Phase::Firmware;
            awaitingFirmware_ = true;
            // The window starts the job right after this call; if it does not, say why.
            QTimer::singleShot(0, this, [this] { CheckFirmwareStarted(); });
            break;
        case UpdateDecision::UpToDate:
        case UpdateDecision::Discontinued:
            phase_ = Phase::Read;
            Step("read");
            break;
        case UpdateDecision::LeaveAlone:
            End(Result::Erro, "hardware desconhecido: " + std::to_string(info.HardwareType));
            break;
    }
}

void HeadlessRoad::CheckFirmwareStarted() {
    if (awaitingFirmware_) End(Result::Erro, "atualização do firmware não iniciada");
}

void HeadlessRoad::UploadStarting(uint8_t jobCode, std::span<const uint8_t> image) {
    if (ended_) return;
    Touch();
    if (jobCode == kCmdFirmwareBlock) {
        awaitingFirmware_ = false;
        Step("firmware");
        return;
    }
    // Until the verification read, what the unit holds is not known: a write cut short
    // after its final block went out may have been stored.
    finalImage_.reset();
    // What the run tries from here on, whether or not it gets there.
    configuration_ = options_.profilePath.empty() ? kConfigurationRepaired : kConfigurationProfile;
    if (jobCode == kCmdConfigBlock && !options_.profilePath.empty() &&
        !std::equal(image.begin(), image.end(), options_.profile.begin(), options_.profile.end()))
        End(Result::Erro, "a configuração enviada difere do perfil");
}

void HeadlessRoad::UploadEnded(uint8_t jobCode, UploadEnd how, const std::string& reason) {
    if (ended_) return;
    Touch();
    switch (how) {
        case UploadEnd::Completed:
            if (jobCode == kCmdFirmwareBlock) {
                firmwareDone_ = true;
                phase_ = Phase::Restart;
                Step("identify");
                waitTimer_.setInterval(bounds_.restart);
                waitTimer_.start();
            } else {
                // From the event loop: the acknowledgement that completed the job is still
                // being handled, and its engine has the last word on the progress bar.
                QTimer::singleShot(0, this, [this] { StartVerify(); });
            }
            return;
        case UploadEnd::PortLost: End(Result::Erro, "porta perdida"); return;
        case UploadEnd::GivenUp:
        case UploadEnd::Refused: End(Result::Erro, reason); return;
    }
}

bool HeadlessRoad::ReadEnded(ReadEnd how, const std::string& reason) {
    if (ended_) return false;
    Touch();
    switch (how) {
        case ReadEnd::PortLost: End(Result::Erro, "porta perdida"); return false;
        case ReadEnd::GivenUp: End(Result::Erro, reason); return false;
        case ReadEnd::Complete: break;
    }
    if (phase_ == Phase::Read) {
        TakeFirstRead();
        return true;
    }
    if (phase_ == Phase::Verify) {
        CheckVerifyRead();
        return true;
    }
    return false;
}

std::optional<std::string> HeadlessRoad::KeepUnitBackup(std::span<const uint8_t, kConfigImageSize> image) {
    const BackupResult kept = form_.History().KeepImage(image);
    QJsonObject o;
    o.insert("path", Q(kept.path));
    o.insert("stored", kept.kind == BackupResult::Kind::Stored);
    if (kept.kind == BackupResult::Kind::Failed) o.insert("error", Q(kept.error));
    events_.Write("backup", o);
    if (kept.kind == BackupResult::Kind::Failed) return "cópia de segurança não guardada: " + kept.error;
    return std::nullopt;
}

void HeadlessRoad::TakeFirstRead() {
    const auto& image = form_.WorkArea.ReadImage;
    finalImage_.emplace();
    std::copy(image.begin(), image.end(), finalImage_->begin());
    const bool accepted = AcceptConfigImage(image);

    if (!options_.profilePath.empty()) {
        if (std::equal(image.begin(), image.end(), options_.profile.begin())) {
            configuration_ = kConfigurationKept;
            End(Result::Ok, {});
            return;
        }
        // The unit's image, valid or not, is on disk before the profile overwrites it.
        if (const auto failed = KeepUnitBackup(image)) return End(Result::Erro, *failed);
        phase_ = Phase::Write;
        Step("profile");
        // Shown and written as a loaded file is: the editor, then "CONFIGURAR".
        form_.ShowImageInEditor(options_.profile);
        form_.AppendLog("Configuração carregada de " + options_.profilePath);
        if (ended_) return;
        form_.History().NameNextWrite(kConfigurationProfile);
        form_.B_SetConfigClick();
        return;
    }

    // The window's check decides; a repair it starts overwrites the image, so the image is
    // kept first (a blank or spoilt one too), and a unit is never repaired without it.
    const uint32_t deviations =
        accepted ? CountDeviations(DecodeConfigImage(image), form_.Cb_Rotaval->isChecked()) : 1;
    // Without a write to follow, a backup that failed changes nothing for the unit.
    if (const auto failed = KeepUnitBackup(image); failed && deviations > 0) return End(Result::Erro, *failed);
    if (deviations > 0) {
        phase_ = Phase::Write;
        Step("repair");
    }
    form_.ReadBack();
    if (ended_) return;
    if (form_.DeviationCount == 0) {
        configuration_ = kConfigurationKept;
        End(Result::Ok, {});
    }
}

void HeadlessRoad::StartVerify() {
    if (ended_) return;
    phase_ = Phase::Verify;
    Step("verify");
    form_.B_GetConfigClick();
}

void HeadlessRoad::CheckVerifyRead() {
    const auto& got = form_.WorkArea.ReadImage;
    const auto& sent = form_.WriteImage;
    finalImage_.emplace();
    std::copy(got.begin(), got.end(), finalImage_->begin());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < kConfigImageSize; ++i) {
        if (got[i] == sent[i]) continue;
        if (differing++ == 0) first = i;
    }
    if (differing == 0) {
        // The write's line, and the image now the unit's kept as its newest backup.
        form_.History().WriteChecked(got, true, {});
        End(Result::Ok, {});
        return;
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "conferência falhou: %zu byte(s) diferente(s) do que foi escrito, o primeiro no deslocamento %zu",
                  differing, first);
    form_.History().WriteChecked(got, false, text);
    End(Result::Erro, text);
}

}  // namespace orvel
