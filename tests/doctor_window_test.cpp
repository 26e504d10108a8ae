// The doctor and the support bundle in the window: the log's context menu, the report box,
// "Corrigir" only after confirmation, and the bundle with the log since the window started.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <fstream>
#include <map>

#include "doctor/doctor_context.h"
#include "doctor/root_fix.h"
#include "doctor_fixture.h"
#include "platform/qt_doctor_dialogs.h"
#include "form_fixture.h"

namespace orvel::testing {
namespace {

namespace fs = std::filesystem;

// Unpacks a gzip tar into a map from each entry's path, minus its first folder, to its bytes:
// "orveltool-suporte-x/unidade.txt" becomes "unidade.txt", and a name with no '/' is kept whole
// because npos + 1 wraps to 0. The open uses EXPECT because gtest's ASSERT cannot be used in a
// function that returns a value.
std::map<std::string, std::string> ReadBundle(const fs::path& path) {
    std::map<std::string, std::string> files;
    struct archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    EXPECT_EQ(archive_read_open_filename(a, path.c_str(), 16384), ARCHIVE_OK) << path;
    archive_entry* e = nullptr;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        std::string name = archive_entry_pathname(e), bytes;
        char buffer[4096];
        // Appends 4096-byte chunks until archive_read_data returns 0 at the end of the entry or a
        // negative value on error.
        for (la_ssize_t n; (n = archive_read_data(a, buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(n));
        files[name.substr(name.find('/') + 1)] = bytes;
    }
    archive_read_free(a);
    return files;
}

// Runs the window's doctor against a SystemFixture instead of the real machine, with a fixed
// redaction, so reports and bundles can be compared exactly.
class DoctorWindow : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        // The lambda reads fx on each doctor run, so the users, devices and programs a test adds
        // after SetUp are seen.
        form->Doctor().inputs = [this] { return fx.Inputs(); };
        // A fixed redaction makes bundle text predictable: the bundle test expects
        // "/home/alice/frota.orvcfg" to come out as "~/frota.orvcfg".
        form->Doctor().redaction = [](const SystemPaths&) { return Redaction{"/home/alice", "alice", "bancada7"}; };
    }
    // alice is not in dialout and ModemManager has no rule: two fixes that need root.
    void TwoRootFixes(bool withPkexec) {
        fx.SetUser(false, false);
        fx.AddDevice("ttyACM0");
        fx.AddProcess(812, "ModemManager");
        // pkexec is put under the fixture root with mode 04755; with TwoRootFixes(false) the
        // report offers no Corrigir and shows sudo commands.
        if (withPkexec) {
            fx.AddProgram("usr/bin/pkexec");
            ::chmod((fx.Root() / "usr/bin/pkexec").c_str(), 04755);
        }
    }

