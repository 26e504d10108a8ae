#pragma once
// One slot's tile, drawn to be read from across the bench: the label large, the state's word
// and mark, the unit id, the step or the outcome (a failure's reason whole, however many
// lines), a progress bar and the elapsed time. Its fonts grow and shrink with the tile.
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "station_window/tile_face.h"

namespace orvel::station {

class SlotTile : public QWidget {
public:
    explicit SlotTile(QWidget* parent = nullptr);

    // Redraws only when the face changed.
    void Show(const TileFace& face);
    const TileFace& Face() const { return face_; }

    // A state's colours: the tile's ground and its text and mark.
    static QColor Ground(TileState state);
    static QColor Ink(TileState state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The largest pixel size, from `start` down to `floor`, at which `text` fits `box`
    // (wrapped at words when `wrap`).
    static int FitPixelSize(QFont font, const QString& text, const QRectF& box, int start, int floor, bool wrap);

    TileFace face_;
    // The outcome's text is fitted once per text and size, not on every repaint.
    QString fittedText_;
    QSizeF fittedBox_;
    int fittedSize_ = 0;
};

}  // namespace orvel::station
