// Configuration files and the production list export: the editor's context menu, Ctrl+S
// and Ctrl+O, and the identifier list's "Salvar lista..." and "Copiar".
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "config/config_file.h"
#include "config/editor_controls.h"
#include "config/field_validation.h"
#include "config_fixture.h"
#include "id_log/id_list_text.h"

namespace orvel::testing {
namespace {

// Returns an empty vector when the file cannot be opened. A missing file and an empty file
// therefore look alike to the caller.
Bytes FileBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    return Bytes(all.begin(), all.end());
}

// Both the open and the byte count written are asserted, so a short write fails the test instead
// of leaving a truncated fixture.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
}

Bytes ImageBytes(const Image& image) { return Bytes(image.begin(), image.end()); }

// Compares every member of `EditorValues` one by one: list indexes, the edit texts as a whole
// array, and each option.
bool SameEditor(const EditorValues& a, const EditorValues& b) {
    return a.PING == b.PING && a.A232 == b.A232 && a.B232 == b.B232 && a.texts == b.texts && a.OPT_ACP == b.OPT_ACP &&
           a.OPT_ACN == b.OPT_ACN && a.OPT_VMX == b.OPT_VMX && a.OPT_VCH == b.OPT_VCH && a.OPT_RPX == b.OPT_RPX &&
           a.OPT_OSC == b.OPT_OSC && a.OPT_BGL == b.OPT_BGL;
}

class ConfigFileTest : public ConfigFormTest {
protected:
    // The temporary folder must exist before any path is built from it. A failed creation stops
    // the test here.
    void SetUp() override {
        ConfigFormTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }

    std::string PathOf(const char* name) const { return dir.filePath(name).toStdString(); }

    // A configuration typed by hand: every field away from both presets.
    void TypeEdited() {
        // The indexes refer to the item lists the fixture fills in.
        form->CB_PING->SetItemIndex(7);  // 120 s
        form->CB_A232->SetItemIndex(3);  // 115200
        form->CB_B232->SetItemIndex(0);  // 9600
        // The texts are in the order `Edits()` returns the boxes, ACP first and TBGL last.
        const char* texts[] = {"12", "13", "99", "7", "60", "9", "5200", "3", "15", "11", "22", "850", "4"};
        for (size_t i = 0; i < kConfigEditCount; ++i) Edits()[i]->setText(texts[i]);
        form->CB_BZ_ACP->setChecked(true);
        form->CB_BZ_VMX_WH->setChecked(true);
        form->CB_EV_VMX_OUT->setChecked(true);
        form->CB_BZ_VCH_IN->setChecked(true);
        form->CB_BZ_VCH_OUT->setChecked(true);
        form->CB_EV_RPX_IN->setChecked(true);
        form->CB_BZ_OSC_OUT->setChecked(true);
        form->CB_EV_BGL_IN->setChecked(true);
        form->CB_EV_BGL_OUT->setChecked(true);
    }

    // What opening a connection does to the editor.
    void ClearEditor() {
        // An index of -1 leaves each list with no selection, as after the start-up.
        for (DropDownList* l : {form->CB_PING, form->CB_A232, form->CB_B232}) l->SetItemIndex(-1);
        for (QLineEdit* e : Edits()) e->clear();
        // Every check box in the configuration group is unticked, whatever group it sits in.
        for (QCheckBox* b : form->GB_Config->findChildren<QCheckBox*>()) b->setChecked(false);
    }

    void SaveTo(const std::string& path) {
        // The fake file dialog returns this path, and the menu handler then saves to it.
        fake.files.answer = path;
        form->MI_SaveConfigFileClick();
    }
    void LoadFrom(const std::string& path) {
        // Same as `SaveTo`, but through the open command.
        fake.files.answer = path;
        form->MI_OpenConfigFileClick();
    }

    // Neither saving nor loading goes near the unit.
    void ExpectNothingSent() {
        // These four checks together show that CONFIGURAR's path was not taken. No bytes reached
        // the port, no job was queued, and the write image is still all zero.
        EXPECT_TRUE(fake.port.writes.empty());
        EXPECT_EQ(form->TransferJob.JobCode, 0);
        EXPECT_EQ(form->TransferJob.Data, nullptr);
        EXPECT_TRUE(std::all_of(form->WriteImage.begin(), form->WriteImage.end(), [](uint8_t b) { return b == 0; }));
    }