    SystemFixture fx;
};

TEST_F(DoctorWindow, TheLogsContextMenuEndsWithTheTwoItems) {
    std::unique_ptr<QMenu> menu(form->BuildLogMenu(QPoint(5, 5)));
    const QList<QAction*> actions = menu->actions();
    // At least four actions: one of the log's own items, the separator and the two new items.
    ASSERT_GE(actions.size(), 4);
    EXPECT_TRUE(actions[actions.size() - 3]->isSeparator());
    EXPECT_EQ(actions[actions.size() - 2]->text(), QString("Diagnóstico..."));
    EXPECT_EQ(actions[actions.size() - 1]->text(), QString("Gerar pacote de suporte..."));
    // The log's own items come first, as before.
    EXPECT_FALSE(actions.front()->isSeparator());
    EXPECT_EQ(form->Log->contextMenuPolicy(), Qt::CustomContextMenu);
    // No other menu changed.
    EXPECT_FALSE(form->PM_Config->actions().contains(form->MI_Doctor));
}

// A healthy setup: the report must equal RunDoctor on the same inputs, with no fix offered,
// nothing run, no box and the log unchanged.
TEST_F(DoctorWindow, DiagnosisShowsTheReportAndChangesNothing) {
    fx.SetUser(true, true);
    fx.AddDevice("ttyACM0");
    const auto logBefore = LogLines();
    form->MI_Doctor->trigger();
    ASSERT_EQ(fake.doctor.shown.size(), 1u);
    EXPECT_EQ(fake.doctor.shown[0].report, RunDoctor(fx.Inputs()).Text());
    EXPECT_FALSE(fake.doctor.shown[0].offerFix);  // nothing needs root
    EXPECT_TRUE(fake.doctor.ran.empty());
    EXPECT_TRUE(fake.boxes.shown.empty());
    EXPECT_EQ(LogLines(), logBefore);
}

TEST_F(DoctorWindow, CorrigirRunsOnePkexecCommandOnlyAfterSayingExactlyWhatItDoes) {
    TwoRootFixes(true);
    const RootFixPlan plan = RootFixPlanOf(RunDoctor(fx.Inputs()));
    // The first report's button is Corrigir and the second report is closed; IDYES accepts the
    // confirmation box.
    fake.doctor.fixPresses = {true, false};
    fake.boxes.answer = IDYES;
    form->MI_Doctor->trigger();
    ASSERT_EQ(fake.doctor.shown.size(), 2u);  // the report, then the report after the fix
    EXPECT_TRUE(fake.doctor.shown[0].offerFix);
    ASSERT_EQ(fake.boxes.shown.size(), 2u);
    EXPECT_EQ(fake.boxes.shown[0].text, RootFixDescription(plan));
    EXPECT_EQ(fake.boxes.shown[0].caption, "Corrigir");
    EXPECT_EQ(fake.boxes.shown[0].flags, MB_YESNO | MB_ICONQUESTION);
    ASSERT_EQ(fake.doctor.ran.size(), 1u);
    // Both fixes go into one command, run through the pkexec under the fixture root.
    EXPECT_EQ(fake.doctor.ran[0], RootFixCommand(plan, fx.Root() / "usr/bin/pkexec"));
    EXPECT_EQ(fake.boxes.shown[1].text,
              "Correção feita. Reconecte a unidade. Entre de novo na sessão para que o grupo valha.");
}

TEST_F(DoctorWindow, WithoutConfirmationNothingRuns) {
    TwoRootFixes(true);
    // Each refusal leads back to the report, so three presses give three reports and two
    // confirmation boxes, and nothing runs.
    fake.doctor.fixPresses = {true, true, false};
    fake.boxes.answer = IDNO;
    form->MI_Doctor->trigger();
    EXPECT_TRUE(fake.doctor.ran.empty());
    EXPECT_EQ(fake.boxes.shown.size(), 2u);  // asked twice, refused twice
    EXPECT_EQ(fake.doctor.shown.size(), 3u);
}

TEST_F(DoctorWindow, WithoutPolkitCorrigirIsNotOfferedAndTheFixesStayCommands) {
    TwoRootFixes(false);
    // The press is queued but the report never offers the button, so no confirmation box appears.
    fake.doctor.fixPresses = {true};
    form->MI_Doctor->trigger();
    ASSERT_EQ(fake.doctor.shown.size(), 1u);
    EXPECT_FALSE(fake.doctor.shown[0].offerFix);
    EXPECT_NE(fake.doctor.shown[0].report.find("Correção: sudo usermod -aG dialout alice"), std::string::npos);
    EXPECT_TRUE(fake.doctor.ran.empty());
    EXPECT_TRUE(fake.boxes.shown.empty());
}

TEST_F(DoctorWindow, AFailedOrCancelledPkexecSaysNothingWasChanged) {
    TwoRootFixes(true);
    fake.doctor.fixPresses = {true, false};
    // With the fake run exiting with status 126, the result box reports that nothing was changed
    // instead of the success text.
    fake.doctor.exits = {126};
    fake.boxes.answer = IDYES;
    form->MI_Doctor->trigger();
    ASSERT_EQ(fake.boxes.shown.size(), 2u);
    EXPECT_EQ(fake.boxes.shown[1].text, "Autorização cancelada: nada foi alterado.");
    EXPECT_EQ(fake.boxes.shown[1].flags, MB_OK | MB_ICONEXCLAMATION);
}

TEST_F(DoctorWindow, TheBundleHoldsTheLogSinceTheWindowStartedAndTheConnectedUnit) {
    sim::TempDir out("orvel-bundle");
    fx.SetUser(true, true);
    fx.AddDevice("ttyACM0");
    // Logged before the port opens; the bundle must still hold it afterwards, redacted, and ahead
    // of the connection line.
    form->AppendLog("Configuração carregada de /home/alice/frota.orvcfg");
    // Opening the port clears the window's log, not the bundle's.
    fake.port.pseudoTerminal = false;  // a real unit
    OpenPortDirect("ttyACM0");
    form->ButtonVCPState(true);
    // The identifier words print as eight hex digits each, and the values 3, 2 and 43 come out as
    // "Hardware: 3" and "Firmware: v2.43".
    form->DeviceInfo = DeviceInfo{{0x0000ABCD, 0x12345678, 0x9ABCDEF0}, 3, 0, 2, 43, 0x1F000};
    form->InfoHandled = true;
    const std::string path = out.File("suporte.tar.gz");
    // The fake save dialog answers with this path, so the bundle is written there.
    fake.files.answer = path;
    form->MI_SupportBundle->trigger();

    ASSERT_EQ(fake.files.asked.size(), 1u);
    const auto& asked = fake.files.asked[0];
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.caption, "Gerar pacote de suporte");
    EXPECT_EQ(asked.filter, "Pacote de suporte (*.tar.gz);;Todos os arquivos (*)");
    EXPECT_EQ(asked.defaultSuffix, "tar.gz");
    // rfind(prefix, 0) == 0 is a starts-with test; the rest of the suggested name is not checked.
    EXPECT_EQ(asked.suggestedName.rfind("orveltool-suporte-", 0), 0u);
    EXPECT_EQ(LogLines().back(), "Pacote de suporte gravado em " + path);

