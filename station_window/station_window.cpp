#include "station_window/station_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "app/app_icon.h"
#include "app/application.h"
#include "config/config_image.h"
#include "history/unit_history.h"

namespace orvel::station {

namespace {

constexpr std::chrono::seconds kClockPeriod{1};
// Progress comes a hundred times per step per unit; a tile read from two metres needs it
// a few times a second, and 32 tiles redrawn at every event would keep the window busy.
constexpr std::chrono::milliseconds kRefreshPause{200};
constexpr size_t kNotesShown = 3;
// The line's totals of the day: read again this often, and this long after a unit ended (its
// line reaches the record from the keeper's thread a moment after).
constexpr std::chrono::seconds kDayPeriod{30};
constexpr std::chrono::seconds kDayAfterUnit{3};

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string Absolute(const std::string& path) { return QFileInfo(Q(path)).absoluteFilePath().toStdString(); }

std::string FileName(const std::string& path) { return QFileInfo(Q(path)).fileName().toStdString(); }

// "frota.orvcfg · XOR8 0x0E · SUM32 0x0001ABCD": the values the record will show for a
// unit that took it. Empty when the file cannot be read.
std::string ProfileSummary(const std::string& path) {
    QFile file(Q(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.read(static_cast<qint64>(kConfigImageSize) + 1);
    const auto values = ComputeCheckValues(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())));
    return FileName(path) + " · XOR8 " + HexXor8(values.XOR8) + " · SUM32 " + HexSum32(values.SUM32);
}

// A line of text that gives way to the window's width (a path in its middle, where it has the
// least to say); the whole text in its tool tip.
class ElidingLabel : public QLabel {
public:
    ElidingLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {}
    QSize minimumSizeHint() const override { return {60, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {200, QLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), mode_, contentsRect().width()));
    }

private:
    Qt::TextElideMode mode_;
};

// One figure of the totals: its name small, its value large. Returns the box; `value` is set.
QFrame* Figure(QWidget* parent, const QString& caption, QLabel** value) {
    auto* box = new QFrame(parent);
    box->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 4, 12, 6);
    layout->setSpacing(0);
    auto* name = new QLabel(caption, box);
    QFont small = name->font();
    small.setPixelSize(15);
    name->setFont(small);
    *value = new QLabel(QStringLiteral("0"), box);
    QFont large = (*value)->font();
    large.setPixelSize(34);
    large.setBold(true);
    (*value)->setFont(large);
    layout->addWidget(name);
    layout->addWidget(*value);
    return box;
}

}  // namespace

void SetUpStationApplication() {
    // The installed menu entry (orvel-station.desktop), so the desktop matches the window to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvel-station"));
    QApplication::setWindowIcon(ApplicationIcon());
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The boxes' and dialogs' buttons in the system's language; the station's texts are Portuguese.
    InstallQtTranslations(QLocale::system());
}

// ------------------------------------------------------------------------------ grid