    QTemporaryDir dir;
};

// ------------------------------------------------------------------ saving

TEST_F(ConfigFileTest, TheSavedFileIsTheImageConfigurarWouldSend) {
    // Each case fills the editor by a different route before saving.
    struct Case {
        const char* what;
        std::function<void()> fill;
    } cases[] = {
        {"default preset", [&] { form->B_SetDefaultsClick(); }},
        {"Rotaval preset", [&] { form->B_SetRotavalClick(); }},
        {"edited by hand", [&] { TypeEdited(); }},
    };
    // Numbers the saved files saved1, saved2 and saved3, so the presets' files can still be
    // checked after the loop.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The form is rebuilt for each case so every case starts from a fresh editor and an
        // all-zero write image. The temporary folder belongs to this fixture object and keeps the
        // earlier files.
        TearDown();
        SetUp();
        // The fakes' records are emptied so the counts below see only this case.
        fake.files.asked.clear();
        fake.boxes.shown.clear();
        // Filling must not itself ask for a file or show a box; the checks below would catch
        // either.
        c.fill();
        const std::string path = PathOf(("saved" + std::to_string(++n) + ".orvcfg").c_str());
        SaveTo(path);
        EXPECT_TRUE(fake.boxes.shown.empty());
        ExpectNothingSent();
        // Exactly one save dialog is asked for, with the "orvcfg" suffix and a filter offering
        // "*.orvcfg".
        ASSERT_EQ(fake.files.asked.size(), 1u);
        EXPECT_TRUE(fake.files.asked[0].save);
        EXPECT_EQ(fake.files.asked[0].defaultSuffix, "orvcfg");
        EXPECT_NE(fake.files.asked[0].filter.find("*.orvcfg"), std::string::npos);
        EXPECT_EQ(LogLines().back(), "Configuração salva em " + path);

        // CONFIGURAR is pressed only after `ExpectNothingSent`, because it fills `WriteImage`. The
        // saved file must equal the image it would send.
        form->B_SetConfigClick();
        EXPECT_EQ(FileBytes(path), Bytes(form->WriteImage.begin(), form->WriteImage.end()));
    }
    // The presets' files are the images the unit is known to accept.
    EXPECT_EQ(FileBytes(PathOf("saved1.orvcfg")), ImageBytes(BuiltImage(kDefaultPresetFields)));
    EXPECT_EQ(FileBytes(PathOf("saved2.orvcfg")), ImageBytes(BuiltImage(kRotavalPresetFields)));
}

