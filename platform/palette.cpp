#include "platform/palette.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Relative luminance of an sRGB colour (WCAG 2).
double luminance(const QColor& c) {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor mix(const QColor& from, const QColor& to, double share) {
    const QColor a = from.toRgb(), b = to.toRgb();
    auto channel = [share](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * share)); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

}  // namespace

double contrastratio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette withreadabledisabledtext(QPalette palette) {
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor backgrounds[] = {palette.color(QPalette::Disabled, QPalette::Window),
                                  palette.color(QPalette::Disabled, QPalette::Button),
                                  palette.color(QPalette::Disabled, QPalette::Base)};
    auto readable = [&](const QColor& c) {
        return std::all_of(std::begin(backgrounds), std::end(backgrounds),
                           [&](const QColor& bg) { return contrastratio(c, bg) >= kDisabledTextContrast; });
    };
    // From faint towards the enabled text: the first grey that reads on every background.
    // With no such grey (a theme whose own text is that faint) the enabled text is kept.
    QColor grey = text;
    for (int percent = 70; percent > 0; --percent) {
        const QColor candidate = mix(text, backgrounds[0], percent / 100.0);
        if (readable(candidate)) {
            grey = candidate;
            break;
        }
    }
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(QPalette::Disabled, role, grey);
    return palette;
}

}  // namespace platform