TileGrid::TileGrid(QWidget* parent) : QWidget(parent), placeholder_(new QLabel(this)) {
    setMinimumSize(200, 150);
    placeholder_->setObjectName(QStringLiteral("placeholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    QFont large = placeholder_->font();
    large.setPixelSize(24);
    placeholder_->setFont(large);
}

void TileGrid::SetTiles(std::vector<SlotTile*> tiles) {
    tiles_ = std::move(tiles);
    placeholder_->setVisible(tiles_.empty());
    Arrange();
    update();
}

void TileGrid::SetPlaceholder(const QString& text) { placeholder_->setText(text); }

void TileGrid::resizeEvent(QResizeEvent*) {
    placeholder_->setGeometry(rect());
    Arrange();
}

void TileGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
}

void TileGrid::Arrange() {
    const int count = static_cast<int>(tiles_.size());
    if (count == 0) return;
    const GridShape shape = ShapeFor(count, width(), height(), kTileAspect);
    // Every cell the same size; the grid fills the area, the tiles fill their cells.
    const double cellWidth = static_cast<double>(width()) / shape.columns;
    const double cellHeight = static_cast<double>(height()) / shape.rows;
    for (int i = 0; i < count; ++i) {
        const int row = i / shape.columns, column = i % shape.columns;
        const int left = static_cast<int>(column * cellWidth), top = static_cast<int>(row * cellHeight);
        const int right = static_cast<int>((column + 1) * cellWidth), bottom = static_cast<int>((row + 1) * cellHeight);
        tiles_[static_cast<size_t>(i)]->setGeometry(left, top, right - left, bottom - top);
        tiles_[static_cast<size_t>(i)]->show();
    }
}

// ------------------------------------------------------------------------------ window

StationWindow::StationWindow(StationControl& control, StationOptions options, StationWindowHost host, QWidget* parent)
    : QMainWindow(parent), control_(control), options_(std::move(options)), host_(std::move(host)) {
    if (!options_.profile.empty()) options_.profile = Absolute(options_.profile);

    auto* central = new QWidget(this);
    setCentralWidget(central);
    BuildControls(central);
    resize(1280, 800);

    // Named ports are the bench's slots: shown, empty, before any unit.
    if (!options_.allPorts)
        for (const std::string& port : options_.ports) EntryFor(port);

    clock_.setInterval(kClockPeriod);
    connect(&clock_, &QTimer::timeout, this, &StationWindow::Tick);
    refresh_.setSingleShot(true);
    refresh_.setInterval(kRefreshPause);
    connect(&refresh_, &QTimer::timeout, this, &StationWindow::Refresh);
    dayTimer_.setInterval(kDayPeriod);
    connect(&dayTimer_, &QTimer::timeout, this, &StationWindow::ReadDayTotals);
    dayTimer_.start();
    control_.AddDisplay(*this);
    ShowProfile();
    ShowControls();
    ShowTotals();
    ReadDayTotals();
}

StationWindow::~StationWindow() { *alive_ = false; }

void StationWindow::BuildControls(QWidget* central) {
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto* bar = new QGridLayout;
    bar->setHorizontalSpacing(8);
    QFont barFont = font();
    barFont.setPixelSize(16);
    const auto caption = [&](const char* text) {
        auto* label = new QLabel(QString::fromUtf8(text), central);
        label->setFont(barFont);
        return label;
    };
    const auto button = [&](const char* text, const char* name) {
        auto* b = new QPushButton(QString::fromUtf8(text), central);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(barFont);
        return b;
    };
    profileText_ = new ElidingLabel(Qt::ElideRight, central);
    profileText_->setObjectName(QStringLiteral("profileText"));
    profileText_->setFont(barFont);
    recordText_ = new ElidingLabel(Qt::ElideMiddle, central);
    recordText_->setObjectName(QStringLiteral("recordText"));
    recordText_->setFont(barFont);
    chooseProfile_ = button("Escolher perfil…", "chooseProfile");
    clearProfile_ = button("Sem perfil", "clearProfile");
    chooseRecord_ = button("Escolher registro…", "chooseRecord");
    bar->addWidget(caption("Perfil:"), 0, 0);
    bar->addWidget(profileText_, 0, 1);
    bar->addWidget(chooseProfile_, 0, 2);
    bar->addWidget(clearProfile_, 0, 3);
    bar->addWidget(caption("Registro:"), 1, 0);
    bar->addWidget(recordText_, 1, 1);
    bar->addWidget(chooseRecord_, 1, 2);
    bar->setColumnStretch(1, 1);

    stateText_ = new QLabel(central);
    stateText_->setObjectName(QStringLiteral("stateText"));
    QFont stateFont = font();
    stateFont.setPixelSize(22);
    stateFont.setBold(true);
    stateText_->setFont(stateFont);
    stateText_->setAlignment(Qt::AlignCenter);
    stateText_->setMinimumWidth(170);
    QFont bigButton = font();
    bigButton.setPixelSize(22);
    bigButton.setBold(true);
    start_ = button("Iniciar", "start");
    stop_ = button("Parar", "stop");
    for (QPushButton* b : {start_, stop_}) {
        b->setFont(bigButton);
        b->setMinimumSize(150, 56);
    }
    bar->addWidget(stateText_, 0, 4, 2, 1);
    bar->addWidget(start_, 0, 5, 2, 1);
    bar->addWidget(stop_, 0, 6, 2, 1);
    column->addLayout(bar);

    grid_ = new TileGrid(central);
    column->addWidget(grid_, 1);

    notesText_ = new QLabel(central);
    notesText_->setObjectName(QStringLiteral("notesText"));
    notesText_->setWordWrap(true);
    notesText_->setStyleSheet(QStringLiteral("color: #b71c1c;"));
    notesText_->setFont(barFont);
    notesText_->hide();
    column->addWidget(notesText_);

    // Lines of the record that wait in the local spool: said until they have gone.
    behindText_ = new QLabel(central);
    behindText_->setObjectName(QStringLiteral("recordBehind"));
    behindText_->setWordWrap(true);
    QFont behindFont = barFont;
    behindFont.setBold(true);
    behindText_->setFont(behindFont);
    behindText_->setStyleSheet(QStringLiteral("color: #7a3e00; background: #ffe0b2; padding: 4px;"));
    behindText_->hide();
    column->addWidget(behindText_);

    auto* totals = new QHBoxLayout;
    totals->setSpacing(8);
    const std::pair<const char*, const char*> figures[] = {
        {"done", "Prontos"},        {"failed", "Com erro"},     {"running", "Em andamento"},
        {"yield", "Rendimento"},    {"cycle", "Ciclo médio"},   {"rate", "Unidades por hora"},
    };
    for (const auto& [name, text] : figures) {
        QLabel* value = nullptr;
        totals->addWidget(Figure(central, QString::fromUtf8(text), &value), 1);
        value->setObjectName(QString::fromLatin1(name));
        figures_[name] = value;
    }
    column->addLayout(totals);

    dayText_ = new QLabel(central);
    dayText_->setObjectName(QStringLiteral("dayTotals"));
    dayText_->setFont(barFont);
    column->addWidget(dayText_);

    connect(chooseProfile_, &QPushButton::clicked, this, &StationWindow::ChooseProfile);
    connect(clearProfile_, &QPushButton::clicked, this, &StationWindow::ClearProfile);
    connect(chooseRecord_, &QPushButton::clicked, this, &StationWindow::ChooseRecord);
    connect(start_, &QPushButton::clicked, this, [this] { StartServing(); });
    connect(stop_, &QPushButton::clicked, this, &StationWindow::StopServing);
}

StationWindow::Entry& StationWindow::EntryFor(const std::string& port) {
    auto found = entries_.find(port);
    if (found != entries_.end()) return found->second;
    Entry& entry = entries_[port];
    entry.label = port;
    entry.tile = new SlotTile(grid_);
    entry.tile->setObjectName(Q("tile:" + port));
    entry.tile->Show(FaceOf(port, std::nullopt));
    ArrangeTiles();
    return entry;
}

void StationWindow::ArrangeTiles() {
    // In the order of the labels the bench shows.
    std::vector<const Entry*> ordered;
    for (const auto& [port, entry] : entries_) ordered.push_back(&entry);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Entry* a, const Entry* b) { return LabelBefore(a->label, b->label); });
    std::vector<SlotTile*> tiles;
    for (const Entry* entry : ordered) tiles.push_back(entry->tile);
    grid_->SetTiles(std::move(tiles));
}

