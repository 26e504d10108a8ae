// The unit history in the editor's context menu: restoring a backup of the connected unit,
// comparing the editor with a file, a preset or a backup and applying chosen values, and
// exporting the editor as text. Nothing of it sends anything to the unit.
#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "config/config_compare.h"
#include "config/editor_controls.h"
#include "config_fixture.h"
#include "history/unit_history.h"
#include "link/frame.h"
#include "platform/qt_history_dialogs.h"

namespace orvel::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kUnitA[3] = {0x4F52564C, 0x53494D00, 0x0000000A};
constexpr uint32_t kUnitB[3] = {0x4F52564C, 0x53494D00, 0x0000000B};

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool SameEditor(const EditorValues& a, const EditorValues& b) {
    return a.PING == b.PING && a.A232 == b.A232 && a.B232 == b.B232 && a.texts == b.texts && a.OPT_ACP == b.OPT_ACP &&
           a.OPT_ACN == b.OPT_ACN && a.OPT_VMX == b.OPT_VMX && a.OPT_VCH == b.OPT_VCH && a.OPT_RPX == b.OPT_RPX &&
           a.OPT_OSC == b.OPT_OSC && a.OPT_BGL == b.OPT_BGL;
}

class HistoryMenuTest : public ConfigFormTest {
protected:
    // The environment is changed before the base SetUp runs, so whatever that setup builds already
    // sees this test's data home and time zone.
    void SetUp() override {
        ASSERT_TRUE(data.isValid());
        const char* old = std::getenv("XDG_DATA_HOME");
        oldDataHome = old ? old : "";
        setenv("XDG_DATA_HOME", data.path().toLocal8Bit().constData(), 1);
        // Local times are shown: the bench is in Brasília (UTC-3 all year).
        const char* tz = std::getenv("TZ");
        // TZ is kept as an optional, so a TZ that was unset can be unset again on teardown rather
        // than left as an empty value.
        oldTz = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "BRT3", 1);
        // tzset makes the C library reread TZ; without it, local time conversions would keep the
        // zone read earlier.
        tzset();
        ConfigFormTest::SetUp();
    }
    void TearDown() override {
        // Undoes SetUp in reverse order: the base teardown runs first, then the environment is put
        // back.
        ConfigFormTest::TearDown();
        setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
        if (oldTz) setenv("TZ", oldTz->c_str(), 1);
        else unsetenv("TZ");
        // Rereads the restored TZ so later tests convert local times with their own zone.
        tzset();
    }
    // Unit `id` identified on the open port.
    void Connect(const uint32_t id[3]) {
        // The unit counts as identified without any exchange on the port: its identifier is copied
        // into DeviceInfo and InfoHandled is set, and the history items look at both together with
        // the open port.
        OpenPortDirect();
        std::copy(id, id + 3, form->DeviceInfo.UnitId);
        form->InfoHandled = true;
    }
    // Stores the image built from `fields` in the history as a backup of unit `id` taken at `at`;
    // any result other than Stored fails the test.
    static void Keep(const uint32_t id[3], const ConfigFields& fields, std::chrono::system_clock::time_point at) {
        const Image image = BuiltImage(fields);
        ASSERT_EQ(KeepBackup(HistoryRoot(), UnitIdCode(id), image, at).kind, BackupResult::Kind::Stored);
    }
    // Paths are inside the fixture's temporary directory, which QTemporaryDir removes with the
    // fixture.
    std::string PathOf(const char* name) const { return data.filePath(name).toStdString(); }

    QTemporaryDir data;
    std::string oldDataHome;
    std::optional<std::string> oldTz;
    // A fixed instant at 09:00 UTC. With TZ set to BRT3 it is shown as 06:00 local, and t0 + 1h as
    // 07:00, as the expected row times check.
    const std::chrono::system_clock::time_point t0 = std::chrono::sys_days{std::chrono::year{2026} / 12 / 1} + 9h;
};

// Backups made from this preset differ only in VMX and RPX, so the tests can tell rows apart by
// the VMX and RPX columns while every row shows PING "30".
ConfigFields Custom(uint8_t vmx, uint16_t rpx) {
    ConfigFields f = kDefaultPresetFields;
    f.VMX = vmx;
    f.RPX = rpx;
    f.PING = 30;
    return f;
}

