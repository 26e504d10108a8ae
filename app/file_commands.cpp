// The window's file commands and the modal boxes they open: each runs from the event loop's
// top level, never inside a receive event (the port delivers no further event until that
// one has returned, so a dialog left open there would stall a running job), and a failed
// write names the system's reason.
#include <QTimer>

#include "app/Unit1.h"
#include "platform/file_io.h"

namespace orvel {

void TForm1::SaveUserFile(const std::string& path, std::span<const uint8_t> bytes, const std::string& savedLine) {
    if (const auto why = WriteFileAtomically(path, bytes)) {
        platform_.boxes.Show("Não foi possível salvar o arquivo\r\n" + path + "\r\n" + *why, "Erro",
                             MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    AppendLog(savedLine);
}

bool TForm1::RefuseEditorFillDuringRead() {
    if (!ReadRunning) return false;
    AppendLog("Leitura da configuração em andamento: o editor não foi alterado.");
    return true;
}

bool TForm1::Nested() const {
    return rxDepth_ > 0 || portActionDepth_ > 0 || eventsDepth_ > 0 || topLevelRunning_ > 0;
}

// Marks top-level commands running; as the last one returns (or throws), the commands
// queued meanwhile are run from the event loop.
class TForm1::TopLevelRunScope {
public:
    explicit TopLevelRunScope(TForm1& form) : form_(form) { ++form_.topLevelRunning_; }
    ~TopLevelRunScope() {
        if (--form_.topLevelRunning_ == 0) form_.QueueTopLevelRun();
    }
    TopLevelRunScope(const TopLevelRunScope&) = delete;
    TopLevelRunScope& operator=(const TopLevelRunScope&) = delete;

private:
    TForm1& form_;
};

void TForm1::RunAtTopLevel(std::function<void()> command) {
    // Once one waits, later ones queue behind it so they keep their order.
    if (!Nested() && topLevelCommands_.empty()) {
        const TopLevelRunScope running(*this);
        command();
        return;
    }
    topLevelCommands_.push_back(std::move(command));
    // Whatever is on the stack queues the run again as it returns.
    if (!Nested()) QueueTopLevelRun();
}

void TForm1::QueueTopLevelRun() {
    if (topLevelCommands_.empty() || topLevelRunQueued_) return;
    topLevelRunQueued_ = true;
    QTimer::singleShot(0, this, [this] { RunTopLevelCommands(); });
}

void TForm1::RunTopLevelCommands() {
    topLevelRunQueued_ = false;
    if (Nested()) return;
    const TopLevelRunScope running(*this);  // commands left behind by one that threw run on
    while (!topLevelCommands_.empty()) {
        const std::function<void()> command = std::move(topLevelCommands_.front());
        topLevelCommands_.erase(topLevelCommands_.begin());
        command();
    }
}

}  // namespace orvel
