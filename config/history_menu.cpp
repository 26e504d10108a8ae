// The unit history in the editor's context menu: restoring one of the connected unit's
// backups, comparing the editor with a file, a preset or a backup and taking chosen values,
// and exporting the editor as text. None of them sends anything to the unit: restored and
// applied values wait for "CONFIGURAR" like a loaded file.
#include <algorithm>

#include "app/Unit1.h"
#include "config/config_compare.h"
#include "config/config_file.h"
#include "config/config_image.h"
#include "config/editor_controls.h"
#include "history/unit_history.h"
#include "platform/file_io.h"

namespace orvel {

namespace {

constexpr const char* kConfigFileFilter = "Configuração OrvelTool (*.orvcfg);;Todos os arquivos (*)";
constexpr const char* kTextFileFilter = "Texto (*.txt);;Todos os arquivos (*)";
constexpr const char* kCompareCaption = "Comparar com";

// The boxes of an option digit, lowest bit first.
std::vector<QCheckBox*> DigitBoxes(const TForm1& f, CompareField field) {
    using F = CompareField;
    auto of = [&f](Condition c, bool buzzer) -> std::vector<QCheckBox*> {
        const ConditionBoxes b = BoxesOf(f, c);
        if (buzzer) return {b.bzIn, b.bzOut, b.bzWh};
        return {b.evIn, b.evOut};
    };
    switch (field) {
        case F::BZ_ACP: return {f.CB_BZ_ACP};
        case F::EV_ACP: return {f.CB_EV_ACP};
        case F::BZ_ACN: return {f.CB_BZ_ACN};
        case F::EV_ACN: return {f.CB_EV_ACN};
        case F::BZ_VMX: return of(Condition::VMX, true);
        case F::EV_VMX: return of(Condition::VMX, false);
        case F::BZ_VCH: return of(Condition::VCH, true);
        case F::EV_VCH: return of(Condition::VCH, false);
        case F::BZ_RPX: return of(Condition::RPX, true);
        case F::EV_RPX: return of(Condition::RPX, false);
        case F::BZ_OSC: return of(Condition::OSC, true);
        case F::EV_OSC: return of(Condition::OSC, false);
        case F::BZ_BGL: return of(Condition::BGL, true);
        case F::EV_BGL: return of(Condition::BGL, false);
        default: return {};
    }
}

std::optional<ConfigEdit> EditOf(CompareField field) {
    using F = CompareField;
    switch (field) {
        case F::ACP: return ConfigEdit::ACP;
        case F::ACN: return ConfigEdit::ACN;
        case F::VMX: return ConfigEdit::VMX;
        case F::TVMX: return ConfigEdit::TVMX;
        case F::VCH: return ConfigEdit::VCH;
        case F::TVCH: return ConfigEdit::TVCH;
        case F::RPX: return ConfigEdit::RPX;
        case F::TRPX: return ConfigEdit::TRPX;
        case F::TOSC: return ConfigEdit::TOSC;
        case F::XOSC: return ConfigEdit::XOSC;
        case F::VBGL: return ConfigEdit::VBGL;
        case F::RBGL: return ConfigEdit::RBGL;
        case F::TBGL: return ConfigEdit::TBGL;
        default: return std::nullopt;
    }
}

// Puts one compared value into the editor as the read-back would show it; setting a box
// runs its rule, as a click would.
void ApplyField(TForm1& f, CompareField field, uint32_t value) {
    switch (field) {
        case CompareField::PING:
            if (const auto i = TableIndex(kPingTable, value)) f.CB_PING->SetItemIndex(*i);
            return;
        case CompareField::A232:
            if (const auto i = TableIndex(kRateTable, value)) f.CB_A232->SetItemIndex(*i);
            return;
        case CompareField::B232:
            if (const auto i = TableIndex(kRateTable, value)) f.CB_B232->SetItemIndex(*i);
            return;
        default: break;
    }
    if (const auto edit = EditOf(field)) {
        ShowNumber(EditFor(f, *edit), value);
        return;
    }
    int bit = 0;
    for (QCheckBox* box : DigitBoxes(f, field)) box->setChecked((value >> bit++) & 1);
}


}  // namespace

void TForm1::BindHistoryMenu() {
    auto item = [this](QWidget* menu, const char* text, void (TForm1::*handler)()) {
        auto* action = new QAction(QString::fromUtf8(text), menu);
        // Their dialogs must not open inside a receive event (the port would stall).
        connect(action, &QAction::triggered, this,
                [this, handler] { RunAtTopLevel([this, handler] { (this->*handler)(); }); });
        menu->addAction(action);
        return action;
    };
    PM_Config->addSeparator();
    MI_RestoreBackup = item(PM_Config, "Restaurar cópia anterior...", &TForm1::MI_RestoreBackupClick);
    PM_Compare = new QMenu(QStringLiteral("Comparar com..."), PM_Config);  // deleted with PM_Config
    PM_Config->addMenu(PM_Compare);
    MI_CompareFile = item(PM_Compare, "Arquivo...", &TForm1::MI_CompareFileClick);
    MI_CompareDefaults = item(PM_Compare, "Configuração padrão", &TForm1::MI_CompareDefaultsClick);
    MI_CompareRotaval = item(PM_Compare, "Configuração Rotaval", &TForm1::MI_CompareRotavalClick);
    MI_CompareBackup = item(PM_Compare, "Cópia anterior desta unidade...", &TForm1::MI_CompareBackupClick);
    MI_ExportText = item(PM_Config, "Exportar como texto...", &TForm1::MI_ExportTextClick);
    connect(PM_Config, &QMenu::aboutToShow, this, [this] { UpdateHistoryMenu(); });
    UpdateHistoryMenu();
}

std::string TForm1::ConnectedUnitCode() const {
    // InfoHandled is cleared when the port opens and set once a unit has announced itself on
    // it, so DeviceInfo then names the unit on the other end, not one connected before.
    if (!VCP.Connected() || !InfoHandled) return {};
    return UnitIdCode(DeviceInfo.UnitId);
}

void TForm1::UpdateHistoryMenu() {
    const std::string unit = ConnectedUnitCode();
    const bool backups = !unit.empty() && !ListBackups(HistoryRoot(), unit).empty();
    MI_RestoreBackup->setEnabled(backups);
    MI_CompareBackup->setEnabled(backups);
}

std::optional<std::pair<std::vector<uint8_t>, std::string>> TForm1::ChooseUnitBackup(const std::string& caption,
                                                                                      const std::string& okText) {
    const std::string unit = ConnectedUnitCode();
    if (unit.empty() || !platform_.history) return std::nullopt;
    // Only this unit's folder is listed: another unit's configuration is never offered.
    std::vector<std::pair<std::vector<uint8_t>, std::string>> images;
    std::vector<BackupRow> rows;
    std::optional<ConfigFields> newest;  // the newest image that can be shown
    std::vector<uint8_t> newestBytes;
    for (const BackupEntry& entry : ListBackups(HistoryRoot(), unit)) {
        auto bytes = ReadBackup(entry.path);
        if (!bytes) continue;  // not one the tool kept
        BackupRow row;
        row.time = LocalTimeText(entry.time);
        if (ConfigFileFault(*bytes, bytes->size())) {
            // A blank or spoilt image read from the unit: kept, listed, never loaded.
            row.valid = false;
            row.ping = row.vmx = row.rpx = "-";
            row.differences = "inválida";
        } else {
            const ConfigFields fields =
                DecodeConfigImage(std::span<const uint8_t, kConfigImageBytes>(bytes->data(), kConfigImageBytes));
            row.ping = CompareValueText(CompareField::PING, fields.PING);
            row.vmx = std::to_string(fields.VMX);
            row.rpx = std::to_string(fields.RPX);
            if (!newest) {
                newest = fields;
                newestBytes = *bytes;
                row.differences = "(a mais recente)";
            } else {
                std::string names;
                for (const std::string& name : DifferingFieldNames(fields, *newest))
                    names += (names.empty() ? "" : ", ") + name;
                // Equal fields in other bytes: the fill, which the unit does not use.
                row.differences = !names.empty() ? names : *bytes == newestBytes ? "nenhuma" : "nenhuma nos campos";
            }
        }
        rows.push_back(std::move(row));
        images.emplace_back(std::move(*bytes), rows.back().time);
    }
    if (rows.empty()) return std::nullopt;
    const auto chosen = platform_.history->ChooseBackup(caption, okText, rows);
    // Events run while the dialog is up: if the unit went or another took its place, what
    // was chosen is no longer this unit's.
    if (!chosen || *chosen >= images.size() || !rows[*chosen].valid || ConnectedUnitCode() != unit)
        return std::nullopt;
    return std::move(images[*chosen]);
}

void TForm1::MI_RestoreBackupClick() {
    // A running read would overwrite the editor when it ends.
    if (RefuseEditorFillDuringRead()) return;
    const auto backup = ChooseUnitBackup("Restaurar cópia anterior", "Abrir no editor");
    if (!backup || RefuseEditorFillDuringRead()) return;
    ShowImageInEditor(std::span<const uint8_t, kConfigImageBytes>(backup->first.data(), kConfigImageBytes));
    AppendLog("Configuração carregada da cópia de " + backup->second);
}

void TForm1::CompareEditorWith(std::span<const uint8_t, kConfigImageBytes> image, const std::string& otherName) {
    const ConfigView other = ViewOfImage(DecodeConfigImage(image));
    const std::vector<FieldDifference> diffs = CompareConfigs(ViewOfEditor(ReadEditorValues(*this)), other);
    const std::string caption = std::string(kCompareCaption) + " " + otherName;
    if (diffs.empty()) {
        platform_.boxes.Show("Nenhuma diferença entre o editor e \"" + otherName + "\".", caption,
                             MB_OK | MB_ICONASTERISK);
        return;
    }
    if (!platform_.history) return;
    std::vector<DifferenceRow> rows;
    for (const FieldDifference& d : diffs) rows.push_back({d.name, d.editorText, d.otherText, d.applicable});
    const auto ticked = platform_.history->ChooseDifferences(caption, otherName, rows);
    if (!ticked || RefuseEditorFillDuringRead()) return;
    // In image order, whatever order the dialog answered in; a value the editor cannot show
    // is never applied.
    std::vector<size_t> order = *ticked;
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (size_t i : order) {
        if (i >= diffs.size() || !diffs[i].applicable) continue;
        const auto value = other[static_cast<size_t>(diffs[i].field)];
        if (value) ApplyField(*this, diffs[i].field, *value);
    }
}

void TForm1::MI_CompareFileClick() {
    const auto path = Files().OpenFileName("Comparar com arquivo", kConfigFileFilter);
    if (!path) return;
    if (const auto image = ReadConfigFile(*path)) CompareEditorWith(*image, *path);
}

void TForm1::MI_CompareDefaultsClick() {
    std::array<uint8_t, kConfigImageBytes> image{};
    BuildConfigImage(kDefaultPresetFields, image);
    CompareEditorWith(image, "Configuração padrão");
}

void TForm1::MI_CompareRotavalClick() {
    std::array<uint8_t, kConfigImageBytes> image{};
    BuildConfigImage(kRotavalPresetFields, image);
    CompareEditorWith(image, "Configuração Rotaval");
}

void TForm1::MI_CompareBackupClick() {
    const auto backup = ChooseUnitBackup("Comparar com cópia anterior", "Comparar");
    if (!backup) return;
    CompareEditorWith(std::span<const uint8_t, kConfigImageBytes>(backup->first.data(), kConfigImageBytes),
                      "Cópia de " + backup->second);
}

void TForm1::MI_ExportTextClick() {
    // Checked and built exactly as a save is, so the text says what "CONFIGURAR" would send.
    std::array<uint8_t, kConfigImageBytes> image{};
    if (!BuildEditorImage(image)) return;
    // What it is, of which unit and when, as comment lines other tools pass over.
    const std::string unit = ConnectedUnitCode().empty() ? std::string("nenhuma conectada")
                                                         : UnitIdListText(DeviceInfo.UnitId);
    const std::string text = "# OrvelTool v" + std::to_string(ToolVersion.Major) + "." +
                             std::to_string(ToolVersion.Minor) + "." + static_cast<char>(ToolVersion.Release) +
                             " - configuração do editor\n# Unidade: " + unit + "\n# Data: " +
                             IsoLocal(platform_.clock.Now()) + "\n" + ConfigText(DecodeConfigImage(image));
    const auto path = Files().SaveFileName("Exportar como texto", kTextFileFilter, "txt", "configuracao.txt");
    if (!path) return;
    SaveUserFile(*path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                 "Configuração exportada em " + *path);
}

}  // namespace orvel
