#include "MarkerImages.h"

namespace zelkor::ui {

QPixmap markerImage(Marker marker)
{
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

QIcon windowIcon() { return QIcon(":/images/zelkor.xpm"); }

}  // namespace zelkor::ui