TEST_F(ConfigFileTest, ARefusedFieldWritesNoFileAndIsHandledAsConfigurarDoes) {
    TypeEdited();
    // Two fields are spoiled: VMX is 151 and TVMX is empty.
    form->ED_VMX->setText("151");
    form->ED_TVMX->clear();
    const std::string path = PathOf("refused.orvcfg");
    SaveTo(path);
    ASSERT_EQ(fake.boxes.shown.size(), 1u);
    // Only one box appears, naming the VMX group "[Velocidade]". Validation stops at the first
    // refused field.
    EXPECT_EQ(fake.boxes.shown[0].text, "Parâmetro inválido!\r\n[Velocidade]");
    EXPECT_EQ(fake.boxes.shown[0].caption, "Erro");
    EXPECT_EQ(fake.boxes.shown[0].flags, uint32_t{MB_OK | MB_ICONEXCLAMATION});
    // The refused edit is emptied while the valid fields keep their text. ACP still shows "12".
    EXPECT_EQ(form->ED_VMX->text(), "");
    EXPECT_EQ(form->ED_ACP->text(), "12");
    // Validation runs before the dialog. A refused editor never reaches the file name question.
    EXPECT_TRUE(fake.files.asked.empty());  // no file name is asked for a refused editor
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    ExpectNothingSent();

    // PING now has no selection and VMX is valid, while TVMX is still empty. The box names PING,
    // so PING is checked ahead of TVMX.
    form->CB_PING->SetItemIndex(-1);
    form->ED_VMX->setText("99");
    SaveTo(path);
    ASSERT_EQ(fake.boxes.shown.size(), 2u);
    EXPECT_EQ(fake.boxes.shown[1].text, "Parâmetro inválido!\r\n[PING]");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

TEST_F(ConfigFileTest, ACancelledDialogWritesNothingAndSaysNothing) {
    form->B_SetDefaultsClick();
    // With no answer set, the fake dialog behaves as if the user cancelled.
    fake.files.answer.reset();
    const size_t logLines = LogLines().size();
    form->MI_SaveConfigFileClick();
    EXPECT_EQ(fake.files.asked.size(), 1u);
    EXPECT_TRUE(fake.boxes.shown.empty());
    // A cancel adds no log line, shows no box and leaves the folder empty.
    EXPECT_EQ(LogLines().size(), logLines);
    EXPECT_TRUE(dir.isValid() && QDir(dir.path()).isEmpty());
}

TEST_F(ConfigFileTest, AFileThatCannotBeWrittenIsReportedAndNotAnnounced) {
    form->B_SetDefaultsClick();
    // Each path fails to open for writing for a different reason. The second case is the temporary
    // folder itself.
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {PathOf("no-such-folder/x.orvcfg"), "a pasta não existe."},
        {dir.path().toStdString(), "já existe uma pasta com esse nome."},
    };
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path);
        fake.boxes.shown.clear();
        SaveTo(path);
        ASSERT_EQ(fake.boxes.shown.size(), 1u);
        EXPECT_EQ(fake.boxes.shown[0].caption, "Erro");
        // The box gives the path between "\r\n" separators, followed by the reason for the
        // failure.
        EXPECT_EQ(fake.boxes.shown[0].text, "Não foi possível salvar o arquivo\r\n" + path + "\r\n" + why);
        for (const std::string& line : LogLines()) EXPECT_EQ(line.find("Configuração salva"), std::string::npos);
    }
    // A save into a folder that does not exist must not create that folder.
    EXPECT_FALSE(QDir(dir.filePath("no-such-folder")).exists());
}

TEST_F(ConfigFileTest, SavingOverAnEarlierFileReplacesItWhole) {
    const std::string path = PathOf("fleet.orvcfg");
    // The earlier file is larger than an image and filled with a marker byte. Any leftover tail
    // would show in the comparison.
    WriteBytes(path, Bytes(5000, 0x55));
    form->B_SetRotavalClick();
    SaveTo(path);
    // The file is replaced whole: its length and bytes are exactly the image's.
    EXPECT_EQ(FileBytes(path), ImageBytes(BuiltImage(kRotavalPresetFields)));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"fleet.orvcfg"});  // no temporary left
}

// ------------------------------------------------------------------ loading

TEST_F(ConfigFileTest, ASavedFileLoadedIntoAClearedEditorSavesAsTheSameBytes) {
    TypeEdited();
    // Snapshot of the typed editor, taken before it is saved and then cleared.
    const EditorValues typed = ReadEditorValues(*form);
    SaveTo(PathOf("a.orvcfg"));
    ClearEditor();

    // The load runs once with CONFIGURAR disabled and once enabled. Loading must leave that button
    // as it found it.
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "CONFIGURAR enabled" : "CONFIGURAR disabled");
        form->B_SetConfig->setEnabled(enabled);
        LoadFrom(PathOf("a.orvcfg"));
        EXPECT_TRUE(fake.boxes.shown.empty());
        EXPECT_TRUE(SameEditor(ReadEditorValues(*form), typed));
        EXPECT_EQ(form->B_SetConfig->isEnabled(), enabled);
        EXPECT_EQ(LogLines().back(), "Configuração carregada de " + PathOf("a.orvcfg"));
    }
    // Three dialogs have been asked for: one save and two loads. Index 1 is the first load, which
    // is not a save dialog.
    ASSERT_EQ(fake.files.asked.size(), 3u);
    EXPECT_FALSE(fake.files.asked[1].save);
    EXPECT_NE(fake.files.asked[1].filter.find("*.orvcfg"), std::string::npos);

    SaveTo(PathOf("b.orvcfg"));
    // Load followed by save reproduces the file byte for byte.
    EXPECT_EQ(FileBytes(PathOf("b.orvcfg")), FileBytes(PathOf("a.orvcfg")));
    ExpectNothingSent();
    // None of the read-back's own steps: no verdict in the log, no repair.
    for (const std::string& line : LogLines()) {
        EXPECT_EQ(line.find("Leitura da configuração"), std::string::npos);
        EXPECT_EQ(line.find("inválida"), std::string::npos);
    }
}

