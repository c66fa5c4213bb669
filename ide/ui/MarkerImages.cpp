/*
 * Supplies the pixmaps for the marker cells and the window icon from the library's Qt resources.
 * Each image is loaded once into a function-local static. The resources are registered on the
 * first call of markerImage or windowIcon, before any resource path is opened. listingMarkerImage
 * builds each breakpoint variant once by painting the plain marker into the left half of a
 * double-width image and a red dot into the right half.
 */
#include "MarkerImages.h"

#include <QImage>
#include <QPainter>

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
    // The static is initialised before the pixmap statics below, so the resources are registered
    // before any of the images is loaded.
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

namespace {

// The marker pictures are 12 x 12; the dot takes a second cell of that size.
constexpr int kCell = 12;

QPixmap withBreakpoint(Marker marker)
{
    // The image is filled transparent first, so only the marker and the dot are visible in the
    // double-width picture.
    QImage picture(2 * kCell, kCell, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter paint(&picture);
    paint.drawPixmap(0, 0, markerImage(marker));
    paint.setRenderHint(QPainter::Antialiasing);
    paint.setPen(QPen(QColor(0x8A, 0x0E, 0x0E), 1.0));
    paint.setBrush(QColor(0xE0, 0x20, 0x20));
    // The dot is a 9 x 9 circle that starts at x 13.5, 1.5 pixels into the second cell. With the
    // 1-pixel pen it ends at x 23, inside the 24-pixel width.
    paint.drawEllipse(QRectF(kCell + 1.5, 1.5, kCell - 3.0, kCell - 3.0));
    paint.end();
    return QPixmap::fromImage(picture);
}

}  // namespace

QPixmap listingMarkerImage(Marker marker, bool breakpoint)
{
    if (!breakpoint)
        return markerImage(marker);
    // Each variant is built once, on the first call that has a breakpoint. Because withBreakpoint
    // goes through markerImage, the resources are registered first.
    static const QPixmap right = withBreakpoint(Marker::ArrowRight);
    static const QPixmap red = withBreakpoint(Marker::ArrowRightRed);
    static const QPixmap none = withBreakpoint(Marker::NoArrow);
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