TEST_F(HistoryMenuTest, RestoreAndCompareWithABackupAreOfferedOnlyForAConnectedUnitWithBackups) {
    Keep(kUnitB, Custom(90, 3000), t0);
    // Both items are always enabled together, so the helper checks that and reports only one of
    // them.
    auto offered = [&] {
        form->UpdateHistoryMenu();
        EXPECT_EQ(form->MI_RestoreBackup->isEnabled(), form->MI_CompareBackup->isEnabled());
        return form->MI_RestoreBackup->isEnabled();
    };
    EXPECT_FALSE(offered()) << "no port";
    Connect(kUnitA);
    EXPECT_FALSE(offered()) << "only another unit has backups";
    // The click handlers are called directly, past the disabled items, so they must refuse on
    // their own and not only through the menu state.
    form->MI_RestoreBackupClick();
    form->MI_CompareBackupClick();
    EXPECT_TRUE(fake.history.backupsAsked.empty()) << "another unit's backups are never listed";

    Keep(kUnitA, Custom(80, 3100), t0);
    EXPECT_TRUE(offered());
    form->InfoHandled = false;  // the port reopened: no unit has announced itself yet
    EXPECT_FALSE(offered());
    form->InfoHandled = true;
    // With the port closed, the identified unit no longer counts, even though InfoHandled is still
    // set.
    fake.port.Close();
    EXPECT_FALSE(offered()) << "the unit left";
    // The items are in the editor's context menu, after the file items.
    const auto actions = form->PM_Config->actions();
    EXPECT_TRUE(actions.contains(form->MI_RestoreBackup));
    EXPECT_TRUE(actions.contains(form->PM_Compare->menuAction()));
    EXPECT_TRUE(actions.contains(form->MI_ExportText));
    // The captions are compared exactly as the user sees them.
    EXPECT_EQ(form->MI_RestoreBackup->text(), "Restaurar cópia anterior...");
    EXPECT_EQ(form->PM_Compare->title(), "Comparar com...");
    EXPECT_EQ(form->MI_ExportText->text(), "Exportar como texto...");
}

TEST_F(HistoryMenuTest, RestoreListsThisUnitsBackupsNewestFirstAndShowsTheChosenOneAsALoadedFileWouldBe) {
    Keep(kUnitA, Custom(80, 3100), t0);
    Keep(kUnitA, Custom(95, 3200), t0 + 1h);
    Keep(kUnitB, Custom(70, 3300), t0 + 2h);
    Connect(kUnitA);
    // Rows are newest first, so index 1 is the backup taken at t0 and index 0 the one taken at t0
    // + 1h.
    fake.history.backupAnswer = 1;  // the older one
    // The write count and the write button's state are taken before the restore, to show
    // afterwards that restoring sends nothing and neither arms nor disarms "CONFIGURAR".
    const size_t writes = fake.port.writes.size();
    const bool setConfig = form->B_SetConfig->isEnabled();
    form->MI_RestoreBackupClick();

    ASSERT_EQ(fake.history.backupsAsked.size(), 1u);
    EXPECT_EQ(fake.history.backupsAsked[0].caption, "Restaurar cópia anterior");
    EXPECT_EQ(fake.history.backupsAsked[0].okText, "Abrir no editor");
    const auto& rows = fake.history.backupsAsked[0].rows;
    // Unit B's backup is the newest in the history but is left out, so only two rows remain.
    ASSERT_EQ(rows.size(), 2u);
    // Local time: 10:00 and 09:00 UTC in Brasília.
    EXPECT_EQ(rows[0].time, "01/12/2026 07:00:00");
    EXPECT_EQ(rows[1].time, "01/12/2026 06:00:00");
    EXPECT_EQ(rows[0].ping, "30");
    EXPECT_EQ(rows[0].vmx, "95");
    EXPECT_EQ(rows[0].rpx, "3200");
    EXPECT_EQ(rows[1].vmx, "80");

    // Snapshot of the editor right after the restore, before anything else changes it.
    const EditorValues restored = ReadEditorValues(*form);
    // Loading the same image from a file shows the same editor.
    const std::string file = PathOf("older.orvcfg");
    const Image older = BuiltImage(Custom(80, 3100));
    // The file holds the same bytes that were kept as the older backup.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(older.data()), older.size());
    // The editor is set to the Rotaval preset first, so the file load has to rewrite every field
    // and the comparison cannot pass just because nothing changed.
    form->B_SetRotavalClick();
    fake.files.answer = file;
    form->MI_OpenConfigFileClick();
    EXPECT_TRUE(SameEditor(restored, ReadEditorValues(*form)));
    EXPECT_EQ(restored.Text(ConfigEdit::VMX), "80");
    // The restore's message is the line before the last one, so the later steps logged exactly one
    // line after it.
    EXPECT_EQ(LogLines().at(LogLines().size() - 2), "Configuração carregada da cópia de 01/12/2026 06:00:00");
    EXPECT_EQ(fake.port.writes.size(), writes) << "nothing is sent";
    EXPECT_EQ(form->B_SetConfig->isEnabled(), setConfig);
}