void StationWindow::Take(const SlotView& view) {
    Entry& entry = EntryFor(view.port);
    if (const std::string label = SlotLabel(view); label != entry.label) {
        entry.label = label;
        ArrangeTiles();
    }
    entry.view = view;
    if (view.state == SlotState::Empty) {
        // A slot of the bench's map with nothing on it: nothing to time or count.
        entry.pulled = entry.taken = entry.counted = entry.timing = false;
        entry.dirty = true;
        if (!refresh_.isActive()) refresh_.start();
        return;
    }
    if (view.Finished()) {
        // A finished unit seen on its port, then no longer: it was taken off, the slot is free.
        if (view.pull) entry.pulled = true;
        else if (entry.pulled) entry.taken = true;
    } else {
        entry.pulled = entry.taken = false;
    }
    if (!view.Finished()) {
        entry.counted = false;
        // The elapsed time moves on by this window's clock between the supervisor's calls.
        const auto now = std::chrono::steady_clock::now();
        if (!entry.timing) entry.started = now - view.elapsed;
        entry.timing = true;
        entry.view->elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - entry.started);
    } else {
        entry.timing = false;
        if (!entry.counted) {
            entry.counted = true;
            // As the supervisor counts them, so that the totals and the record agree.
            if (CountsAsUnit(view)) totals_.UnitEnded(view.Ok(), view.cycle);
            QTimer::singleShot(kDayAfterUnit, this, &StationWindow::ReadDayTotals);
        }
    }
    entry.dirty = true;
    if (!refresh_.isActive()) refresh_.start();
}

