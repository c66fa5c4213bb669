// The images of the listing and stack markers and the window icon.
#pragma once

#include "AsmState.h"

#include <QIcon>
#include <QPixmap>

namespace zelkor::ui {

QPixmap markerImage(Marker marker);  // ArrowRight, ArrowRightRed, NoArrow
// The listing's marker cell: the marker alone, or on a row with a breakpoint
// the marker with a red dot to its right, so that the ip arrow stays where
// it always is and both show on a breakpointed row.
QPixmap listingMarkerImage(Marker marker, bool breakpoint);
QIcon windowIcon();

}  // namespace zelkor::ui