TEST_F(HistoryMenuTest, ABackupChosenAfterItsUnitLeftIsNotShown) {
    Keep(kUnitA, Custom(80, 3100), t0);
    Keep(kUnitB, Custom(70, 3300), t0);
    Connect(kUnitA);
    form->B_SetDefaultsClick();
    const EditorValues before = ReadEditorValues(*form);
    fake.history.backupAnswer = 0;
    // While the dialog is up, unit B takes A's place on the port.
    fake.history.whileOpen = [&] { std::copy(kUnitB, kUnitB + 3, form->DeviceInfo.UnitId); };
    form->MI_RestoreBackupClick();
    // whileOpen is still set, so the compare's dialog swaps unit B in again and its differences
    // are never asked for.
    std::copy(kUnitA, kUnitA + 3, form->DeviceInfo.UnitId);
    form->MI_CompareBackupClick();
    // Both dialogs opened, so each refusal came after an answer, not before the dialog.
    EXPECT_EQ(fake.history.backupsAsked.size(), 2u);
    EXPECT_TRUE(SameEditor(before, ReadEditorValues(*form)));
    EXPECT_TRUE(fake.history.differencesAsked.empty());
}

// A read still running would overwrite the editor when it ends: restoring and applying are
// refused while it runs, before the dialog and after it (a read may begin while it is up).
TEST_F(HistoryMenuTest, RestoreAndApplyAreRefusedWhileAReadRuns) {
    Keep(kUnitA, Custom(80, 3100), t0);
    Connect(kUnitA);
    form->B_SetDefaultsClick();
    const EditorValues before = ReadEditorValues(*form);
    // The same line is logged for each refusal, which lets the count below tell how many happened.
    const std::string refused = "Leitura da configuração em andamento: o editor não foi alterado.";
    fake.history.backupAnswer = 0;
    // All three rows are ticked, so an apply that was not refused would change the editor.
    fake.history.differencesAnswer = std::vector<size_t>{0, 1, 2};

    // First case: the read is already running, so the handler refuses before any dialog opens.
    form->ReadRunning = true;
    form->MI_RestoreBackupClick();
    EXPECT_TRUE(fake.history.backupsAsked.empty()) << "no dialog while the read runs";
    form->ReadRunning = false;

    // Second case: the read begins while the dialog is up, so the refusal comes after the answer.
    fake.history.whileOpen = [&] { form->ReadRunning = true; };
    form->MI_RestoreBackupClick();
    form->ReadRunning = false;
    // Comparing is not refused while a read runs, so the differences dialog still opens; only
    // applying the ticked rows is refused. Together with the two restore refusals, that gives the
    // three lines counted below.
    form->MI_CompareBackupClick();
    form->ReadRunning = false;
    EXPECT_EQ(fake.history.backupsAsked.size(), 2u);
    EXPECT_EQ(fake.history.differencesAsked.size(), 1u);
    EXPECT_TRUE(SameEditor(before, ReadEditorValues(*form)));
    const auto lines = LogLines();
    // Three refusals: before the first restore dialog, after the second restore dialog, and after
    // the differences dialog.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), refused), 3);
}

