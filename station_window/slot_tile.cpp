#include "station_window/slot_tile.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace orvel::station {

namespace {

constexpr int kSmallestPixels = 8;

QString Q(const std::string& text) { return QString::fromStdString(text); }

void DrawMark(QPainter& painter, TileMark mark, const QRectF& box, const QColor& ink) {
    const double s = box.width();
    const auto at = [&](double x, double y) { return QPointF(box.left() + x * s, box.top() + y * s); };
    QPen pen(ink, s * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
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
    }
    painter.restore();
}

}  // namespace

SlotTile::SlotTile(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    Show(FaceOf({}, std::nullopt));
}

void SlotTile::Show(const TileFace& face) {
    if (face == face_ && !accessibleName().isEmpty()) return;
    face_ = face;
    // Screen readers and tests read the same words the tile draws.
    setAccessibleName(Q(face.label + ": " + face.word));
    setAccessibleDescription(Q(face.step));
    setToolTip(Q(face.label + "\n" + face.word + (face.unitId.empty() ? "" : "\n" + face.unitId) + "\n" + face.step));
    update();
}

QColor SlotTile::Ground(TileState state) {
    switch (state) {
        case TileState::Empty: return {0xE4, 0xE4, 0xE4};
        case TileState::Working: return {0xD4, 0xE3, 0xF5};
        case TileState::Ok: return {0x2E, 0x7D, 0x32};
        case TileState::Failed: return {0xC6, 0x28, 0x28};
        case TileState::Interrupted: return {0xF9, 0xA8, 0x25};
    }
    return Qt::white;
}

QColor SlotTile::Ink(TileState state) {
    switch (state) {
        case TileState::Empty: return {0x5F, 0x5F, 0x5F};
        case TileState::Working: return {0x0D, 0x2B, 0x4E};
        case TileState::Ok:
        case TileState::Failed: return Qt::white;
        case TileState::Interrupted: return {0x21, 0x21, 0x21};
    }
    return Qt::black;
}

int SlotTile::FitPixelSize(QFont font, const QString& text, const QRectF& box, int start, int floor, bool wrap) {
    int size = std::max(start, floor);
    for (; size > floor; --size) {
        font.setPixelSize(size);
        const QFontMetricsF metrics(font);
        if (!wrap) {
            if (metrics.horizontalAdvance(text) <= box.width() && metrics.height() <= box.height()) break;
            continue;
        }
        const QRectF needed = metrics.boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        if (needed.width() <= box.width() + 0.5 && needed.height() <= box.height() + 0.5) break;
    }
    return size;
}

void SlotTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF whole = rect();
    const QColor ground = Ground(face_.state);
    const QColor ink = Ink(face_.state);
    painter.fillRect(whole, palette().window());
    painter.setRenderHint(QPainter::Antialiasing);

    const double gap = std::max(3.0, std::min(whole.width(), whole.height()) * 0.025);
    const QRectF card = whole.adjusted(gap, gap, -gap, -gap);
    const double radius = std::min(card.width(), card.height()) * 0.05;
    painter.setBrush(ground);
    // An empty slot has a dashed edge: no unit, not merely a pale colour.
    QPen edge(ground.darker(face_.state == TileState::Empty ? 150 : 130), std::max(2.0, gap * 0.6));
    if (face_.state == TileState::Empty) edge.setStyle(Qt::DashLine);
    painter.setPen(edge);
    painter.drawRoundedRect(card, radius, radius);

    const double pad = std::max(4.0, std::min(card.width(), card.height()) * 0.05);
    const QRectF inner = card.adjusted(pad, pad, -pad, -pad);
    if (inner.width() < 10 || inner.height() < 10) return;
    const double h = inner.height();
    painter.setPen(ink);

    // The label, large, and the mark beside it.
    const double labelHeight = h * 0.24;
    const QRectF markBox(inner.right() - labelHeight, inner.top(), labelHeight, labelHeight);
    DrawMark(painter, face_.mark, markBox, ink);
    const QRectF labelBox(inner.left(), inner.top(), inner.width() - labelHeight - pad, labelHeight);
    QFont labelFont = font();
    labelFont.setBold(true);
    const QString label = Q(face_.label);
    labelFont.setPixelSize(FitPixelSize(labelFont, label, labelBox, static_cast<int>(labelHeight * 0.9),
                                        std::max(kSmallestPixels, static_cast<int>(labelHeight * 0.45)), false));
    painter.setFont(labelFont);
    // A label still too long keeps its end, where port names differ.
    painter.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(labelFont).elidedText(label, Qt::ElideLeft, labelBox.width()));

    double y = inner.top() + labelHeight;
    const double wordHeight = h * 0.16;
    const QRectF wordBox(inner.left(), y, inner.width(), wordHeight);
    QFont wordFont = font();
    wordFont.setBold(true);
    const QString word = Q(face_.word);
    wordFont.setPixelSize(
        FitPixelSize(wordFont, word, wordBox, static_cast<int>(wordHeight * 0.85), kSmallestPixels, false));
    painter.setFont(wordFont);
    painter.drawText(wordBox, Qt::AlignLeft | Qt::AlignVCenter, word);
    y += wordHeight;

    const double idHeight = h * 0.11;
    if (!face_.unitId.empty()) {
        const QRectF idBox(inner.left(), y, inner.width(), idHeight);
        QFont idFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        const QString id = Q(face_.unitId);
        idFont.setPixelSize(FitPixelSize(idFont, id, idBox, static_cast<int>(idHeight * 0.8), kSmallestPixels, false));
        painter.setFont(idFont);
        painter.drawText(idBox, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(idFont).elidedText(id, Qt::ElideRight, idBox.width()));
    }
    y += idHeight;

    // The bottom row: the bar and the elapsed time.
    const double bottomHeight = h * 0.12;
    const QRectF bottom(inner.left(), inner.bottom() - bottomHeight, inner.width(), bottomHeight);
    QFont timeFont = font();
    timeFont.setPixelSize(std::max(kSmallestPixels, static_cast<int>(bottomHeight * 0.8)));
    const QString elapsed = Q(face_.elapsed);
    const double timeWidth = QFontMetricsF(timeFont).horizontalAdvance(elapsed.isEmpty() ? "00:00" : elapsed);
    if (!elapsed.isEmpty()) {
        painter.setFont(timeFont);
        painter.drawText(bottom, Qt::AlignRight | Qt::AlignVCenter, elapsed);
    }
    if (face_.percent >= 0) {
        const QRectF bar(bottom.left(), bottom.top() + bottomHeight * 0.2, bottom.width() - timeWidth - pad,
                         bottomHeight * 0.6);
        if (bar.width() > 4) {
            painter.setPen(QPen(ink, 1.5));
            painter.setBrush(ground.lighter(115));
            painter.drawRoundedRect(bar, 3, 3);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x15, 0x65, 0xC0));
            painter.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * face_.percent / 100.0, bar.height()), 3, 3);
            painter.setPen(ink);
        }
    }

    // The step, or the outcome: a failure's reason whole, in as large a type as fits.
    const QRectF stepBox(inner.left(), y + h * 0.02, inner.width(), bottom.top() - y - h * 0.04);
    const QString step = Q(face_.step);
    if (!step.isEmpty() && stepBox.height() > kSmallestPixels) {
        QFont stepFont = font();
        if (step != fittedText_ || stepBox.size() != fittedBox_) {
            fittedText_ = step;
            fittedBox_ = stepBox.size();
            fittedSize_ = FitPixelSize(stepFont, step, stepBox, static_cast<int>(std::min(h * 0.1, stepBox.height())),
                                       kSmallestPixels, true);
        }
        stepFont.setPixelSize(fittedSize_);
        painter.setFont(stepFont);
        painter.drawText(stepBox, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, step);
    }
}

}  // namespace orvel::station
