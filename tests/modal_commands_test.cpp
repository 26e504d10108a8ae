// Commands that open a modal dialog or box while a job runs: they wait for the event
// loop's top level, so the job's receive events keep flowing while the dialog is open; a
// file load is refused while a configuration read runs.
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <stdexcept>

#include "config/editor_controls.h"
#include "config_fixture.h"
#include "event_wait.h"
#include "link/frame.h"

namespace orvel::testing {
namespace {

using namespace std::chrono_literals;

void WriteBytes(const std::string& path, const Image& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
}

// The tool's frames: start, address, command, length (2), payload.
uint8_t CommandOf(const Bytes& frame) { return frame[2]; }
Bytes PayloadOf(const Bytes& frame) {
    const size_t n = (size_t{frame[3]} << 8) | frame[4];
    return Bytes(frame.begin() + 5, frame.begin() + 5 + static_cast<ptrdiff_t>(n));
}

class ModalCommandsTest : public ConfigFormTest {
protected:
    void SetUp() override {
        ConfigFormTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // A silent unit gives a job up after ten ticks: quick ticks keep a stalled job short.
        form->Timer1->setInterval(20ms);
        OpenPortDirect();
    }

    std::string PathOf(const char* name) const { return dir.filePath(name).toStdString(); }

    // A unit that acknowledges every upload block at once and calls `during` once, inside
    // the receive event of the acknowledgement of block `atBlock` (while the tool sends the next block).
    void UnitAcknowledges(uint16_t atBlock, std::function<void()> during) {
        fake.port.onWrite = [this, atBlock, during](const Bytes& frame) {
            if (CommandOf(frame) != kCmdConfigBlock) return;
            const Bytes p = PayloadOf(frame);
            const uint16_t block = static_cast<uint16_t>((p[2] << 8) | p[3]);
            if (block == atBlock + 1 && fake.port.InRxEvent() && !called_) {
                called_ = true;
                during();
            }
            fake.port.FeedLater(UnitFrame(kCmdAck, {p[2], p[3]}));
        };
    }

    bool JobDone() const {
        const auto lines = LogLines();
        return std::find(lines.begin(), lines.end(), "Atualização concluída com sucesso!") != lines.end();
    }
    bool ErrorBoxShown() const {
        return std::any_of(fake.boxes.shown.begin(), fake.boxes.shown.end(),
                           [](const auto& b) { return b.caption.rfind("ERRO", 0) == 0; });
    }

    QTemporaryDir dir;
    bool called_ = false;
};

TEST_F(ModalCommandsTest, ADialogAskedForInsideAReceiveEventOpensAfterItAndTheJobRunsOn) {
    const std::string listPath = PathOf("lista.txt");
    const std::string configPath = PathOf("carregar.orvcfg");
    WriteBytes(configPath, BuiltImage(kRotavalPresetFields));
    struct Case {
        const char* what;
        std::function<void()> press;
        std::string answer;
        std::string doneLine;
    } cases[] = {
        {"Ctrl+S", [&] { QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier); }, PathOf("salva.orvcfg"),
         "Configuração salva em " + PathOf("salva.orvcfg")},
        {"Ctrl+O", [&] { QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier); }, configPath,
         "Configuração carregada de " + configPath},
        {"Salvar lista...", [&] { form->MI_SaveIdList->trigger(); }, listPath, "Lista salva em " + listPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        called_ = false;
        fake.boxes.shown.clear();
        fake.files.asked.clear();
        fake.files.answer = c.answer;
        form->B_SetDefaultsClick();
        bool askedInRxEvent = false;
        bool jobDoneWhileOpen = false;
        // The technician leaves the dialog open a while.
        fake.files.onAsk = [&] {
            askedInRxEvent = fake.port.InRxEvent();
            jobDoneWhileOpen = RunEventsUntil([&] { return JobDone() || ErrorBoxShown(); }, 2s) && JobDone();
        };
        UnitAcknowledges(10, c.press);
        form->B_SetConfigClick();
        ASSERT_TRUE(RunEventsUntil([&] { return JobDone() || ErrorBoxShown(); }, 5s));
        ASSERT_TRUE(RunEventsUntil([&] { return !fake.files.asked.empty(); }, 1s));
        EXPECT_TRUE(called_);
        EXPECT_FALSE(askedInRxEvent);
        EXPECT_TRUE(jobDoneWhileOpen);
        EXPECT_FALSE(ErrorBoxShown());
        EXPECT_TRUE(JobDone());
        const auto lines = LogLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.doneLine), lines.end());
        form->Log->clear();
    }
}

TEST_F(ModalCommandsTest, TheUpdateOfferDueInsideAReceiveEventWaitsForItsEnd) {
    fake.web.readyState = WebBrowser::kComplete;
    fake.web.body = "#*$(002.044.065@@002.044.065)$*#\n";
    form->UpdateTick = 6;
    fake.boxes.answer = IDNO;
    bool askedInRxEvent = true;
    fake.boxes.onShow = [&](const RecordingMessageBoxes::Shown& box) {
        if (box.caption == "Atualização OrvelTool") askedInRxEvent = fake.port.InRxEvent();
    };
    form->B_SetDefaultsClick();
    UnitAcknowledges(5, [&] { form->Timer4Timer(); });
    form->B_SetConfigClick();
    ASSERT_TRUE(RunEventsUntil([&] { return JobDone() || ErrorBoxShown(); }, 5s));
    ASSERT_TRUE(RunEventsUntil([&] { return form->L_Msg->text() == "Clique aqui para atualizar o OrvelTool"; }, 1s));
    EXPECT_FALSE(askedInRxEvent);
    EXPECT_FALSE(ErrorBoxShown());
    EXPECT_FALSE(form->Timer4->isActive());

}

