// The zoom cursors and the zoom button glyphs, drawn in code.
#pragma once

#include <QCursor>
#include <QIcon>

namespace platform {

// 32 x 32, one bit per pixel, hot spot at the centre: a circle with an upright cross
// (zoom in) or with only the horizontal bar (zoom out).
QCursor zoomcursor(bool zoomin);
// 16 x 16 magnifying glass with a red plus (zoom in) or minus, with a greyed disabled form.
QIcon zoomglyph(bool zoomin);

}  // namespace platform
