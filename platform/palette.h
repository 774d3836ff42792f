// Colours of the windows. Disabled text is derived from the background it stands on, so
// that a greyed command stays readable and still looks greyed.
#pragma once

#include <QColor>
#include <QPalette>

namespace platform {

// Disabled text keeps at least this contrast ratio against each background it is drawn
// on (the level asked of normal text for reading; greyed would be anything below).
constexpr double kDisabledTextContrast = 4.5;

// The contrast ratio of two colours as sRGB, from 1 (same luminance) to 21.
double contrastratio(const QColor& a, const QColor& b);

// `palette` with the disabled text roles (window text, button text, text) set to one grey
// between the enabled text and the background: as faint as it may be while keeping
// kDisabledTextContrast against the disabled window, button and base colours.
QPalette withreadabledisabledtext(QPalette palette);

}  // namespace platform