// Chosen from the menu inside a receive event (here an acknowledgement of a running
// write), a history dialog opens only once the event has returned, and the write goes on.
TEST_F(HistoryMenuTest, MenuChoicesInsideAReceiveEventOpenTheirDialogsAfterIt) {
    Connect(kUnitA);
    form->B_SetRotavalClick();
    // An acknowledgement handled inside the first send is taken by the engine's next tick.
    form->Timer1->setInterval(5ms);
    bool triggered = false, askedInside = false;
    // Only config block frames of at least 11 bytes, with the command at offset 2, are handled.
    // The first one written inside a receive event also triggers the compare item.
    fake.port.onWrite = [&](const Bytes& frame) {
        if (frame.size() < 11 || frame[2] != kCmdConfigBlock) return;
        if (fake.port.InRxEvent() && !triggered) {
            triggered = true;
            // The QAction is triggered as the menu would trigger it, rather than calling the
            // handler, so it goes through the path that defers the dialog.
            form->MI_CompareDefaults->trigger();
            // If the dialog had opened during trigger(), it would already appear in
            // differencesAsked here.
            askedInside = !fake.history.differencesAsked.empty();
        }
        // Each block is acknowledged later, echoing the frame's bytes at offsets 7 and 8, so the
        // write can move on to its next block.
        fake.port.FeedLater(UnitFrame(kCmdAck, {frame[7], frame[8]}));
    };
    form->B_SetConfigClick();
    auto lastLine = [&] {
        const auto lines = LogLines();
        return lines.empty() ? std::string() : lines.back();
    };
    // Polls for the success line at most 400 times, so a stalled write fails the test instead of
    // hanging it.
    for (int i = 0; i < 400 && lastLine() != "Atualização concluída com sucesso!"; ++i) {
        RunEventsUntilIdle();
        QTest::qWait(1);
    }
    // Cleared so that no later write reaches a hook whose captured locals end with this test.
    fake.port.onWrite = nullptr;
    ASSERT_TRUE(triggered);
    EXPECT_FALSE(askedInside);
    EXPECT_EQ(fake.history.differencesAsked.size(), 1u);
    EXPECT_EQ(lastLine(), "Atualização concluída com sucesso!");
}