TEST_F(ConfigFileTest, RefusedFilesLeaveTheEditorAsItWas) {
    const Image good = BuiltImage(kRotavalPresetFields);
    // Copies the good Rotaval image and applies one change to it, so each case differs from a
    // valid file by one thing.
    auto with = [&](const std::function<void(Bytes&)>& change) {
        Bytes b = ImageBytes(good);
        change(b);
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        const char* why;
    } cases[] = {
        {"2031 bytes", with([](Bytes& b) { b.pop_back(); }), "o arquivo tem 2031 bytes; uma configuração tem 2032."},
        {"2033 bytes", with([](Bytes& b) { b.push_back(0xFF); }), "o arquivo tem 2033 bytes; uma configuração tem 2032."},
        {"empty", Bytes{}, "o arquivo tem 0 bytes; uma configuração tem 2032."},
        {"a large file", Bytes(100000, 0xFF), "o arquivo tem 100000 bytes; uma configuração tem 2032."},
        {"magic CA FE F0 DB", with([](Bytes& b) { b[3] = 0xDB; }), "o arquivo não começa com CA FE F0 DA."},
        {"wrong SUM24", with([](Bytes& b) { ++b[38]; }), "a soma de verificação não confere."},
        {"field changed, sum kept", with([](Bytes& b) { b[19] = 120; }), "a soma de verificação não confere."},
        {"length 2024", with([](Bytes& b) { b[4] = 0x07; b[5] = 0xE8; }),
         "o comprimento declarado passa do fim da configuração."},
    };
    // The editor is filled first so any change made by a refused load would show.
    TypeEdited();
    const EditorValues before = ReadEditorValues(*form);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.boxes.shown.clear();
        const std::string path = PathOf("bad.orvcfg");
        // Every case writes the same path, replacing the previous case's bytes.
        WriteBytes(path, c.bytes);
        LoadFrom(path);
        ASSERT_EQ(fake.boxes.shown.size(), 1u);
        EXPECT_EQ(fake.boxes.shown[0].caption, "Erro");
        // The reason is appended to one fixed prefix.
        EXPECT_EQ(fake.boxes.shown[0].text, std::string("Arquivo de configuração inválido: ") + c.why);
        EXPECT_TRUE(SameEditor(ReadEditorValues(*form), before));
        // A refused load leaves CONFIGURAR disabled.
        EXPECT_FALSE(form->B_SetConfig->isEnabled());
    }
    ExpectNothingSent();
}

TEST_F(ConfigFileTest, AFileThatCannotBeReadIsReportedAndChangesNothing) {
    TypeEdited();
    const EditorValues before = ReadEditorValues(*form);
    // The two paths are a file that does not exist and a folder given where a file is expected.
    for (const std::string& path : {PathOf("missing.orvcfg"), dir.path().toStdString()}) {
        SCOPED_TRACE(path);
        fake.boxes.shown.clear();
        LoadFrom(path);
        ASSERT_EQ(fake.boxes.shown.size(), 1u);
        EXPECT_EQ(fake.boxes.shown[0].caption, "Erro");
        // `rfind(..., 0) == 0` checks only that the text starts with the prefix and path. The
        // reason after it is left unchecked here.
        EXPECT_EQ(fake.boxes.shown[0].text.rfind("Não foi possível abrir o arquivo\r\n" + path + "\r\n", 0), 0u);
        EXPECT_TRUE(SameEditor(ReadEditorValues(*form), before));
    }
    fake.boxes.shown.clear();
    // With no answer set, the dialog counts as cancelled. No box is shown and the editor stays as
    // it was.
    fake.files.answer.reset();  // cancelled
    form->MI_OpenConfigFileClick();
    EXPECT_TRUE(fake.boxes.shown.empty());
    EXPECT_TRUE(SameEditor(ReadEditorValues(*form), before));
}