TEST_F(ModalCommandsTest, CommandsAskedForTogetherRunOneAfterTheOtherInOrder) {
    std::vector<int> ran;
    int depth = 0, deepest = 0;
    auto command = [&](int n) {
        return [&, n] {
            deepest = std::max(deepest, ++depth);
            ran.push_back(n);
            QCoreApplication::processEvents();  // a dialog's own loop
            --depth;
        };
    };
    form->RunAtTopLevel([&] {
        form->RunAtTopLevel(command(2));  // asked for while the first is open
        command(1)();
    });
    form->RunAtTopLevel(command(3));
    RunEventsUntil([&] { return ran.size() == 3; }, 1s);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(deepest, 1);  // never one dialog over another
}

// Nothing else happens after the first command returns (no click, no receive event, no
// other command asked for): the ones it queued still all run, in order, from the event loop.
TEST_F(ModalCommandsTest, CommandsQueuedWhileAnotherRanAllRunOnceItReturnsInAnIdleWindow) {
    std::vector<int> ran;
    form->RunAtTopLevel([&] {
        ran.push_back(1);
        for (int n : {2, 3, 4}) form->RunAtTopLevel([&ran, n] { ran.push_back(n); });
        EXPECT_EQ(ran, std::vector<int>{1}) << "queued, not run inside the first";
    });
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_TRUE(RunEventsUntil([&] { return ran.size() == 4; }, 1s));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
    // A command that throws leaves the ones queued behind it to run all the same.
    ran.clear();
    try {
        form->RunAtTopLevel([&] {
            form->RunAtTopLevel([&ran] { ran.push_back(5); });
            throw std::runtime_error("a dialog that failed");
        });
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(RunEventsUntil([&] { return ran.size() == 1; }, 1s));
    EXPECT_EQ(ran, std::vector<int>{5});
}

// ------------------------------------------------------------------ a read under way

class LoadDuringReadTest : public ConfigFormTest {
protected:
    void SetUp() override {
        ConfigFormTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        OpenPortDirect();
        filePath = dir.filePath("arquivo.orvcfg").toStdString();
        WriteBytes(filePath, BuiltImage(kRotavalPresetFields));
        unitImage = BuiltImage(kDefaultPresetFields);
    }

    // Answers every read request from `unitImage`, when `answering` is set.
    void UnitAnswersReads() {
        fake.port.onWrite = [this](const Bytes& frame) {
            if (CommandOf(frame) != kCmdRead || !answering) return;
            const Bytes p = PayloadOf(frame);
            const uint32_t address = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
            const uint16_t count = static_cast<uint16_t>((p[4] << 8) | p[5]);
            Bytes reply(p.begin(), p.begin() + 6);
            reply.insert(reply.end(), unitImage.begin() + address, unitImage.begin() + address + count);
            fake.port.FeedLater(UnitFrame(kCmdRead, reply));
        };
    }

    bool ReadBackDone() const {
        const auto lines = LogLines();
        return std::find(lines.begin(), lines.end(), "Leitura da configuração interna concluída!") != lines.end();
    }

    QTemporaryDir dir;
    std::string filePath;
    Image unitImage{};
    bool answering = false;
};

TEST_F(LoadDuringReadTest, LoadingIsRefusedWithOneLineAndTheReadBackShowsTheUnit) {
    struct Case {
        const char* what;
        bool readBeforeCommand;  // otherwise it begins while the dialog is open
    } cases[] = {{"read already running", true}, {"read begun while choosing the file", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->Log->clear();
        fake.files.asked.clear();
        fake.files.answer = filePath;
        answering = false;
        UnitAnswersReads();
        fake.files.onAsk = [&] {
            if (!c.readBeforeCommand) form->B_GetConfigClick();
        };
        if (c.readBeforeCommand) {
            form->B_GetConfigClick();
            ASSERT_TRUE(form->ReadRunning);
        }
        form->MI_OpenConfigFileClick();
        EXPECT_EQ(fake.files.asked.size(), c.readBeforeCommand ? 0u : 1u);  // no dialog for nothing
        answering = true;
        form->RequestPackage();  // asked again, and answered this time
        ASSERT_TRUE(RunEventsUntil([&] { return ReadBackDone(); }, 3s));
        const auto lines = LogLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Leitura da configuração em andamento: o editor não foi alterado."),
                  1);
        for (const std::string& line : lines) EXPECT_EQ(line.find("Configuração carregada"), std::string::npos);
        std::array<uint8_t, kConfigImageBytes> shown{};
        ASSERT_TRUE(form->BuildEditorImage(shown));
        EXPECT_TRUE(std::equal(shown.begin(), shown.end(), unitImage.begin()));
        EXPECT_TRUE(fake.boxes.shown.empty());
    }
    // Once the read has ended, the file loads.
    form->MI_OpenConfigFileClick();
    EXPECT_EQ(LogLines().back(), "Configuração carregada de " + filePath);
}

}  // namespace
}  // namespace orvel::testing