TEST_F(HistoryMenuTest, ApplyingSomeDifferencesChangesOnlyThoseFields) {
    // The editor holds the Rotaval preset and is compared with the default preset.
    form->B_SetRotavalClick();
    EditorValues expected = ReadEditorValues(*form);
    // An empty answer is a confirmed dialog with nothing ticked, so it applies nothing and leaves
    // `expected` valid.
    fake.history.differencesAnswer = std::vector<size_t>{};
    form->MI_CompareDefaultsClick();
    ASSERT_EQ(fake.history.differencesAsked.size(), 1u);
    const auto& asked = fake.history.differencesAsked[0];
    EXPECT_EQ(asked.otherName, "Configuração padrão");
    const auto& rows = asked.rows;
    // The rows are expected in the order of this comparison, so a diff's index is the row index
    // the dialog answers with.
    const auto diffs = CompareConfigs(ViewOfEditor(expected), ViewOfImage(kDefaultPresetFields));
    ASSERT_EQ(rows.size(), diffs.size());
    // Finds the row of a field; a field with no difference fails the test and falls back to row 0.
    auto rowOf = [&](CompareField field) {
        for (size_t i = 0; i < diffs.size(); ++i)
            if (diffs[i].field == field) return i;
        ADD_FAILURE() << "no row";
        return size_t{0};
    };
    EXPECT_EQ(rows[rowOf(CompareField::VMX)].field, "VELOCIDADE — Velocidade máxima permitida [km/h]");
    // The editor shows the Rotaval value 100, and the default preset has 120.
    EXPECT_EQ(rows[rowOf(CompareField::VMX)].editorValue, "100");
    EXPECT_EQ(rows[rowOf(CompareField::VMX)].otherValue, "120");

    // The PING, the speed limit, the rain speed's buzzer digit (ticks "Entrada") and the
    // coasting event digit; out of order and twice, as a dialog might answer.
    fake.history.differencesAnswer = std::vector<size_t>{rowOf(CompareField::EV_BGL), rowOf(CompareField::VMX),
                                                         rowOf(CompareField::PING), rowOf(CompareField::BZ_VCH),
                                                         rowOf(CompareField::VMX)};
    // Counted to show that applying values sends nothing to the unit.
    const size_t writes = fake.port.writes.size();
    form->MI_CompareDefaultsClick();
    // Each ticked row takes the default preset's value. A repeated or out-of-order index applies
    // its field once, with the same result.
    expected.PING = 8;
    expected.Text(ConfigEdit::VMX) = "120";
    expected.OPT_VCH = 13;  // buzzer "Entrada" with Rotaval's events kept
    expected.OPT_BGL = 1;   // event "Entrada" only, no buzzer as before
    EXPECT_TRUE(SameEditor(ReadEditorValues(*form), expected));
    // Applying changes only the editor and writes nothing to the port.
    EXPECT_EQ(fake.port.writes.size(), writes);

    // All of them: the editor is the default preset, and nothing differs any more.
    std::vector<size_t> all(diffs.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    // The editor is reset to Rotaval so that applying every row turns it into the default preset.
    form->B_SetRotavalClick();
    fake.history.differencesAnswer = all;
    form->MI_CompareDefaultsClick();
    const size_t asks = fake.history.differencesAsked.size();
    // The second compare finds no difference, so it shows a message box instead of the dialog.
    form->MI_CompareDefaultsClick();
    EXPECT_EQ(fake.history.differencesAsked.size(), asks) << "no dialog for equal configurations";
    ASSERT_FALSE(fake.boxes.shown.empty());
    EXPECT_EQ(fake.boxes.shown.back().text, "Nenhuma diferença entre o editor e \"Configuração padrão\".");
    EXPECT_EQ(fake.boxes.shown.back().caption, "Comparar com Configuração padrão");
}

TEST_F(HistoryMenuTest, AValueTheEditorCannotShowIsNeverApplied) {
    form->B_SetDefaultsClick();
    const EditorValues before = ReadEditorValues(*form);
    ConfigFields odd = kDefaultPresetFields;
    odd.PING = 61;     // in no entry of the list
    odd.OPT_VMX = 51;  // buzzer digit over its limit
    Image image = BuiltImage(odd);
    const std::string file = PathOf("odd.orvcfg");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    fake.files.answer = file;
    // Both rows are ticked, but neither can be applied, so the editor must stay as it was.
    fake.history.differencesAnswer = std::vector<size_t>{0, 1};
    form->MI_CompareFileClick();
    ASSERT_EQ(fake.history.differencesAsked.size(), 1u);
    const auto& rows = fake.history.differencesAsked[0].rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].applicable);
    // A value outside the list is shown as its number with a note, since the editor has no entry
    // for it.
    EXPECT_EQ(rows[0].otherValue, "61 (fora da lista)");
    EXPECT_FALSE(rows[1].applicable);
    EXPECT_TRUE(SameEditor(before, ReadEditorValues(*form)));

    // A file the unit would refuse is refused as loading refuses it.
    image[5] ^= 1;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    form->MI_CompareFileClick();
    // A refused file gets no differences dialog, only the error box.
    EXPECT_EQ(fake.history.differencesAsked.size(), 1u);
    ASSERT_FALSE(fake.boxes.shown.empty());
    EXPECT_EQ(fake.boxes.shown.back().caption, "Erro");
    // rfind at position 0 checks that the text starts with the prefix, whatever reason follows it.
    EXPECT_EQ(fake.boxes.shown.back().text.rfind("Arquivo de configuração inválido: ", 0), 0u);
}

