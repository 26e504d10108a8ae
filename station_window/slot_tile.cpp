/*
 * Draws one station slot as a card: a ground colour and a mark chosen by the face's state, a bold
 * label, a status word, a fixed-pitch unit id, a wrapped step text, and a bottom row with a
 * progress bar, its percentage and the elapsed time. Show stores a face, sets matching accessible
 * text and a tooltip, and asks for a repaint. paintEvent first calls Relayout, which recomputes
 * the box geometry only when the widget's size changed and refits a font only for a text whose
 * source changed, keeping each fitted font and laid-out static text in layout_ between paints.
 * FitPixelSize finds the largest pixel size that fits a box, and FitLabel adds shortened path
 * forms of the label to that search.
 */
#include "station_window/slot_tile.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace orvel::station {

namespace {

// No fitted or derived font goes below this size, even when the text then overflows its box.
constexpr int kSmallestPixels = 8;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Every point is a fraction of the box width, so the mark scales with its box and assumes the box
// is square, as markBox is.
void DrawMark(QPainter& painter, TileMark mark, const QRectF& box, const QColor& ink) {
    const double s = box.width();
    const auto at = [&](double x, double y) { return QPointF(box.left() + x * s, box.top() + y * s); };
    // Stroke width is 14% of the side: a 40 px box gives a 5.6 px round-capped pen.
    QPen pen(ink, s * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // save and restore keep this pen, brush and hint from leaking into the rest of paintEvent.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (mark) {
        case TileMark::Ring:
            painter.setPen(QPen(ink, s * 0.09));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(at(0.15, 0.15), at(0.85, 0.85)));
            break;
        case TileMark::Arrow: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            const QPointF points[] = {at(0.22, 0.14), at(0.86, 0.5), at(0.22, 0.86)};
            painter.drawPolygon(points, 3);
            break;
        }
        case TileMark::Check: {
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            const QPointF points[] = {at(0.14, 0.54), at(0.4, 0.8), at(0.88, 0.22)};
            painter.drawPolyline(points, 3);
            break;
        }
        case TileMark::Cross:
            painter.setPen(pen);
            painter.drawLine(at(0.18, 0.18), at(0.82, 0.82));
            painter.drawLine(at(0.82, 0.18), at(0.18, 0.82));
            break;
        case TileMark::Square:
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            painter.drawRect(QRectF(at(0.2, 0.2), at(0.8, 0.8)));
            break;
        case TileMark::Dash:
            painter.setPen(pen);
            painter.drawLine(at(0.18, 0.5), at(0.82, 0.5));
            break;
    }
    painter.restore();
}

}  // namespace

// paintEvent fills the whole rect with the window colour itself, so Qt need not erase first.
SlotTile::SlotTile(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // accessibleName is still empty here, so Show does not skip this call even if the face equals
    // the default face_.
    Show(FaceOf({}, std::nullopt));
}

void SlotTile::Show(const TileFace& face) {
    // Skips a repaint for an unchanged face, but never before a first face has set the accessible
    // name.
    if (face == face_ && !accessibleName().isEmpty()) return;
    face_ = face;
    // Screen readers and tests read the same words the tile draws.
    setAccessibleName(Q(face.label + ": " + face.word));
    setAccessibleDescription(Q(face.step));
    // The unit id line is left out when there is none.
    setToolTip(Q(face.label + "\n" + face.word + (face.unitId.empty() ? "" : "\n" + face.unitId) + "\n" + face.step));
    update();
}

// Paired with Ink: white ink on the dark green and red grounds, dark ink on the pale ones; the
// final return covers values outside the enum.
QColor SlotTile::Ground(TileState state) {
    switch (state) {
        case TileState::Empty: return {0xE4, 0xE4, 0xE4};
        case TileState::Working: return {0xD4, 0xE3, 0xF5};
        case TileState::Ok: return {0x2E, 0x7D, 0x32};
        case TileState::Failed: return {0xC6, 0x28, 0x28};
        case TileState::Interrupted: return {0xF9, 0xA8, 0x25};
        case TileState::NoUnit: return {0x9E, 0x9E, 0x9E};
    }
    return Qt::white;
}

QColor SlotTile::Ink(TileState state) {
    switch (state) {
        case TileState::Empty: return {0x5F, 0x5F, 0x5F};
        case TileState::Working: return {0x0D, 0x2B, 0x4E};
        case TileState::Ok:
        case TileState::Failed: return Qt::white;
        case TileState::Interrupted:
        case TileState::NoUnit: return {0x21, 0x21, 0x21};
    }
    return Qt::black;
}

