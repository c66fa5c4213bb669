// The images of the listing and stack markers and the window icon.
#pragma once

#include "AsmState.h"

#include <QIcon>
#include <QPixmap>

namespace zelkor::ui {

QPixmap markerImage(Marker marker);  // ArrowRight, ArrowRightRed, NoArrow
QIcon windowIcon();

}  // namespace zelkor::ui
