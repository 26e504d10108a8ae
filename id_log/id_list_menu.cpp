// Keeping the production list: its context menu saves it to a text file or copies it.
#include <QClipboard>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>

#include "app/Unit1.h"
#include "id_log/id_list_text.h"

namespace orvel {

std::vector<std::string> TForm1::IdListLines() const {
    std::vector<std::string> lines;
    const QTextDocument* doc = LogIdList->document();
    if (doc->isEmpty()) return lines;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) lines.push_back(b.text().toStdString());
    return lines;
}

void TForm1::BindIdListMenu() {
    MI_SaveIdList = new QAction(QStringLiteral("Salvar lista..."), this);
    MI_CopyIdList = new QAction(QStringLiteral("Copiar"), this);
    connect(MI_SaveIdList, &QAction::triggered, this, [this] { MI_SaveIdListClick(); });
    connect(MI_CopyIdList, &QAction::triggered, this, [this] { MI_CopyIdListClick(); });
    PM_IdList = new QMenu;  // a popup of its own, deleted with the window
    PM_IdList->addAction(MI_SaveIdList);
    PM_IdList->addAction(MI_CopyIdList);
    LogIdList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LogIdList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const bool listed = !LogIdList->document()->isEmpty();
        MI_SaveIdList->setEnabled(listed);
        MI_CopyIdList->setEnabled(listed);
        PM_IdList->popup(LogIdList->viewport()->mapToGlobal(pos));
    });
}

void TForm1::MI_SaveIdListClick() {
    RunAtTopLevel([this] {
        // Taken before the dialog: a unit identified while it is open belongs to the next save.
        const std::string text = IdListText(IdListLines());
        const auto path =
            Files().SaveFileName("Salvar lista", "Texto (*.txt);;Todos os arquivos (*)", "txt", "lista.txt");
        if (!path) return;
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        SaveUserFile(*path, bytes, "Lista salva em " + *path);
    });
}

void TForm1::MI_CopyIdListClick() {
    QGuiApplication::clipboard()->setText(QString::fromStdString(IdListText(IdListLines())));
}

}  // namespace orvel