    const auto files = ReadBundle(path);
    ASSERT_TRUE(files.contains("registro-da-janela.txt"));
    const std::string& log = files.at("registro-da-janela.txt");
    // Bundle log lines carry a two-space indent; comparing the two offsets proves the order of the
    // lines.
    const size_t loaded = log.find("  Configuração carregada de ~/frota.orvcfg\n");
    const size_t opened = log.find("  Conexão aberta...\n");
    EXPECT_NE(loaded, std::string::npos) << log;
    EXPECT_NE(opened, std::string::npos) << log;
    EXPECT_LT(loaded, opened);
    EXPECT_EQ(files.at("unidade.txt").rfind("Unidade conectada na porta ttyACM0\nIdentificador: 0000ABCD 12345678 "
                                             "9ABCDEF0\nHardware: 3\nFirmware: v2.43\n",
                                             0),
              0u)
        << files.at("unidade.txt");
    EXPECT_TRUE(files.contains("diagnostico.txt"));
}

TEST_F(DoctorWindow, ABundleThatCannotBeWrittenSaysWhy) {
    // A folder that does not exist makes the write fail; the error box begins with the path after
    // a "\r\n".
    fake.files.answer = "/nonexistent-folder-of-orvel/suporte.tar.gz";
    form->MI_SupportBundle->trigger();
    ASSERT_EQ(fake.boxes.shown.size(), 1u);
    EXPECT_EQ(fake.boxes.shown[0].caption, "Erro");
    EXPECT_EQ(fake.boxes.shown[0].text.rfind("Não foi possível salvar o arquivo\r\n/nonexistent-folder-of-orvel/", 0),
              0u);
    // An empty answer means the save dialog was cancelled, so no new box may appear.
    fake.files.answer.reset();  // cancelled: nothing at all
    form->MI_SupportBundle->trigger();
    EXPECT_EQ(fake.boxes.shown.size(), 1u);
}

TEST(QtDoctorDialogs, TheBoxOffersCorrigirOnlyWhenAskedAndShowsTheReportAsIs) {
    const std::string report = "Diagnóstico\n\n[FALHA] Porta ttyACM0: sem permissão.\n";
    for (const bool offer : {true, false}) {
        // Widgets are found by object name ("report", "close", "fix"), so renaming them breaks
        // these lookups.
        const auto dialog = QtDoctorDialogs::ReportDialog(report, offer);
        EXPECT_EQ(dialog->windowTitle(), QString("Diagnóstico"));
        EXPECT_EQ(dialog->findChild<QPlainTextEdit*>("report")->toPlainText().toStdString(), report);
        EXPECT_TRUE(dialog->findChild<QPlainTextEdit*>("report")->isReadOnly());
        EXPECT_EQ(dialog->findChild<QPushButton*>("close")->text(), QString("Fechar"));
        QPushButton* fix = dialog->findChild<QPushButton*>("fix");
        EXPECT_EQ(fix != nullptr, offer);
        if (fix) {
            EXPECT_EQ(fix->text(), QString("Corrigir"));
        }
    }
}

TEST(QtDoctorDialogs, RunWaitsForTheCommandAndGivesItsStatus) {
    QtDoctorDialogs dialogs;
    // Run gives the exit code only for a normal exit; a program that cannot start or is killed by
    // a signal yields nullopt.
    EXPECT_EQ(dialogs.Run({"/bin/sh", "-c", "exit 3"}), std::optional<int>(3));
    EXPECT_EQ(dialogs.Run({"/bin/sh", "-c", "true"}), std::optional<int>(0));
    EXPECT_EQ(dialogs.Run({"/nonexistent/orvel-pkexec"}), std::nullopt);
    EXPECT_EQ(dialogs.Run({"/bin/sh", "-c", "kill -9 $$"}), std::nullopt);  // no normal exit
}

}  // namespace
}  // namespace orvel::testing