TEST_F(HistoryMenuTest, ExportWritesTheCheckedFieldsAsTextAndRefusesWhatAWriteWouldRefuse) {
    form->B_SetRotavalClick();
    const std::string file = PathOf("config.txt");
    fake.files.answer = file;
    form->MI_ExportTextClick();
    const std::string exported = FileText(file);
    // The export starts with header lines, so only its end is compared with the preset's text; the
    // size check keeps substr in range.
    ASSERT_GE(exported.size(), ConfigText(kRotavalPresetFields).size());
    EXPECT_EQ(exported.substr(exported.size() - ConfigText(kRotavalPresetFields).size()),
              ConfigText(kRotavalPresetFields));
    EXPECT_EQ(LogLines().back(), "Configuração exportada em " + file);
    ASSERT_FALSE(fake.files.asked.empty());
    // The file was asked for with a save dialog.
    EXPECT_TRUE(fake.files.asked.back().save);

    // 151 is a speed the editor's check refuses, as it would refuse it before a write.
    form->ED_VMX->setText("151");
    const size_t asked = fake.files.asked.size();
    form->MI_ExportTextClick();
    // Fields are checked before the file dialog, so a refused field never asks for a file.
    EXPECT_EQ(fake.files.asked.size(), asked) << "no file asked for after a refused field";
    EXPECT_EQ(fake.boxes.shown.back().text, "Parâmetro inválido!\r\n[Velocidade]");
    // The earlier export is left untouched.
    EXPECT_EQ(FileText(file), exported);
}

TEST_F(HistoryMenuTest, FieldNamesAreTheEditorsOwnCaptions) {
    // Builds "group title — label texts", with the labels joined by spaces and one trailing colon
    // dropped from the last label.
    auto caption = [](const QGroupBox* g, std::initializer_list<const QLabel*> labels) {
        std::string text = g->title().trimmed().toStdString() + " — ";
        bool first = true;
        for (const QLabel* l : labels) {
            text += (first ? "" : " ") + l->text().toStdString();
            first = false;
        }
        if (!text.empty() && text.back() == ':') text.pop_back();
        return text;
    };
    EXPECT_EQ(CompareFieldName(CompareField::VMX), caption(form->GB_VMX, {form->L_VMX}));
    EXPECT_EQ(CompareFieldName(CompareField::TVCH), caption(form->GB_VCH, {form->L_TVCH}));
    EXPECT_EQ(CompareFieldName(CompareField::RPX), caption(form->GB_RPX, {form->L_RPX}));
    EXPECT_EQ(CompareFieldName(CompareField::TOSC), caption(form->GB_OSC, {form->L_TOSC, form->L_TOSC2}));
    EXPECT_EQ(CompareFieldName(CompareField::XOSC), caption(form->GB_OSC, {form->L_XOSC, form->L_XOSC2}));
    EXPECT_EQ(CompareFieldName(CompareField::RBGL), caption(form->GB_BGL, {form->L_RBGL}));
    EXPECT_EQ(CompareFieldName(CompareField::ACN), caption(form->GB_ACN, {form->L_ACN}));
    // PING has no group box, so its name is its label's text without the colon.
    EXPECT_EQ(CompareFieldName(CompareField::PING), "PING [s]");
    EXPECT_EQ(form->Label1->text().toStdString(), "PING [s]:");
    // The buzzer field of RPX is named by its group and its inner group, with no label.
    EXPECT_EQ(CompareFieldName(CompareField::BZ_RPX),
              form->GB_RPX->title().trimmed().toStdString() + " — " +
                  form->GB_RPX_IN->title().trimmed().toStdString());
}

