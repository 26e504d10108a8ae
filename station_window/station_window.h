#pragma once
// orvel-station's window: one tile per slot in a grid that fills the window, the shift's
// totals, and the controls (profile, record, Iniciar, Parar). It is a display of the same
// supervisor the terminal's lines are a display of: it draws what the supervisor tells it and
// asks the supervisor to start and stop, nothing more. The supervisor runs on a thread of its
// own (SupervisorThread), so nothing it waits for holds up the window.
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/file_dialogs.h"
#include "platform/message_boxes.h"
#include "production_station/station_display.h"
#include "production_station/station_options.h"
#include "production_station/station_run.h"
#include "production_station/supervisor.h"
#include "record/report.h"
#include "station_window/slot_tile.h"
#include "station_window/supervisor_thread.h"
#include "station_window/tile_face.h"

class QLabel;
class QPushButton;

namespace orvel::station {

// The caption of the window and of its boxes.
inline constexpr const char* kStationWindowTitle = "Estação de produção";

// The window's application: the menu entry it belongs to, the tool's icon, the Fusion look and
// Qt's own texts (the boxes' buttons) in the system's language, as OrvelTool's window has them.
void SetUpStationApplication();

// What the window needs from the program around it.
struct StationWindowHost {
    MessageBoxes& boxes;
    FileDialogs& files;
    // Why these options cannot be served now (profile, ports, record), one line; nullopt when
    // they can. The command line's own check.
    std::function<std::optional<std::string>(const StationOptions&)> checkInput;
    // A run with these options (its record opened); called on the supervisor's thread.
    std::function<std::variant<StationRun, std::string>(const StationOptions&)> prepare;
    // The line's totals of the day in this record (record::DayTotals); called on a thread of
    // its own, never the window's.
    std::function<std::variant<record::GroupSummary, std::string>(const record::RecordSource&)> dayTotals;
    std::string version;  // shown in the caption
};

// Lays the tiles out in the grid that makes them largest.
class TileGrid : public QWidget {
public:
    explicit TileGrid(QWidget* parent = nullptr);
    // The tiles in the order they are shown.
    void SetTiles(std::vector<SlotTile*> tiles);
    // What the grid says while it has no tile.
    void SetPlaceholder(const QString& text);
    static constexpr double kTileAspect = 1.25;  // width / height

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Arrange();
    std::vector<SlotTile*> tiles_;
    QLabel* placeholder_;
};

class StationWindow : public QMainWindow, public StationDisplay {
    Q_OBJECT
public:
    // `options` as the command line gave them; their named ports are shown as empty slots
    // from the start. The window adds itself to `control`'s displays.
    StationWindow(StationControl& control, StationOptions options, StationWindowHost host, QWidget* parent = nullptr);
    ~StationWindow() override;

    // Iniciar: checks the input as the command line does and serves; false, with the reason
    // in an error box, when the input is refused. A record that cannot be opened is refused
    // the same way a moment later.
    bool StartServing();
    // Parar: as Ctrl+C, no new unit, running ones stopped.
    void StopServing();
    // Stops when serving and closes once every child has ended, without asking (the stop
    // signals' way: `signal` is the one that came, 0 for none).
    void StopAndClose(int signal = 0);
    // From Iniciar until the supervisor says it has finished.
    bool Serving() const { return serving_; }
    // Units being served now.
    int Running() const;

    void SlotChanged(const SlotView& slot) override;
    void SlotLine(const SlotView& slot, const std::string& text) override;
    void SlotRetired(const SlotView& previous) override;
    void Note(const std::string& port, const std::string& text) override;
    void Finished(const StationPicture& last) override;
    void RecordBehind(int lines, const std::string& why) override;

    // What the window shows, for tests and the benchmark: the tiles' labels in their order,
    // and the tile of a port.
    std::vector<std::string> TileLabels() const;
    SlotTile* Tile(const std::string& port) const;
    ShiftFigures Figures() const { return totals_.Figures(ShiftTotals::Clock::now()); }
    const StationOptions& Options() const { return options_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Entry {
        SlotTile* tile = nullptr;
        std::optional<SlotView> view;
        bool counted = false;  // its unit's end is in the totals
        bool timing = false;   // its unit is being served since `started`, by this window's clock
        std::chrono::steady_clock::time_point started{};
        bool dirty = false;  // its tile shows an older view
        bool pulled = false;  // its finished unit was seen on its port since it ended
        bool taken = false;   // ... and has been taken off since: the slot is empty
        std::string label;    // as the tile shows it
    };
    struct ByLabel {
        bool operator()(const std::string& a, const std::string& b) const { return LabelBefore(a, b); }
    };

    void BuildControls(QWidget* central);
    Entry& EntryFor(const std::string& port);
    void ArrangeTiles();
    void StartRefused(const std::string& why);
    void ReadDayTotals();
    void ShowDayTotals(const std::variant<record::GroupSummary, std::string>& totals);
    void Take(const SlotView& view);
    void Refresh();
    void Tick();
    void ChooseProfile();
    void ClearProfile();
    void ChooseRecord();
    void ShowProfile();
    void ShowControls();
    void ShowTotals();
    void Refuse(const std::string& why);

    StationControl& control_;
    StationOptions options_;
    StationWindowHost host_;
    std::map<std::string, Entry, ByLabel> entries_;
    ShiftTotals totals_;
    bool serving_ = false;
    bool stopping_ = false;
    bool closeWhenStopped_ = false;
    QTimer clock_;    // elapsed times and the rate move on while units are served
    QTimer refresh_;  // tiles and totals are redrawn a few times a second, not once per event
    std::vector<std::string> notes_;
    // The day's totals are read now and then, one read at a time; `alive_` tells a read that
    // ends after the window is gone to leave it alone.
    QTimer dayTimer_;
    bool dayReading_ = false;
    bool dayAgain_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    TileGrid* grid_ = nullptr;
    QLabel* profileText_ = nullptr;
    QLabel* recordText_ = nullptr;
    QLabel* stateText_ = nullptr;
    QLabel* notesText_ = nullptr;
    QLabel* behindText_ = nullptr;
    QLabel* dayText_ = nullptr;
    QPushButton* chooseProfile_ = nullptr;
    QPushButton* clearProfile_ = nullptr;
    QPushButton* chooseRecord_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    std::map<std::string, QLabel*> figures_;  // by name: done, failed, running, yield, cycle, rate
};

}  // namespace orvel::station
