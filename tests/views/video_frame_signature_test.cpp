// Telling an engine's picture of a frame from its neighbours by likeness: the same frame scaled by
// another scaler, or with a little noise, is the same frame; the next one, where anything moved,
// is not.
#include "views/MVVlcPlayerShared.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// A frame as a camera's film shows one: a gradient background and a square that moves 8 pixels a
// frame, drawn at `size`.
QImage frame(int number, QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(30, 60, 90));
    gradient.setColorAt(1, QColor(220, 200, 160));
    painter.fillRect(picture.rect(), gradient);
    const double scale = size.width() / 1280.0;
    painter.fillRect(QRectF((200 + 8 * number) * scale, 300 * scale, 90 * scale, 90 * scale),
                     QColor(250, 250, 250));
    return picture;
}

std::vector<std::uint8_t> signature(const QImage& picture) {
    return MVVlcFrameSignature::of(picture.constBits(), picture.width(), picture.height(),
                                   int(picture.bytesPerLine()));
}

// Every other sample brighter or darker by `amount`, as a coder's grain.
QImage withGrain(QImage picture, int amount) {
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const int d = (x + y) % 2 ? amount : -amount;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + d, 0, 255), std::clamp(qGreen(p) + d, 0, 255),
                           std::clamp(qBlue(p) + d, 0, 255));
        }
    }
    return picture;
}

TEST(VideoFrameSignature, TheSameFrameHoweverScaledAndOnlyIt) {
    const QSize shown(1280, 720);
    const QImage still = frame(10, shown);
    const QImage large = frame(10, QSize(3840, 2160));
    struct Case {
        const char* name;
        QImage picture;
        bool same;
    } cases[] = {
        {"the still itself", still, true},
        {"scaled down smoothly from 4K",
         large.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), true},
        {"scaled down by dropping samples", large.scaled(shown), true},
        {"with grain", withGrain(still, 6), true},
        {"the next frame", frame(11, shown), false},
        {"the frame before", frame(9, shown), false},
        {"the next frame, scaled from 4K", frame(11, QSize(3840, 2160)).scaled(shown), false},
        {"a black picture",
         [&] {
             QImage black(shown, QImage::Format_RGB32);
             black.fill(Qt::black);
             return black;
         }(),
         false},
    };
    const std::vector<std::uint8_t> stillSignature = signature(still);
    for (const Case& c : cases) {
        EXPECT_EQ(MVVlcFrameSignature::sameFrame(signature(c.picture), stillSignature), c.same)
            << c.name;
    }
    // Without a picture there is no likeness to go by.
    EXPECT_FALSE(MVVlcFrameSignature::sameFrame({}, stillSignature));
    EXPECT_TRUE(signature(QImage()).empty());
}

}  // namespace