TEST_F(HistoryMenuTest, TheListSaysWhichFieldsDifferFromTheNewestAndMarksAnInvalidImage) {
    ConfigFields a = Custom(80, 3100);
    ConfigFields b = a;
    b.TVMX = 12;      // beyond the three values the list shows
    b.OPT_BGL = 42;
    Keep(kUnitA, a, t0);
    Keep(kUnitA, b, t0 + 1h);
    Keep(kUnitA, a, t0 + 2h);  // back to the first: equal to an older one, not the newest
    // An image of all 0xFF bytes, stored directly as the newest backup, so the history holds an
    // invalid image.
    Image blank;
    blank.fill(0xFF);
    ASSERT_EQ(KeepBackup(HistoryRoot(), UnitIdCode(kUnitA), blank, t0 + 3h).kind, BackupResult::Kind::Stored);
    Connect(kUnitA);
    form->UpdateHistoryMenu();
    EXPECT_TRUE(form->MI_RestoreBackup->isEnabled());
    fake.history.backupAnswer = 0;  // the invalid one, were a dialog to answer it
    form->B_SetDefaultsClick();
    const EditorValues before = ReadEditorValues(*form);
    form->MI_RestoreBackupClick();
    ASSERT_EQ(fake.history.backupsAsked.size(), 1u);
    const auto& rows = fake.history.backupsAsked[0].rows;
    // Newest first: the invalid image, then a, b and a again.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_FALSE(rows[0].valid);
    EXPECT_EQ(rows[0].differences, "inválida");
    // t0 + 3h is 12:00 UTC, shown as 09:00 local.
    EXPECT_EQ(rows[0].time, "01/12/2026 09:00:00");
    EXPECT_TRUE(rows[1].valid);
    // Differences are counted from the newest valid backup, not from the invalid row above it.
    EXPECT_EQ(rows[1].differences, "(a mais recente)");
    EXPECT_EQ(rows[2].differences, "TVMX, OPT_BGL");
    EXPECT_EQ(rows[3].differences, "nenhuma");
    // Restoring with answer 0 picks the invalid row, and the editor stays as it was.
    EXPECT_TRUE(SameEditor(before, ReadEditorValues(*form))) << "an invalid image never reaches the editor";

    // "Comparar com" picks its backup with a button that says so.
    fake.history.backupAnswer = 2;
    // No answer stands for a cancelled differences dialog, so nothing is applied.
    fake.history.differencesAnswer = std::nullopt;
    form->MI_CompareBackupClick();
    ASSERT_EQ(fake.history.backupsAsked.size(), 2u);
    EXPECT_EQ(fake.history.backupsAsked[1].caption, "Comparar com cópia anterior");
    EXPECT_EQ(fake.history.backupsAsked[1].okText, "Comparar");
    ASSERT_EQ(fake.history.differencesAsked.size(), 1u);
    // Row 2 is the backup taken at t0 + 1h, that is 10:00 UTC, named by its local time.
    EXPECT_EQ(fake.history.differencesAsked[0].otherName, "Cópia de 01/12/2026 07:00:00");
}

TEST_F(HistoryMenuTest, TheTextExportSaysWhichUnitAndWhen) {
    Connect(kUnitA);
    form->B_SetRotavalClick();
    fake.clock.now = t0;  // 09:00 UTC
    const std::string file = PathOf("config.txt");
    fake.files.answer = file;
    form->MI_ExportTextClick();
    // Three header lines come before the field text: the program, the unit's identifier as three
    // hexadecimal words, and the local time with its UTC offset.
    EXPECT_EQ(FileText(file), "# OrvelTool v2.43.A - configuração do editor\n"
                              "# Unidade: 4F52564C 53494D00 0000000A\n"
                              "# Data: 2026-12-01T06:00:00-03:00\n" +
                                  ConfigText(kRotavalPresetFields));
    fake.port.Close();
    // Without a connected unit, the export still happens and says so in the unit line.
    form->MI_ExportTextClick();
    EXPECT_NE(FileText(file).find("# Unidade: nenhuma conectada\n"), std::string::npos) << FileText(file);
}