TEST_F(ConfigFileTest, APipeOrDeviceChosenAsAFileIsRefusedWithItsReasonAtOnce) {
    TypeEdited();
    const EditorValues before = ReadEditorValues(*form);
    const std::string fifo = PathOf("fila.orvcfg");
    // `mkfifo` creates a named pipe in the temporary folder. Reading it plainly would wait for a
    // writer, so the test can finish only if the file type is checked before reading.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {fifo, "é uma fila (FIFO), não um arquivo comum."},
        {"/dev/zero", "é um dispositivo, não um arquivo comum."},
    };
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path);
        fake.boxes.shown.clear();
        LoadFrom(path);
        ASSERT_EQ(fake.boxes.shown.size(), 1u);
        EXPECT_EQ(fake.boxes.shown[0].caption, "Erro");
        EXPECT_EQ(fake.boxes.shown[0].text, "Não foi possível abrir o arquivo\r\n" + path + "\r\n" + why);
        EXPECT_TRUE(SameEditor(ReadEditorValues(*form), before));
    }
}

TEST_F(ConfigFileTest, AnAcceptedFileIsShownAsTheReadBackShowsIt) {
    // Values a unit may hold but the editor's lists cannot show, an option digit over its
    // limit, a speed over the write's bound: the image passes the acceptance test all the same.
    ConfigFields odd = kDefaultPresetFields;
    // 61 matches none of PING's items, so the list is left with no selection.
    odd.PING = 61;      // in no entry: the list is left empty
    odd.A232 = 384;     // 38400, in no entry either
    odd.B232 = 576;     // 57600
    odd.OPT_VMX = 40;   // "Durante" only
    odd.OPT_ACP = 2;    // event digit over its limit: that box keeps its state
    odd.VMX = 200;      // shown as it is
    const std::string path = PathOf("odd.orvcfg");
    // The image is built directly from the fields, bypassing the editor's validation.
    WriteBytes(path, ImageBytes(BuiltImage(odd)));

    // The editor starts from a typed state so every change made by the load is visible.
    TypeEdited();  // PING 120, CB_BZ_ACP ticked, CB_EV_ACP not
    // Ticked here so the test can show the load clearing it.
    form->CB_BZ_VMX_IN->setChecked(true);
    LoadFrom(path);
    EXPECT_TRUE(fake.boxes.shown.empty());
    EXPECT_EQ(form->CB_PING->ItemIndex(), -1);
    EXPECT_EQ(form->CB_A232->ItemIndex(), -1);
    // A stored B232 of 576 is shown as the rate 57600, which is in the list.
    EXPECT_EQ(form->CB_B232->currentText(), "57600");
    EXPECT_EQ(form->ED_VMX->text(), "200");
    EXPECT_EQ(form->ED_RPX->text(), "4500");
    // OPT_VMX 40 has tens digit 4, shown as "Durante", which ticks only the during box. Its units
    // digit 0 ticks no event box.
    EXPECT_TRUE(form->CB_BZ_VMX_WH->isChecked());
    EXPECT_FALSE(form->CB_BZ_VMX_IN->isChecked());
    EXPECT_FALSE(form->CB_BZ_VMX_OUT->isChecked());
    EXPECT_FALSE(form->CB_EV_VMX_IN->isChecked());
    EXPECT_FALSE(form->CB_BZ_ACP->isChecked());  // buzzer digit 0
    EXPECT_FALSE(form->CB_EV_ACP->isChecked());  // digit 2 over the limit: kept as it was
    ExpectNothingSent();

    // The same image read back from a unit shows the same editor.
    const EditorValues loaded = ReadEditorValues(*form);
    // The editor is put back into a typed state, with all three lists also emptied, before the
    // read-back's display runs.
    TypeEdited();
    form->CB_BZ_VMX_IN->setChecked(true);
    form->CB_PING->SetItemIndex(-1);
    form->CB_A232->SetItemIndex(-1);
    form->CB_B232->SetItemIndex(-1);
    // The unit's read-back path decodes the same image and shows it. It must end in the same
    // editor state as loading the file.
    ShowConfigFields(*form, DecodeConfigImage(BuiltImage(odd)));
    EXPECT_TRUE(SameEditor(ReadEditorValues(*form), loaded));

    // Port B's list, showing 57600 now, is emptied by a rate in no entry.
    odd.B232 = 1;
    WriteBytes(path, ImageBytes(BuiltImage(odd)));
    LoadFrom(path);
    EXPECT_TRUE(fake.boxes.shown.empty());
    // The list is emptied rather than left showing its earlier 57600.
    EXPECT_EQ(form->CB_B232->ItemIndex(), -1);
}

