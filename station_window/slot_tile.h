#pragma once
// One slot's tile, drawn to be read from across the bench: the label large, the state's word
// and mark, the unit id, the step or the outcome (a failure's reason whole, however many
// lines), a progress bar with its percentage and the elapsed time. Its fonts grow and shrink
// with the tile.
#include <QColor>
#include <QFont>
#include <QStaticText>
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
    // Where everything goes, at what size, and the texts laid out: worked out once per size
    // and text, so that a tile whose progress moved only draws.
    struct Text {
        QString source;
        QFont font;
        QStaticText laid;
        QPointF at;
    };
    struct Layout {
        QSize size;
        QRectF card, inner, markBox, labelBox, wordBox, idBox, stepBox, bottom;
        double radius = 0, edgeWidth = 0, pad = 0;
        QFont small;  // the percentage and the elapsed time
        double timeWidth = 0, percentWidth = 0;
        Text label, word, id, step;
    };
    void Relayout();
    // The largest pixel size, from `start` down to `floor`, at which `text` fits `box`
    // (wrapped at words when `wrap`); `floor` when none does.
    static int FitPixelSize(QFont font, const QString& text, const QRectF& box, int start, int floor, bool wrap);
    // The label as drawn, and its font: the whole name when it fits large enough, otherwise
    // its end, whole path components first ("…/ttyORVEL1"), then characters.
    void FitLabel(const QString& label);

    TileFace face_;
    Layout layout_;
};

}  // namespace orvel::station