// font is a copy, so fits may change its pixel size freely; with wrap the text is measured
// word-wrapped in the box, with half a pixel of rounding allowed.
int SlotTile::FitPixelSize(QFont font, const QString& text, const QRectF& box, int start, int floor, bool wrap) {
    const auto fits = [&](int size) {
        font.setPixelSize(size);
        const QFontMetricsF metrics(font);
        if (!wrap) return metrics.horizontalAdvance(text) <= box.width() && metrics.height() <= box.height();
        const QRectF needed = metrics.boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        return needed.width() <= box.width() + 0.5 && needed.height() <= box.height() + 0.5;
    };
    // Larger type is never narrower: a halving search, a handful of measures.
    int low = floor, high = std::max(start, floor);
    // The common case, where the starting size fits, costs one measure.
    if (fits(high)) return high;
    while (low < high) {
        // Rounding up keeps low = middle moving; e.g. floor 8, start 20, fitting up to 13: 14 no,
        // 11 yes, 12 yes, 13 yes, giving 13.
        const int middle = (low + high + 1) / 2;
        if (fits(middle)) low = middle;
        else high = middle - 1;
    }
    // When nothing fits this is the floor, which may still overflow; callers elide or check again.
    return low;
}

namespace {

// Lays `text` out in `font`, on one line vertically centred in `box`, or wrapped from its top.
void Prepare(QStaticText& laid, QPointF& at, const QString& text, const QFont& font, const QRectF& box, bool wrap) {
    // A static text's plain text breaks its lines at line separators only.
    laid = QStaticText(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator));
    laid.setTextFormat(Qt::PlainText);
    laid.setPerformanceHint(QStaticText::AggressiveCaching);
    if (wrap) laid.setTextWidth(box.width());
    // Lays the text out now with this font and no transform, so painting only draws the cached
    // layout.
    laid.prepare(QTransform(), font);
    at = wrap ? box.topLeft() : QPointF(box.left(), box.top() + (box.height() - laid.size().height()) / 2);
}

}  // namespace

// Tries the full label, then "…/" plus its last parts, longest first: "usb/1-2/port3" gives
// "…/1-2/port3" and "…/port3". The first that fits at a readable size wins.
void SlotTile::FitLabel(const QString& label) {
    Layout& l = layout_;
    const QRectF& box = l.labelBox;
    const double height = box.height();
    // A 30 px box gives start 27, readable 18 and floor 12.
    const int start = static_cast<int>(height * 0.9), readable = static_cast<int>(height * 0.6);
    const int floor = std::max(kSmallestPixels, static_cast<int>(height * 0.4));
    QFont font = this->font();
    font.setBold(true);
    QStringList candidates{label};
    const QStringList parts = label.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype keep = parts.size() - 1; keep >= 1; --keep)
        candidates << QStringLiteral("…/") + parts.mid(parts.size() - keep).join(QLatin1Char('/'));
    QString shown = candidates.last();
    int size = -1;
    for (const QString& candidate : candidates) {
        const int fitted = FitPixelSize(font, candidate, box, start, floor, false);
        font.setPixelSize(fitted);
        // The width is checked again because a fitted size at the floor can still overflow, and
        // for short boxes the floor of 8 can exceed readable.
        if (fitted >= readable && QFontMetricsF(font).horizontalAdvance(candidate) <= box.width()) {
            shown = candidate;
            size = fitted;
            break;
        }
    }
    // No candidate was readable: the shortest one gets its best size, possibly the floor.
    if (size < 0) size = FitPixelSize(font, shown, box, start, floor, false);
    font.setPixelSize(size);
    // Still too long: it keeps its end, where port names differ.
    shown = QFontMetricsF(font).elidedText(shown, Qt::ElideLeft, box.width());
    l.label.source = label;
    l.label.font = font;
    Prepare(l.label.laid, l.label.at, shown, font, box, false);
}