// ------------------------------------------------------------------ menu and shortcuts

class ConfigFileWindowTest : public ConfigFileTest {
protected:
    void SetUp() override {
        ConfigFileTest::SetUp();
        // The window is shown and made active so shortcuts and context menus are delivered as they
        // would be in use.
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
};

TEST_F(ConfigFileWindowTest, TheEditorsMenuOffersBothCommandsWithTheirShortcuts) {
    // The file commands come first; the unit history's items follow them.
    const QList<QAction*> items = form->PM_Config->actions();
    // The file commands lead the editor menu, and further items may follow them.
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items[0]->text().toStdString(), "Salvar configuração em arquivo...");
    EXPECT_EQ(items[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_EQ(items[1]->text().toStdString(), "Abrir configuração de arquivo...");
    EXPECT_EQ(items[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));

    // A right click on a caption or a group inside the editor opens it; the edit boxes keep
    // their own menu.
    for (QWidget* target : {static_cast<QWidget*>(form->GB_Config), static_cast<QWidget*>(form->Label1),
                            static_cast<QWidget*>(form->GB_VMX), static_cast<QWidget*>(form->CB_BZ_VMX_IN)}) {
        SCOPED_TRACE(target->objectName().toStdString());
        // A synthetic right-click at (2, 2) on the target, with the global position mapped from
        // the target's own coordinates.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(target, &event);
        EXPECT_TRUE(form->PM_Config->isVisible());
        // The menu is hidden before the next target, so each visibility check sees only its own
        // click.
        form->PM_Config->hide();
    }
    // The edit boxes keep Qt's default menu policy, so a right-click on them shows their own
    // editing menu instead.
    for (QLineEdit* e : Edits()) EXPECT_EQ(e->contextMenuPolicy(), Qt::DefaultContextMenu);
}

TEST_F(ConfigFileWindowTest, CtrlSAndCtrlOReachTheirCommandsWhateverHasTheFocus) {
    form->B_SetDefaultsClick();
    // Every dialog is cancelled, so the shortcuts can be counted without any file being written.
    fake.files.answer.reset();  // each dialog is cancelled
    QWidget* const focused[] = {form->ED_VMX, form->ED_RBGL, form->CB_PING, form->CB_BZ_RPX_IN, form->Log,
                                form->LogIdList, form->B_FwJump, nullptr};
    for (QWidget* w : focused) {
        SCOPED_TRACE(w ? w->objectName().toStdString() : "nothing focused");
        if (w) w->setFocus();
        else if (QApplication::focusWidget()) QApplication::focusWidget()->clearFocus();
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        const QString text = form->ED_VMX->text();
        // The text and the capture position are snapshotted, to show below that the chords changed
        // neither.
        const uint8_t capture = form->CapturePos;
        fake.files.asked.clear();
        QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier);
        // Each chord opens exactly one dialog, save first and then open, whichever widget has the
        // focus.
        ASSERT_EQ(fake.files.asked.size(), 2u);
        EXPECT_TRUE(fake.files.asked[0].save);
        EXPECT_FALSE(fake.files.asked[1].save);
        // The chords are neither captured as code characters nor typed into a field.
        EXPECT_EQ(form->CapturePos, capture);
        EXPECT_EQ(form->ED_VMX->text(), text);
    }
    // Plain keys still go to the capture and the focused field.
    form->ED_TVMX->setFocus();
    form->ED_TVMX->clear();
    const uint8_t capture = form->CapturePos;
    QTest::keyClick(form->ED_TVMX, Qt::Key_7);
    EXPECT_EQ(form->ED_TVMX->text(), "7");
    // A plain digit reaches both the focused edit and the capture, advancing `CapturePos` by
    // exactly one.
    EXPECT_EQ(form->CapturePos, capture + 1);
    EXPECT_TRUE(fake.boxes.shown.empty());
}

// ------------------------------------------------------------------ the production list

DeviceInfo Unit(uint32_t w0, uint32_t w1, uint32_t w2) {
    // Only the three identifier words vary between calls. The hardware type and firmware version
    // are fixed.
    DeviceInfo d;
    d.UnitId[0] = w0;
    d.UnitId[1] = w1;
    d.UnitId[2] = w2;
    d.HardwareType = 4;
    d.FirmwareMajor = 2;
    d.FirmwareMinor = 43;
    return d;
}

TEST_F(ConfigFileTest, TheListIsSavedAndCopiedLineForLine) {
    // Logging three units fills the list in call order.
    form->LogUnitId(Unit(0x0012ABCD, 0xFFFFFFFF, 0x1));
    form->LogUnitId(Unit(0, 0, 7));
    form->LogUnitId(Unit(0xDEADBEEF, 0x10, 0x20));
    const std::vector<std::string> shown = Lines(form->LogIdList);
    ASSERT_EQ(shown.size(), 3u);
    // Each word is written as eight uppercase hex digits, zero padded and separated by spaces. 0x1
    // becomes "00000001", and each line ends with "\n".
    const std::string expected = "0012ABCD FFFFFFFF 00000001\n00000000 00000000 00000007\nDEADBEEF 00000010 00000020\n";

    const std::string path = PathOf("linha.txt");
    fake.files.answer = path;
    form->MI_SaveIdListClick();
    ASSERT_EQ(fake.files.asked.size(), 1u);
    EXPECT_TRUE(fake.files.asked[0].save);
    // The save dialog for the list uses the "txt" suffix.
    EXPECT_EQ(fake.files.asked[0].defaultSuffix, "txt");
    const Bytes saved = FileBytes(path);
    EXPECT_EQ(std::string(saved.begin(), saved.end()), expected);
    EXPECT_EQ(LogLines().back(), "Lista salva em " + path);

    // The clipboard is emptied first, so its text can only come from the copy command.
    QApplication::clipboard()->clear();
    form->MI_CopyIdListClick();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected);

