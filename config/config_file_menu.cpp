// Configuration files: the editor's context menu with Ctrl+S and Ctrl+O. Saving validates
// and builds exactly the image "CONFIGURAR" would send; loading shows a file as a
// read-back shows an accepted image. Neither touches WriteImage, TransferJob or the port.
#include <QKeySequence>
#include <array>

#include "app/Unit1.h"
#include "config/config_file.h"
#include "config/config_image.h"
#include "config/editor_controls.h"
#include "platform/file_io.h"

namespace orvel {

namespace {
constexpr const char* kConfigFileFilter = "Configuração OrvelTool (*.orvcfg);;Todos os arquivos (*)";
constexpr const char* kSuggestedConfigFile = "configuracao.orvcfg";
}  // namespace

void TForm1::BindConfigFileMenu() {
    auto item = [this](const char* text, QKeyCombination key, void (TForm1::*handler)()) {
        auto* action = new QAction(QString::fromUtf8(text), this);
        action->setShortcut(QKeySequence(key));
        // Window-wide, so the chord works whichever control has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        addAction(action);
        return action;
    };
    MI_SaveConfigFile = item("Salvar configuração em arquivo...", Qt::CTRL | Qt::Key_S, &TForm1::MI_SaveConfigFileClick);
    MI_OpenConfigFile = item("Abrir configuração de arquivo...", Qt::CTRL | Qt::Key_O, &TForm1::MI_OpenConfigFileClick);
    PM_Config = new QMenu;  // a popup of its own, deleted with the window
    PM_Config->addAction(MI_SaveConfigFile);
    PM_Config->addAction(MI_OpenConfigFile);
    // The edit boxes keep their own menu (cut, copy, paste); a right click anywhere else
    // in the editor reaches the group box.
    GB_Config->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(GB_Config, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PM_Config->popup(GB_Config->mapToGlobal(pos)); });
}

void TForm1::MI_SaveConfigFileClick() {
    RunAtTopLevel([this] {
        std::array<uint8_t, kConfigImageBytes> image{};
        if (!BuildEditorImage(image)) return;
        const auto path = Files().SaveFileName("Salvar configuração em arquivo", kConfigFileFilter,
                                               kConfigFileSuffix, kSuggestedConfigFile);
        if (!path) return;
        SaveUserFile(*path, image, "Configuração salva em " + *path);
    });
}

void TForm1::MI_OpenConfigFileClick() { RunAtTopLevel([this] { OpenConfigFile(); }); }

void TForm1::OpenConfigFile() {
    if (RefuseEditorFillDuringRead()) return;
    const auto path = Files().OpenFileName("Abrir configuração de arquivo", kConfigFileFilter);
    if (!path) return;
    // A read may have begun while the dialog was open.
    if (RefuseEditorFillDuringRead()) return;
    const auto image = ReadConfigFile(*path);
    if (!image) return;
    ShowImageInEditor(*image);
    AppendLog("Configuração carregada de " + *path);
}

std::optional<std::array<uint8_t, kConfigImageBytes>> TForm1::ReadConfigFile(const std::string& path) {
    // One byte more than an image, so that a longer file is told apart from an image.
    const FileHead head = ReadFileHead(path, kConfigImageBytes + 1);
    if (head.error) {
        platform_.boxes.Show("Não foi possível abrir o arquivo\r\n" + path + "\r\n" + *head.error, "Erro",
                             MB_OK | MB_ICONEXCLAMATION);
        return std::nullopt;
    }
    if (const auto why = ConfigFileFault(head.bytes, head.size)) {
        platform_.boxes.Show(InvalidConfigFileMessage(*why), "Erro", MB_OK | MB_ICONEXCLAMATION);
        return std::nullopt;
    }
    std::array<uint8_t, kConfigImageBytes> image{};
    std::copy_n(head.bytes.begin(), kConfigImageBytes, image.begin());
    return image;
}

void TForm1::ShowImageInEditor(std::span<const uint8_t, kConfigImageBytes> image) {
    ClearConfigLists();  // as a read does before its read-back
    ShowConfigFields(*this, DecodeConfigImage(image));
}

}  // namespace orvel
