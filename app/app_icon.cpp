#include "app/app_icon.h"

#include <QIconEngine>
#include <QPainter>
#include <QString>
#include <memory>
#include <optional>

// The icons are a resource of a static library: registered by hand, as nothing else pulls
// their object file into the program. Outside any namespace, as Qt requires.
static void RegisterApplicationIconResource() { Q_INIT_RESOURCE(app_icon); }

namespace orvel {

namespace {

QIcon LoadApplicationIcon() {
    static const bool registered = (RegisterApplicationIconResource(), true);
    (void)registered;
    QIcon icon;
    for (int px : kApplicationIconSizes)
        icon.addFile(QString(":/orveltool/icons/orveltool-%1.png").arg(px), QSize(px, px));
    return icon;
}

// Qt decodes every picture of an icon as it is added: eight PNGs up to 256 px, a good part
// of a windowless child's start-up, where nothing ever draws the icon. This engine decodes
// them the first time something asks for the icon's pictures or sizes (once for the icon
// and its copies), and then answers as the decoded icon does.
class DeferredIconEngine : public QIconEngine {
public:
    DeferredIconEngine() : icon_(std::make_shared<std::optional<QIcon>>()) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // QIcon::paint hands over a rectangle already fitted to actualSize(): drawn as is.
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // The decoded icon's pixmap for a size has its actual size; QIcon::actualSize would
        // scale for the screen a second time.
        return pixmap(size, mode, state).size();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().pixmap(size, 1.0, mode, state);  // a ratio of 1: the engine's own pixmap
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        if (!(scale > 1.0)) return pixmap(size, mode, state);
        return Icon().pixmap(size / scale, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Icon().availableSizes(mode, state);
    }
    bool isNull() override { return false; }  // eight pictures, decoded or not
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    DeferredIconEngine(const DeferredIconEngine& other) : QIconEngine(other), icon_(other.icon_) {}
    const QIcon& Icon() {
        if (!*icon_) icon_->emplace(LoadApplicationIcon());
        return **icon_;
    }
    std::shared_ptr<std::optional<QIcon>> icon_;
};

}  // namespace

// Each call decodes on its own when asked: a decoded icon kept for the program's life would
// outlive the application object, which its pictures must not.
QIcon ApplicationIcon() { return QIcon(new DeferredIconEngine); }

}  // namespace orvel