    // The list itself is left as it was.
    EXPECT_EQ(Lines(form->LogIdList), shown);
    // Saving and copying leave the list, its count label and `LoggedIdCount` unchanged.
    EXPECT_EQ(form->L_IdList->text(), "3");
    EXPECT_EQ(form->LoggedIdCount, 3);

    fake.files.answer = PathOf("no-such-folder/linha.txt");
    form->MI_SaveIdListClick();
    // An unwritable path for the list is reported in a single "Erro" box.
    ASSERT_EQ(fake.boxes.shown.size(), 1u);
    EXPECT_EQ(fake.boxes.shown[0].caption, "Erro");

    // A cleared list holds no line at all, not one empty line.
    form->L_ClearClick();
    fake.files.answer = PathOf("vazia.txt");
    form->MI_SaveIdListClick();
    // An emptied list still writes a file, and that file has zero bytes.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(PathOf("vazia.txt"))));
    EXPECT_TRUE(FileBytes(PathOf("vazia.txt")).empty());
    form->MI_CopyIdListClick();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "");
}

TEST_F(ConfigFileWindowTest, TheListsMenuOffersSaveAndCopyOnlyWhenSomethingIsListed) {
    const QList<QAction*> items = form->PM_IdList->actions();
    // The list's menu holds exactly two items, save first and copy second.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text().toStdString(), "Salvar lista...");
    EXPECT_EQ(items[1]->text().toStdString(), "Copiar");
    auto rightClick = [&] {
        // The list's context menu is raised on its viewport, since that is where a scroll area
        // receives the mouse event.
        QWidget* viewport = form->LogIdList->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(viewport, &event);
        EXPECT_TRUE(form->PM_IdList->isVisible());
        form->PM_IdList->hide();
    };
    rightClick();
    // With nothing listed, both items are disabled. One logged unit enables them at the next
    // right-click.
    EXPECT_FALSE(form->MI_SaveIdList->isEnabled());
    EXPECT_FALSE(form->MI_CopyIdList->isEnabled());
    form->LogUnitId(Unit(1, 2, 3));
    rightClick();
    EXPECT_TRUE(form->MI_SaveIdList->isEnabled());
    EXPECT_TRUE(form->MI_CopyIdList->isEnabled());
}

TEST(IdListText, OneLineFeedAfterEachLine) {
    // An empty list gives an empty string. Every line, including the last, is followed by one
    // "\n".
    EXPECT_EQ(IdListText({}), "");
    EXPECT_EQ(IdListText({"A"}), "A\n");
    EXPECT_EQ(IdListText({"A", "B"}), "A\nB\n");
}

}  // namespace
}  // namespace orvel::testing
