/*
 * Builds the history's two dialogs as tables in a shared frame, then reads the answer back from
 * the closed dialog. Each Choose call builds its dialog, runs exec() and hands the dialog and its
 * result to a reader. ChosenBackup takes the current row if its cells are enabled;
 * TickedDifferences takes the rows whose box is checked. Builders and readers meet through object
 * names: the table is "rows" and the buttons are "ok" and "cancel". A test can therefore build a
 * dialog, act on it and read it without exec().
 */
#include "platform/qt_history_dialogs.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvel {

namespace {

// The frame's first size; each dialog then sets its own width, keeping this height.
constexpr int kDialogWidthPx = 640;
constexpr int kDialogHeightPx = 420;
constexpr int kDifferencesWidthPx = 900;  // room for a long field name beside both values
constexpr int kBackupWidthPx = 760;       // the time, three values and a few field names

QString Q(const std::string& s) { return QString::fromStdString(s); }

QTableWidget* NewTable(QDialog* dialog, const QStringList& headers, int rowCount) {
    // Parented to the dialog, which deletes it with itself.
    auto* table = new QTableWidget(rowCount, static_cast<int>(headers.size()), dialog);
    table->setObjectName("rows");
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->setVisible(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells can never be edited as text. The differences' tick boxes still toggle because they are
    // user-checkable items.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

QTableWidgetItem* Cell(const std::string& text) {
    auto* item = new QTableWidgetItem(Q(text));
    // Enabled and selectable only: such a cell has no box and cannot be edited.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// The dialog's frame: its table above, "ok" and "cancel" below.
std::unique_ptr<QDialog> NewDialog(const std::string& caption) {
    auto dialog = std::make_unique<QDialog>();  // no parent: no owner window, as the boxes
    dialog->setWindowTitle(Q(caption));
    dialog->resize(kDialogWidthPx, kDialogHeightPx);
    // The layout installs itself on the dialog. The table and then the buttons are added later
    // through dialog->layout(), so they appear in that order.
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

std::unique_ptr<QDialog> QtHistoryDialogs::BackupDialog(const std::string& caption, const std::string& okText,
                                                        const std::vector<BackupRow>& rows) {
    auto dialog = NewDialog(caption);
    dialog->resize(kBackupWidthPx, kDialogHeightPx);
    auto* table = NewTable(dialog.get(),
                           {"Data (hora local)", "PING [s]", "VMX [km/h]", "RPX [rpm]", "Diferenças da mais recente"},
                           static_cast<int>(rows.size()));
    // Index of the first valid row, or -1 while none is found. Rows come newest first, so this is
    // the newest one that can be chosen.
    int first = -1;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const BackupRow& row = rows[static_cast<size_t>(r)];
        const std::string cells[] = {row.time, row.ping, row.vmx, row.rpx, row.differences};
        for (int c = 0; c < 5; ++c) {
            QTableWidgetItem* item = Cell(cells[c]);
            // The tooltip holds the whole text when the cell is shortened at its right end.
            item->setToolTip(Q(cells[c]));
            // An invalid image cannot be shown in the editor: listed, greyed, never chosen.
            if (!row.valid) item->setFlags(Qt::NoItemFlags);
            table->setItem(r, c, item);
        }
        // With rows invalid, valid, valid, first ends as 1, the second row.
        if (row.valid && first < 0) first = r;
    }
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    if (first >= 0) table->selectRow(first);  // the newest that can be chosen
    dialog->layout()->addWidget(table);
    AddButtons(dialog.get(), Q(okText), "Cancelar");
    auto* ok = dialog->findChild<QPushButton*>("ok");
    // rows is captured by value, because the connection outlives this call while the caller's
    // vector need not.
    auto enableOk = [table, ok, rows] {
        const int row = table->currentRow();
        // ok is enabled only when the current row is valid and still selected; when every row is
        // invalid, nothing is selected and ok stays disabled.
        ok->setEnabled(row >= 0 && rows[static_cast<size_t>(row)].valid && table->selectionModel()->hasSelection());
    };
    // Run once now, for the row selected above, or for none when no row is valid.
    enableOk();
    QObject::connect(table, &QTableWidget::itemSelectionChanged, ok, enableOk);
    QObject::connect(table, &QTableWidget::cellDoubleClicked, dialog.get(), [d = dialog.get(), rows](int row, int) {
        // A double click on a valid row accepts at once, as ok would; on an invalid row nothing
        // happens.
        if (rows[static_cast<size_t>(row)].valid) d->accept();
    });
    return dialog;
}

std::optional<size_t> QtHistoryDialogs::ChosenBackup(const QDialog& dialog, int result) {
    const auto* table = dialog.findChild<QTableWidget*>("rows");
    // A rejected dialog, a missing table or no current row gives nullopt.
    if (result != QDialog::Accepted || !table || table->currentRow() < 0) return std::nullopt;
    const QTableWidgetItem* item = table->item(table->currentRow(), 0);
    // The first cell's flags show whether the row is greyed out, so an invalid row is refused even
    // when it is current.
    if (!item || !(item->flags() & Qt::ItemIsEnabled)) return std::nullopt;
    return static_cast<size_t>(table->currentRow());
}

std::unique_ptr<QDialog> QtHistoryDialogs::DifferencesDialog(const std::string& caption, const std::string& otherName,
                                                             const std::vector<DifferenceRow>& rows) {
    auto dialog = NewDialog(caption);
    // The first column, without a header, holds the tick boxes.
    auto* table = NewTable(dialog.get(), {"", "Campo", "Editor", Q(otherName)}, static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const DifferenceRow& row = rows[static_cast<size_t>(r)];
        auto* tick = new QTableWidgetItem;
        // A value the editor cannot show has no box: it cannot be applied.
        tick->setFlags(row.applicable ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::NoItemFlags);
        // Giving the item a check state is what shows its box. An inapplicable row gets none, so
        // its first cell stays empty.
        if (row.applicable) tick->setCheckState(Qt::Unchecked);
        table->setItem(r, 0, tick);
        QTableWidgetItem* name = Cell(row.field);
        name->setToolTip(Q(row.field));
        table->setItem(r, 1, name);
        table->setItem(r, 2, Cell(row.editorValue));
        table->setItem(r, 3, Cell(row.otherValue));
    }
    // Rows are never selected; only the boxes respond to clicks.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // The values stay in view; a long field name is shortened, whole in its tooltip.
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Only the field name column stretches, taking the width the value columns leave; the middle
    // of a long name is shortened, keeping both of its ends.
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
    // Closing the dialog gives nullopt. Accepting with nothing ticked gives an empty list, which
    // is a distinct answer.
    if (result != QDialog::Accepted || !table) return std::nullopt;
    std::vector<size_t> ticked;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem* tick = table->item(r, 0);
        // The checkable flag leaves out inapplicable rows, which have no box to tick.
        if (tick && (tick->flags() & Qt::ItemIsUserCheckable) && tick->checkState() == Qt::Checked)
            ticked.push_back(static_cast<size_t>(r));
    }
    return ticked;
}

std::optional<size_t> QtHistoryDialogs::ChooseBackup(const std::string& caption, const std::string& okText,
                                                     const std::vector<BackupRow>& rows) {
    const auto dialog = BackupDialog(caption, okText, rows);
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
