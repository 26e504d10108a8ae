#include "platform/qt_history_dialogs.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvel {

namespace {

constexpr int kDialogWidthPx = 640;
constexpr int kDialogHeightPx = 420;
constexpr int kDifferencesWidthPx = 900;  // room for a long field name beside both values

QString Q(const std::string& s) { return QString::fromStdString(s); }

QTableWidget* NewTable(QDialog* dialog, const QStringList& headers, int rowCount) {
    auto* table = new QTableWidget(rowCount, static_cast<int>(headers.size()), dialog);
    table->setObjectName("rows");
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->setVisible(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

QTableWidgetItem* Cell(const std::string& text) {
    auto* item = new QTableWidgetItem(Q(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// The dialog's frame: its table above, "ok" and "cancel" below.
std::unique_ptr<QDialog> NewDialog(const std::string& caption) {
    auto dialog = std::make_unique<QDialog>();  // no parent: no owner window, as the boxes
    dialog->setWindowTitle(Q(caption));
    dialog->resize(kDialogWidthPx, kDialogHeightPx);
    new QVBoxLayout(dialog.get());
    return dialog;
}

void AddButtons(QDialog* dialog, const QString& okText, const QString& cancelText) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(okText, QDialogButtonBox::AcceptRole);
    ok->setObjectName("ok");
    QPushButton* cancel = buttons->addButton(cancelText, QDialogButtonBox::RejectRole);
    cancel->setObjectName("cancel");
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    dialog->layout()->addWidget(buttons);
}

}  // namespace

std::unique_ptr<QDialog> QtHistoryDialogs::BackupDialog(const std::string& caption,
                                                        const std::vector<BackupRow>& rows) {
    auto dialog = NewDialog(caption);
    auto* table = NewTable(dialog.get(), {"Data (UTC)", "PING [s]", "VMX [km/h]", "RPX [rpm]"},
                           static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const BackupRow& row = rows[static_cast<size_t>(r)];
        table->setItem(r, 0, Cell(row.time));
        table->setItem(r, 1, Cell(row.ping));
        table->setItem(r, 2, Cell(row.vmx));
        table->setItem(r, 3, Cell(row.rpx));
    }
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    if (!rows.empty()) table->selectRow(0);  // the newest
    dialog->layout()->addWidget(table);
    AddButtons(dialog.get(), "Abrir no editor", "Cancelar");
    QObject::connect(table, &QTableWidget::cellDoubleClicked, dialog.get(), &QDialog::accept);
    return dialog;
}

std::optional<size_t> QtHistoryDialogs::ChosenBackup(const QDialog& dialog, int result) {
    const auto* table = dialog.findChild<QTableWidget*>("rows");
    if (result != QDialog::Accepted || !table || table->currentRow() < 0) return std::nullopt;
    return static_cast<size_t>(table->currentRow());
}

std::unique_ptr<QDialog> QtHistoryDialogs::DifferencesDialog(const std::string& caption, const std::string& otherName,
                                                             const std::vector<DifferenceRow>& rows) {
    auto dialog = NewDialog(caption);
    auto* table = NewTable(dialog.get(), {"", "Campo", "Editor", Q(otherName)}, static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const DifferenceRow& row = rows[static_cast<size_t>(r)];
        auto* tick = new QTableWidgetItem;
        // A value the editor cannot show has no box: it cannot be applied.
        tick->setFlags(row.applicable ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::NoItemFlags);
        if (row.applicable) tick->setCheckState(Qt::Unchecked);
        table->setItem(r, 0, tick);
        QTableWidgetItem* name = Cell(row.field);
        name->setToolTip(Q(row.field));
        table->setItem(r, 1, name);
        table->setItem(r, 2, Cell(row.editorValue));
        table->setItem(r, 3, Cell(row.otherValue));
    }
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // The values stay in view; a long field name is shortened, whole in its tooltip.
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    table->setTextElideMode(Qt::ElideMiddle);
    table->setWordWrap(false);
    table->resizeRowsToContents();
    dialog->resize(kDifferencesWidthPx, kDialogHeightPx);
    dialog->layout()->addWidget(table);
    AddButtons(dialog.get(), "Aplicar selecionados", "Fechar");
    return dialog;
}

std::optional<std::vector<size_t>> QtHistoryDialogs::TickedDifferences(const QDialog& dialog, int result) {
    const auto* table = dialog.findChild<QTableWidget*>("rows");
    if (result != QDialog::Accepted || !table) return std::nullopt;
    std::vector<size_t> ticked;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem* tick = table->item(r, 0);
        if (tick && (tick->flags() & Qt::ItemIsUserCheckable) && tick->checkState() == Qt::Checked)
            ticked.push_back(static_cast<size_t>(r));
    }
    return ticked;
}

std::optional<size_t> QtHistoryDialogs::ChooseBackup(const std::string& caption, const std::vector<BackupRow>& rows) {
    const auto dialog = BackupDialog(caption, rows);
    const int result = dialog->exec();
    return ChosenBackup(*dialog, result);
}

std::optional<std::vector<size_t>> QtHistoryDialogs::ChooseDifferences(const std::string& caption,
                                                                       const std::string& otherName,
                                                                       const std::vector<DifferenceRow>& rows) {
    const auto dialog = DifferencesDialog(caption, otherName, rows);
    const int result = dialog->exec();
    return TickedDifferences(*dialog, result);
}

}  // namespace orvel
