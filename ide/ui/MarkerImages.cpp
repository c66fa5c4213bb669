#include "MarkerImages.h"

// The images live in the static library's resources, which the linker keeps
// only when something refers to them.
static bool loadResources()
{
    Q_INIT_RESOURCE(ui_resources);
    return true;
}

namespace zelkor::ui {

QPixmap markerImage(Marker marker)
{
    static const bool loaded = loadResources();
    (void)loaded;
    static const QPixmap right(":/images/ArrowRight.xpm");
    static const QPixmap red(":/images/ArrowRightRed.xpm");
    static const QPixmap none(":/images/NoArrow.xpm");
    switch (marker) {
    case Marker::ArrowRight:
        return right;
    case Marker::ArrowRightRed:
        return red;
    case Marker::NoArrow:
        break;
    }
    return none;
}

QIcon windowIcon()
{
    static const bool loaded = loadResources();
    (void)loaded;
    return QIcon(":/images/zelkor.xpm");
}

}  // namespace zelkor::ui