// Returns early when neither the size nor any of the four texts changed since the last layout.
void SlotTile::Relayout() {
    Layout& l = layout_;
    const QString label = Q(face_.label), word = Q(face_.word), unitId = Q(face_.unitId), step = Q(face_.step);
    const bool resized = l.size != size();
    if (!resized && l.label.source == label && l.word.source == word && l.id.source == unitId && l.step.source == step)
        return;

    if (resized) {
        l.size = size();
        const QRectF whole = rect();
        // The margin around the card is 2.5% of the shorter side, at least 3 px.
        const double gap = std::max(3.0, std::min(whole.width(), whole.height()) * 0.025);
        l.card = whole.adjusted(gap, gap, -gap, -gap);
        l.radius = std::min(l.card.width(), l.card.height()) * 0.05;
        l.edgeWidth = std::max(2.0, gap * 0.6);
        l.pad = std::max(4.0, std::min(l.card.width(), l.card.height()) * 0.05);
        l.inner = l.card.adjusted(l.pad, l.pad, -l.pad, -l.pad);
        const QRectF& in = l.inner;
        const double h = in.height();
        // For an inner height of 200: label 48, word 32, id 22, bottom row 24, and the step box
        // gets 176 - 102 - 8 = 66 after its two 2% gaps.
        const double labelHeight = h * 0.24, wordHeight = h * 0.16, idHeight = h * 0.11, bottomHeight = h * 0.12;
        // The mark is a square as tall as the label row in the top-right corner; the label stops
        // one pad short of it.
        l.markBox = QRectF(in.right() - labelHeight, in.top(), labelHeight, labelHeight);
        l.labelBox = QRectF(in.left(), in.top(), in.width() - labelHeight - l.pad, labelHeight);
        l.wordBox = QRectF(in.left(), in.top() + labelHeight, in.width(), wordHeight);
        l.idBox = QRectF(in.left(), l.wordBox.bottom(), in.width(), idHeight);
        l.bottom = QRectF(in.left(), in.bottom() - bottomHeight, in.width(), bottomHeight);
        l.stepBox = QRectF(in.left(), l.idBox.bottom() + h * 0.02, in.width(),
                           std::max(0.0, l.bottom.top() - l.idBox.bottom() - h * 0.04));
        l.small = font();
        l.small.setPixelSize(std::max(kSmallestPixels, static_cast<int>(bottomHeight * 0.8)));
        const QFontMetricsF metrics(l.small);
        // Measured once per size so the bar can leave room for the time and a full " 100%" however
        // they change.
        l.timeWidth = metrics.horizontalAdvance(QStringLiteral("00:00"));
        l.percentWidth = metrics.horizontalAdvance(QStringLiteral(" 100%"));
    }
    // Each text is refitted only when the size or its own source changed.
    if (resized || l.label.source != label) FitLabel(label);
    if (resized || l.word.source != word) {
        QFont bold = font();
        bold.setBold(true);
        bold.setPixelSize(
            FitPixelSize(bold, word, l.wordBox, static_cast<int>(l.wordBox.height() * 0.85), kSmallestPixels, false));
        l.word.source = word;
        l.word.font = bold;
        Prepare(l.word.laid, l.word.at, word, bold, l.wordBox, false);
    }
    if (resized || l.id.source != unitId) {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPixelSize(
            FitPixelSize(fixed, unitId, l.idBox, static_cast<int>(l.idBox.height() * 0.8), kSmallestPixels, false));
        l.id.source = unitId;
        l.id.font = fixed;
        // Elided on the right because the fitted size may be the floor and still too wide.
        Prepare(l.id.laid, l.id.at, QFontMetricsF(fixed).elidedText(unitId, Qt::ElideRight, l.idBox.width()), fixed,
                l.idBox, false);
    }
    if (resized || l.step.source != step) {
        QFont plain = font();
        // The step starts at no more than a tenth of the inner height and wraps within its box.
        plain.setPixelSize(FitPixelSize(plain, step, l.stepBox,
                                        static_cast<int>(std::min(l.inner.height() * 0.1, l.stepBox.height())),
                                        kSmallestPixels, true));
        l.step.source = step;
        l.step.font = plain;
        Prepare(l.step.laid, l.step.at, step, plain, l.stepBox, true);
    }
}

void SlotTile::paintEvent(QPaintEvent*) {
    // Relayout before drawing so the cached fonts and positions match the current size and face.
    Relayout();
    const Layout& l = layout_;
    QPainter painter(this);
    const QColor ground = Ground(face_.state);
    const QColor ink = Ink(face_.state);
    // Required by the opaque-paint attribute: nothing else clears the corners around the rounded
    // card.
    painter.fillRect(rect(), palette().window());
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setBrush(ground);
    // An empty slot has a dashed edge: no unit, not merely a pale colour.
    QPen edge(ground.darker(face_.state == TileState::Empty ? 150 : 130), l.edgeWidth);
    if (face_.state == TileState::Empty) edge.setStyle(Qt::DashLine);
    painter.setPen(edge);
    painter.drawRoundedRect(l.card, l.radius, l.radius);
    // On a tile this small only the card is drawn.
    if (l.inner.width() < 10 || l.inner.height() < 10) return;

    DrawMark(painter, face_.mark, l.markBox, ink);
    painter.setPen(ink);
    for (const Text* text : {&l.label, &l.word, &l.id, &l.step}) {
        if (text->source.isEmpty()) continue;
        painter.setFont(text->font);
        painter.drawStaticText(text->at, text->laid);
    }

    // The bottom row: the bar, its percentage and the elapsed time.
    painter.setFont(l.small);
    // The elapsed time sits at the right end of the whole row; the bar stops short of its reserved
    // width.
    if (!face_.elapsed.empty()) painter.drawText(l.bottom, Qt::AlignRight | Qt::AlignVCenter, Q(face_.elapsed));
    // A negative percent means no progress is shown at all.
    if (face_.percent >= 0) {
        const double barRight = l.bottom.right() - l.timeWidth - l.percentWidth - l.pad * 0.5;
        const QRectF bar(l.bottom.left(), l.bottom.top() + l.bottom.height() * 0.2, barRight - l.bottom.left(),
                         l.bottom.height() * 0.6);
        const QRectF percentBox(barRight, l.bottom.top(), l.percentWidth, l.bottom.height());
        painter.drawText(percentBox, Qt::AlignRight | Qt::AlignVCenter, QString::number(face_.percent) + QLatin1Char('%'));
        // The percentage is drawn even when the bar would be too narrow to draw.
        if (bar.width() > 4) {
            painter.setPen(QPen(ink, 1.5));
            painter.setBrush(ground.lighter(115));
            painter.drawRoundedRect(bar, 3, 3);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x15, 0x65, 0xC0));
            // The fill is proportional: 40% on a 200 px bar fills 80 px.
            painter.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * face_.percent / 100.0, bar.height()), 3, 3);
        }
    }
}

}  // namespace orvel::station
