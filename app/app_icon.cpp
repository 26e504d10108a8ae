#include "app/app_icon.h"

#include <QString>

// The icons are a resource of a static library: registered by hand, as nothing else pulls
// their object file into the program. Outside any namespace, as Qt requires.
static void RegisterApplicationIconResource() { Q_INIT_RESOURCE(app_icon); }

namespace orvel {

QIcon ApplicationIcon() {
    static const bool registered = (RegisterApplicationIconResource(), true);
    (void)registered;
    QIcon icon;
    for (int px : kApplicationIconSizes)
        icon.addFile(QString(":/orveltool/icons/orveltool-%1.png").arg(px), QSize(px, px));
    return icon;
}

}  // namespace orvel