void StationWindow::Refresh() {
    refresh_.stop();
    for (auto& [label, entry] : entries_) {
        if (!entry.dirty) continue;
        entry.dirty = false;
        entry.tile->Show(FaceOf(entry.label, entry.view, entry.taken));
    }
    ShowTotals();
}

int StationWindow::Running() const {
    int running = 0;
    for (const auto& [label, entry] : entries_) running += entry.view && entry.view->state == SlotState::Working;
    return running;
}

void StationWindow::SlotChanged(const SlotView& slot) { Take(slot); }

void StationWindow::SlotLine(const SlotView&, const std::string&) {
    // The tile shows the step; the record and the terminal's plain log keep the story.
}

void StationWindow::SlotRetired(const SlotView& previous) {
    // The slot's next unit is a new one, to be timed and counted on its own.
    Entry& entry = EntryFor(previous.port);
    entry.counted = false;
    entry.timing = false;
    entry.pulled = entry.taken = false;
}

void StationWindow::Note(const std::string& port, const std::string& text) {
    const std::string time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
    notes_.push_back(time + "  " + (port.empty() ? "" : port + ": ") + TileText(text));
    if (notes_.size() > kNotesShown) notes_.erase(notes_.begin(), notes_.end() - kNotesShown);
    std::string shown;
    for (const std::string& note : notes_) shown += (shown.empty() ? "" : "\n") + note;
    notesText_->setText(Q(shown));
    notesText_->show();
}

void StationWindow::Finished(const StationPicture& last) {
    for (const SlotView& view : last.views) Take(view);
    totals_.ServingStopped(ShiftTotals::Clock::now());
    clock_.stop();
    serving_ = false;
    stopping_ = false;
    ShowControls();
    Refresh();
    ReadDayTotals();
    // Closing waits for the children; the supervisor tells this before it is done with its
    // displays, so the window goes from the event loop.
    if (closeWhenStopped_) QTimer::singleShot(0, this, &QWidget::close);
}

void StationWindow::Tick() {
    for (auto& [label, entry] : entries_)
        if (entry.timing) Take(*entry.view);
    Refresh();
}

bool StationWindow::StartServing() {
    if (serving_ || stopping_) return true;
    if (const auto problem = host_.checkInput(options_)) {
        Refuse(*problem);
        return false;
    }
    ShowProfile();
    serving_ = true;
    totals_.ServingStarted(ShiftTotals::Clock::now());
    clock_.start();
    // The record is opened where the supervisor runs: a server that is slow to answer does
    // not hold up the window.
    control_.Start([prepare = host_.prepare, options = options_] { return prepare(options); },
                   [this](const std::string& why) { StartRefused(why); });
    ShowControls();
    ReadDayTotals();
    return true;
}