TEST(QtHistoryDialogs, TheDifferencesDialogTicksOnlyWhatCanBeAppliedAndAnswersWithTheTickedRows) {
    // The first row cannot be applied, and the other two can.
    const std::vector<DifferenceRow> rows = {
        {"PING [s]", "60", "61 (fora da lista)", false},
        {"VELOCIDADE — Velocidade máxima permitida [km/h]", "100", "120", true},
        {"VELOCIDADE — Tempo validação [segundos]", "10", "5", true},
    };
    const auto dialog =
        QtHistoryDialogs::DifferencesDialog("Comparar com Configuração padrão", "Configuração padrão", rows);
    auto* table = dialog->findChild<QTableWidget*>("rows");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 3);
    // Column 3 is headed by the name of what the editor is compared with.
    EXPECT_EQ(table->horizontalHeaderItem(3)->text(), "Configuração padrão");
    EXPECT_EQ(table->item(1, 1)->text().toStdString(), rows[1].field);
    EXPECT_FALSE(table->item(0, 0)->flags() & Qt::ItemIsUserCheckable);
    table->item(0, 0)->setCheckState(Qt::Checked);  // even if forced, it is not answered
    table->item(2, 0)->setCheckState(Qt::Checked);
    auto* ok = dialog->findChild<QPushButton*>("ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "Aplicar selecionados");
    int result = -1;
    // Captures the result the dialog finishes with, which TickedDifferences needs.
    QObject::connect(dialog.get(), &QDialog::finished, [&](int r) { result = r; });
    ok->click();
    // Only row 2 is answered: row 0 is ticked, but it is not applicable.
    EXPECT_EQ(QtHistoryDialogs::TickedDifferences(*dialog, result), std::vector<size_t>{2});
    // A rejected dialog gives no answer at all, which is not the same as an empty list.
    EXPECT_FALSE(QtHistoryDialogs::TickedDifferences(*dialog, QDialog::Rejected));
}

TEST(QtHistoryDialogs, TheBackupDialogStartsAtTheNewestAndAnswersWithTheChosenRow) {
    const std::vector<BackupRow> rows = {{"01/12/2026 07:00:00", "30", "95", "3200", "(a mais recente)", true},
                                         {"01/12/2026 06:00:00", "30", "80", "3100", "VMX, RPX", true}};
    const auto dialog = QtHistoryDialogs::BackupDialog("Comparar com cópia anterior", "Comparar", rows);
    auto* table = dialog->findChild<QTableWidget*>("rows");
    ASSERT_NE(table, nullptr);
    // The newest row, at the top, starts as the current one.
    EXPECT_EQ(table->currentRow(), 0);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Data (hora local)");
    EXPECT_EQ(table->horizontalHeaderItem(4)->text(), "Diferenças da mais recente");
    EXPECT_EQ(table->item(1, 2)->text(), "80");
    EXPECT_EQ(table->item(1, 4)->text(), "VMX, RPX");
    auto* ok = dialog->findChild<QPushButton*>("ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "Comparar");
    table->selectRow(1);
    EXPECT_EQ(QtHistoryDialogs::ChosenBackup(*dialog, QDialog::Accepted), size_t{1});
    // A rejected dialog gives no choice, whatever row is selected.
    EXPECT_FALSE(QtHistoryDialogs::ChosenBackup(*dialog, QDialog::Rejected));
}

TEST(QtHistoryDialogs, AnInvalidBackupIsListedButCannotBeChosen) {
    const std::vector<BackupRow> rows = {{"01/12/2026 07:00:00", "-", "-", "-", "inválida", false},
                                         {"01/12/2026 06:00:00", "30", "80", "3100", "(a mais recente)", true}};
    const auto dialog = QtHistoryDialogs::BackupDialog("Restaurar cópia anterior", "Abrir no editor", rows);
    auto* table = dialog->findChild<QTableWidget*>("rows");
    auto* ok = dialog->findChild<QPushButton*>("ok");
    ASSERT_NE(table, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(table->currentRow(), 1) << "the newest that can be chosen";
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(table->item(0, 4)->text(), "inválida");
    // The invalid row is shown but disabled, so it cannot be selected.
    EXPECT_FALSE(table->item(0, 0)->flags() & Qt::ItemIsEnabled);
    table->setCurrentCell(0, 0);  // even if forced, it is never the answer
    EXPECT_NE(QtHistoryDialogs::ChosenBackup(*dialog, QDialog::Accepted), std::optional<size_t>(0));

    const auto none = QtHistoryDialogs::BackupDialog("Restaurar cópia anterior", "Abrir no editor", {rows[0]});
    // With no valid row, the button stays disabled.
    EXPECT_FALSE(none->findChild<QPushButton*>("ok")->isEnabled());
}

}  // namespace
}  // namespace orvel::testing
