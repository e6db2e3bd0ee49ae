/*
 * Turns the helper's plain RGB values into Qt colours and builds the shared fonts. Each colour,
 * the colour list and each font is made once into a heap object held by a function-local static,
 * and the same reference comes back on every later call. Text colours are checked by contrast
 * ratio. Widget backgrounds are set through the palette's Window role.
 */
#include "widgets/MVHelperColors.h"

#include <QFontMetricsF>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace MVHelper {

namespace {

// The face that stands in for the proprietary sans faces of the original design.
const char* const kSansFace = "DejaVu Sans";

// The style hint lets Qt's font matching fall back to a sans-serif face when the named face is not
// installed.
QFont makeFont(int pixelSize, QFont::Weight weight) {
    QFont font(QString::fromLatin1(kSansFace));
    font.setStyleHint(QFont::SansSerif);
    // Sizes are in device-independent pixels, so text fits the fixed row and bar heights.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

}  // namespace

// The RGB channels are read as fractions from 0 to 1, and the alpha is fixed at 1, so every colour
// made here is opaque.
QColor toQColor(const MVRGB& rgb) {
    return QColor::fromRgbF(static_cast<float>(rgb.red), static_cast<float>(rgb.green),
                            static_cast<float>(rgb.blue), 1.0f);
}

namespace Gui {

// Function-local statics: made once under the compiler's thread-safe guard, never freed.
#define MV_GUI_COLOR(function)                                                   \
    const QColor& function() {                                                   \
        static const QColor* color = new QColor(toQColor(MVHelper::function())); \
        return *color;                                                           \
    }

// Each line defines the Gui colour of the same name, converted from MVHelper's RGB function of
// that name on its first call only.
MV_GUI_COLOR(FasterColor)
MV_GUI_COLOR(SlowerColor)
MV_GUI_COLOR(SelectColor)
MV_GUI_COLOR(WhiteColor)
MV_GUI_COLOR(DarkGrayColor)
MV_GUI_COLOR(DarkBlueColor)
MV_GUI_COLOR(LightBlueColor)
MV_GUI_COLOR(BackgoundColor)
MV_GUI_COLOR(BrightColorOnBackground)

#undef MV_GUI_COLOR

const QColor& RefusalColor() {
    static const QColor* color = new QColor(255, 96, 96);
    return *color;
}

// Gives the same result whatever the order of the arguments: 1 for two equal colours, and 21 for
// black against white, as (1 + 0.05) / (0 + 0.05).
double contrastRatio(const QColor& a, const QColor& b) {
    const auto channel = [](double c) {
        // The piecewise sRGB linearisation: a channel of 0.5 gives ((0.5 + 0.055) / 1.055)^2.4,
        // about 0.214.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const auto luminance = [&](const QColor& c) {
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// On a mid grey fill of luminance 0.214 with a preferred white, white reads at 1.05 / 0.264, about
// 3.98, so black is compared at 0.264 / 0.05, about 5.28, and wins. A tie goes to black.
QColor readableTextOn(const QColor& fill, const QColor& preferred) {
    if (contrastRatio(fill, preferred) >= 4.5) return preferred;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrastRatio(fill, black) >= contrastRatio(fill, white) ? black : white;
}

// Built in the order of MVHelper::ColorArray, one Qt colour for each RGB entry.
const QVector<QColor>& ColorArray() {
    static const QVector<QColor>* colors = [] {
        auto* list = new QVector<QColor>;
        for (const MVRGB& rgb : MVHelper::ColorArray()) list->append(toQColor(rgb));
        return list;
    }();
    return *colors;
}

}  // namespace Gui

const QFont& BigTextFont() {
    static const QFont* f = new QFont(makeFont(15, QFont::Normal));
    return *f;
}
const QFont& BigTextBoldFont() {
    static const QFont* f = new QFont(makeFont(15, QFont::Normal));
    return *f;
}
const QFont& SmallTextFont() {
    static const QFont* f = new QFont(makeFont(12, QFont::Light));
    return *f;
}
const QFont& SmallTextBoldFont() {
    static const QFont* f = new QFont(makeFont(12, QFont::Bold));
    return *f;
}

void addLightBlueLayerForViewWithView(QWidget* view) {
    addColorLayerWithColor(Gui::LightBlueColor(), view);
}

void addDarkBlueLayerForViewWithView(QWidget* view) {
    addColorLayerWithColor(Gui::DarkBlueColor(), view);
}

// A null widget is ignored. Only the palette's Window colour is replaced; autoFillBackground makes
// Qt fill with it before each paint.
void addColorLayerWithColor(const QColor& color, QWidget* view) {
    if (view == nullptr) return;
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
    view->setAutoFillBackground(true);
    view->update();
}

// Qt::TextSingleLine measures the text as one line, with any newline counted as a space.
double calculateHeightWithString(const QString& text, const QFont& font) {
    return QFontMetricsF(font).size(Qt::TextSingleLine, text).height();
}

double calculateWidthWithString(const QString& text, const QFont& font) {
    return QFontMetricsF(font).size(Qt::TextSingleLine, text).width();
}

}  // namespace MVHelper