void StationWindow::StartRefused(const std::string& why) {
    totals_.ServingStopped(ShiftTotals::Clock::now());
    clock_.stop();
    serving_ = false;
    stopping_ = false;
    ShowControls();
    if (closeWhenStopped_) {
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    Refuse(why);
}

void StationWindow::StopServing() {
    if (!serving_ || stopping_) return;
    stopping_ = true;
    ShowControls();
    control_.Stop();  // Finished follows once every child has ended
}

void StationWindow::StopAndClose(int signal) {
    closeWhenStopped_ = true;
    if (stopping_) {
        control_.Stop(signal);  // asked again: the children are killed now
    } else if (serving_) {
        stopping_ = true;
        ShowControls();
        control_.Stop(signal);
    } else {
        close();
    }
}

void StationWindow::RecordBehind(int lines, const std::string& why) {
    if (lines <= 0) {
        behindText_->hide();
        return;
    }
    behindText_->setText(Q("registro atrasado: " + std::to_string(lines) + (lines == 1 ? " linha" : " linhas") +
                           " na fila local: " + TileText(why)));
    behindText_->show();
}

void StationWindow::ReadDayTotals() {
    if (!host_.dayTotals) return;
    if (dayReading_) {
        dayAgain_ = true;
        return;
    }
    dayReading_ = true;
    // Off the window's thread: a database may take its time. The answer comes back through
    // the application object, which outlives the window.
    QThreadPool::globalInstance()->start([read = host_.dayTotals, source = options_.recordSource, alive = alive_,
                                          window = this] {
        auto totals = read(source);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [totals = std::move(totals), alive, window] {
                if (!*alive) return;
                window->dayReading_ = false;
                window->ShowDayTotals(totals);
                if (std::exchange(window->dayAgain_, false)) window->ReadDayTotals();
            },
            Qt::QueuedConnection);
    });
}

void StationWindow::ShowDayTotals(const std::variant<record::GroupSummary, std::string>& totals) {
    if (const auto* why = std::get_if<std::string>(&totals)) {
        // A record not made yet, or away: nothing to show, and the reason for who asks.
        dayText_->setText(QStringLiteral("Hoje na linha: —"));
        dayText_->setToolTip(Q(*why));
        return;
    }
    const record::GroupSummary& day = std::get<record::GroupSummary>(totals);
    std::string text = "Hoje na linha (" + day.day + ", todas as estações deste registro): " +
                       std::to_string(day.served) + " atendidas, " + std::to_string(day.ok) + " OK, " +
                       std::to_string(day.failed) + " com erro";
    if (day.served > 0) text += ", rendimento " + std::to_string(day.ok * 100 / day.served) + "%";
    if (day.meanSeconds)
        text += ", ciclo médio " + ElapsedText(std::chrono::seconds(std::lround(*day.meanSeconds)));
    dayText_->setText(Q(text));
    dayText_->setToolTip(Q(options_.recordSource.label));
}

