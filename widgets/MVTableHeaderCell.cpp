/*
 * Chooses the fill and text colour of a lap-table column title and paints the cell with them.
 * lookForTitle sorts a title into sector or lap segment, channel, or plain. For the first two,
 * lapColourForTitle reads the number after the first character through integerPrefix and picks the
 * fill by it. draw then paints that look.
 */
#include "widgets/MVTableHeaderCell.h"

#include "widgets/MVHelperColors.h"

#include <QPainter>

#include <climits>
#include <cstdint>

namespace {

// The integer at the start of `text`: leading spaces, an optional sign, then digits; 0 when
// there are none; clamped to the int range.
int integerPrefix(const QString& text) {
    int i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Reading stops once the value passes INT_MAX + 1, so the int64 cannot overflow on long
        // digit strings. INT_MAX + 1 itself is still read, so "-2147483648" gives INT_MIN exactly,
        // while "99999999999" clamps to INT_MAX.
        if (value > static_cast<int64_t>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

QColor lapColourForTitle(const QString& title) {
    const QVector<QColor>& colours = MVHelper::Gui::ColorArray();
    const int number = integerPrefix(title.mid(1));
    // "S3" reads 3 and gives index 2. A number of 0 wraps to 2^64 - 1 before the modulo instead of
    // going negative.
    const uint64_t index = (static_cast<uint64_t>(static_cast<int64_t>(number)) - 1u) %
                           static_cast<uint64_t>(colours.size());
    return colours[static_cast<qsizetype>(index)];
}

}  // namespace

MVTableHeaderCell::Look MVTableHeaderCell::lookForTitle(const QString& title) {
    const bool sector = title.contains(QLatin1Char('S'), Qt::CaseSensitive);
    // The "Lap" test keeps the plain "Lap" column out of the lap colours. "Channel" has no capital
    // S or L, so it reaches its own test below.
    const bool lapSegment = !sector && title.contains(QLatin1Char('L'), Qt::CaseSensitive) &&
                            !title.contains(QStringLiteral("Lap"), Qt::CaseSensitive);
    // Every title reads on its fill at 4.5:1 or better.
    if (sector || lapSegment) {
        const QColor fill = lapColourForTitle(title);
        return {fill, MVHelper::Gui::readableTextOn(fill, MVHelper::Gui::DarkBlueColor())};
    }
    if (title.contains(QStringLiteral("Channel"), Qt::CaseSensitive)) {
        return {MVHelper::Gui::LightBlueColor(), MVHelper::Gui::DarkBlueColor()};
    }
    return {kPlainFill, QColor(Qt::white)};
}

void MVTableHeaderCell::draw(QPainter& painter, const QRectF& frame,
                             const std::optional<QString>& title) {
    if (!title) return;
    const Look look = lookForTitle(*title);
    // The painter is saved and restored so the font and pen set here do not carry over to the
    // caller.
    painter.save();
    painter.fillRect(frame, look.fill);
    painter.setFont(MVHelper::BigTextFont());
    painter.setPen(look.text);
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, *title);
    painter.restore();
}

double MVTableHeaderCell::heightOfString(const QString& text, const QFont& font) {
    return MVHelper::calculateHeightWithString(text, font);
}

double MVTableHeaderCell::widthOfString(const QString& text, const QFont& font) {
    return MVHelper::calculateWidthWithString(text, font);
}
