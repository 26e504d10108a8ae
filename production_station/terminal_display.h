#pragma once
// orvel-station's display on its standard output. On a terminal: one live line per port,
// redrawn in place, and the summary below them, coloured unless NO_COLOR. Otherwise: one
// plain line per event with its UTC time, no control codes, so logs and CI stay readable.
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <map>
#include <string>

#include "production_station/station_display.h"

namespace orvel::station {

class TerminalDisplay : public QObject, public StationDisplay {
    Q_OBJECT
public:
    TerminalDisplay(FILE* out, bool terminal, bool colour, QObject* parent = nullptr);
    bool Terminal() const { return terminal_; }

    void SlotChanged(const SlotView& slot) override;
    void SlotLine(const SlotView& slot, const std::string& text) override;
    void SlotRetired(const SlotView& previous) override;
    void Note(const std::string& port, const std::string& text) override;
    void Finished(const StationPicture& last) override;
    void RecordBehind(int lines, const std::string& why) override;

private:
    void Redraw();
    void Draw(const StationPicture& picture);
    void Message(const std::string& port, const std::string& text);
    void ClearBlock();
    std::string Coloured(const SlotView& slot, const std::string& line) const;

    FILE* out_;
    bool terminal_;
    bool colour_;
    int drawnLines_ = 0;
    int recordBehind_ = 0;  // lines, as last told
    QTimer redraw_;
    QTimer clock_;  // the elapsed times move on while units run
    // Plain log: the step and percent last printed per port, so progress gives a line every
    // tenth and not one per event.
    std::map<std::string, std::pair<std::string, int>> plainProgress_;
};

}  // namespace orvel::station