void StationWindow::closeEvent(QCloseEvent* event) {
    if (!serving_) {
        event->accept();
        return;
    }
    // The window goes once the supervisor has ended every child.
    event->ignore();
    if (closeWhenStopped_) return;
    if (stopping_) {  // Parar was pressed already: nothing left to ask
        closeWhenStopped_ = true;
        return;
    }
    const int running = Running();
    if (running > 0) {
        const std::string question =
            (running == 1 ? std::string("Há 1 unidade sendo atendida.")
                          : "Há " + std::to_string(running) + " unidades sendo atendidas.") +
            "\nParar a estação e fechar a janela? As unidades em andamento serão interrompidas.";
        if (host_.boxes.Show(question, kStationWindowTitle, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    }
    StopAndClose();
}

std::vector<std::string> StationWindow::TileLabels() const {
    std::vector<std::string> labels;
    for (const auto& [port, entry] : entries_) labels.push_back(entry.label);
    std::stable_sort(labels.begin(), labels.end(), LabelBefore);
    return labels;
}

SlotTile* StationWindow::Tile(const std::string& port) const {
    const auto found = entries_.find(port);
    return found == entries_.end() ? nullptr : found->second.tile;
}

void StationWindow::ChooseProfile() {
    if (serving_) return;
    const auto path =
        host_.files.OpenFileName("Escolher perfil", "Configuração do Orvel (*.orvcfg);;Todos os arquivos (*)");
    if (!path) return;
    // Refused at once, with the command line's reason: never a surprise at the first unit.
    if (const auto problem = CheckStationProfile(*path)) {
        Refuse(*problem);
        return;
    }
    options_.profile = Absolute(*path);
    ShowProfile();
}

void StationWindow::ClearProfile() {
    if (serving_) return;
    options_.profile.clear();
    ShowProfile();
}

void StationWindow::ChooseRecord() {
    if (serving_) return;
    // A file; a database's URL is given on the command line.
    const std::string suggested = options_.recordSource.kind == record::StoreKind::Postgres ? "" : options_.record;
    const auto path = host_.files.AppendFileName(
        "Escolher registro", "Registro (*.sqlite *.db *.csv);;Todos os arquivos (*)", "sqlite", suggested);
    if (!path) return;
    if (const auto problem = CheckStationRecord(*path)) {
        Refuse(*problem);
        return;
    }
    auto source = record::ParseRecordSource(Absolute(*path));
    if (const auto* why = std::get_if<std::string>(&source)) {
        Refuse(*why);
        return;
    }
    options_.record = Absolute(*path);
    options_.recordSource = std::get<record::RecordSource>(source);
    ShowProfile();
    ReadDayTotals();
}

void StationWindow::Refuse(const std::string& why) { host_.boxes.Show(why, kStationWindowTitle, MB_OK | MB_ICONHAND); }

void StationWindow::ShowProfile() {
    std::string shown;
    if (options_.profile.empty()) {
        shown = options_.rotaval ? "nenhum (confere e repara, modo Rotaval)" : "nenhum (confere e repara)";
    } else {
        shown = ProfileSummary(options_.profile);
        if (shown.empty()) shown = FileName(options_.profile) + " (não foi possível ler)";
    }
    profileText_->setText(Q(shown));
    profileText_->setToolTip(Q(options_.profile.empty() ? shown : options_.profile));
    // The store's label: a database's URL without its password.
    recordText_->setText(Q(options_.recordSource.label));
    recordText_->setToolTip(Q(options_.recordSource.label));
    // The caption names the profile and its check values too: the one line seen from afar.
    std::string title = std::string(kStationWindowTitle) + " v" + host_.version + " — ";
    title += options_.profile.empty() ? std::string("sem perfil") : "perfil " + shown;
    setWindowTitle(Q(title));
}

void StationWindow::ShowControls() {
    const bool serving = serving_;
    const bool idle = !serving && !stopping_;
    start_->setEnabled(idle);
    stop_->setEnabled(serving && !stopping_);
    chooseProfile_->setEnabled(idle);
    clearProfile_->setEnabled(idle && !options_.profile.empty());
    chooseRecord_->setEnabled(idle);
    if (stopping_) {
        stateText_->setText(QStringLiteral("PARANDO…"));
        stateText_->setStyleSheet(QStringLiteral("color: #8a5a00;"));
    } else if (serving) {
        stateText_->setText(QStringLiteral("ATENDENDO"));
        stateText_->setStyleSheet(QStringLiteral("color: #1b5e20;"));
    } else {
        stateText_->setText(QStringLiteral("PARADA"));
        stateText_->setStyleSheet(QStringLiteral("color: #555555;"));
    }
    grid_->SetPlaceholder(serving ? QStringLiteral("Aguardando unidades…")
                                  : QStringLiteral("Confira o perfil e o registro e clique em Iniciar."));
}

void StationWindow::ShowTotals() {
    const ShiftFigures figures = Figures();
    const int running = Running();
    figures_["done"]->setText(QString::number(figures.done));
    figures_["failed"]->setText(QString::number(figures.failed));
    figures_["running"]->setText(QString::number(running));
    figures_["yield"]->setText(Q(YieldText(figures)));
    figures_["cycle"]->setText(Q(CycleText(figures)));
    figures_["rate"]->setText(Q(RateText(figures)));
}

}  // namespace orvel::station
