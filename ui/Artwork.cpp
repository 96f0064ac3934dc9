// SPDX-License-Identifier: GPL-3.0-or-later
#include "Artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace Artwork {

namespace {

// Paints the program's pictures from shapes and text at run time instead of loading image files.
// The functions that return a pixmap or icon get a cleared surface from Canvas and draw on it in
// logical units, so the same coordinates serve every pixel ratio. DrawCamera is shared by the
// logo, the Snap tool icon and the program icon, and DrawLogo by LogoPixmap and the splash
// picture. Helpers that take a caller's painter save and restore its state. As QPixmap is used
// throughout, a GUI application object must exist first.
const QColor kInk(0x1f, 0x3a, 0x5f);
const QColor kAccent(0xe8, 0x7d, 0x1e);
const QColor kLens(0x4a, 0x90, 0xc8);

// Sizes are logical; the pixel size is rounded up so a fractional ratio doesn't cut off the edge:
// 24 at 1.3 gives 31.2, hence 32 pixels.
QPixmap Canvas(int nWidth, int nHeight, qreal dpr) {
    QPixmap pixmap(static_cast<int>(std::ceil(nWidth * dpr)),
                   static_cast<int>(std::ceil(nHeight * dpr)));
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content, so it must be cleared before anything is drawn with
    // transparency around it.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A small camera: body, lens and the shutter button, scaled into rect.
void DrawCamera(QPainter& painter, const QRectF& rect, const QColor& body) {
    const qreal w = rect.width(), h = rect.height();
    painter.save();
    painter.translate(rect.topLeft());
    // The outline scales with the width but never drops below 1: a 16 wide icon would get 0.67 and
    // is raised to 1, while the 84 wide logo camera gets 3.5.
    painter.setPen(QPen(body.darker(160), std::max<qreal>(1.0, w / 24)));
    painter.setBrush(body);
    painter.drawRoundedRect(QRectF(w * 0.06, h * 0.28, w * 0.88, h * 0.62), w * 0.08, w * 0.08);
    painter.drawRect(QRectF(w * 0.34, h * 0.14, w * 0.32, h * 0.16));
    // Later shapes cover earlier ones, so the lens has to come after the body and the highlight
    // after the lens.
    painter.setBrush(kLens);
    painter.drawEllipse(QPointF(w * 0.5, h * 0.59), w * 0.22, w * 0.22);
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(w * 0.44, h * 0.53), w * 0.06, w * 0.06);
    painter.setBrush(kAccent);
    painter.drawEllipse(QPointF(w * 0.8, h * 0.4), w * 0.05, w * 0.05);
    painter.restore();
}

// Seven segments a..g of the digits 0-9.
constexpr unsigned char kSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66,
                                         0x6d, 0x7d, 0x07, 0x7f, 0x6f};

} // namespace

void DrawLogo(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The scale comes from the width alone, which keeps the proportions; the height of rect is not
    // used. Everything below is in unscaled logo coordinates.
    const qreal scale = rect.width() / kLogoWidth;
    painter.translate(rect.topLeft());
    painter.scale(scale, scale);
    DrawCamera(painter, QRectF(8, 14, 84, 84), QColor(0x3c, 0x5a, 0x80));
    QFont font("DejaVu Sans");
    font.setPixelSize(38);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(kInk);
    painter.drawText(QRectF(98, 18, 172, 56), Qt::AlignLeft | Qt::AlignVCenter, "Pictova");
    QFont small("DejaVu Sans");
    small.setPixelSize(13);
    painter.setFont(small);
    painter.setPen(kAccent.darker(120));
    painter.drawText(QRectF(100, 72, 170, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     "webcam still publisher");
    painter.restore();
}

// Draws one character of a digital display: 0 to 9 as seven segments, 10 as two stacked dots.
// Other values leave the cell untouched.
void DrawGlyph(QPainter& painter, const QRectF& cell, int nGlyph) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor on(0x20, 0xd0, 0x40);
    if (nGlyph == 10) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(on);
        // The radius is fixed while the dot positions follow the cell: in a cell 20 high the dots
        // sit 6.4 and 14 below the top.
        const qreal r = 1.2;
        painter.drawEllipse(QPointF(cell.center().x(), cell.top() + cell.height() * 0.32), r, r);
        painter.drawEllipse(QPointF(cell.center().x(), cell.top() + cell.height() * 0.7), r, r);
        painter.restore();
        return;
    }
    // This check also guards the kSegments index below.
    if (nGlyph < 0 || nGlyph > 9) {
        painter.restore();
        return;
    }
    const qreal x0 = cell.left() + 2, x1 = cell.right() - 2;
    const qreal y0 = cell.top() + 2, y1 = cell.center().y(), y2 = cell.bottom() - 2;
    // The order matters: entry i is lit by bit i of the digit's kSegments value, so the two tables
    // must change together.
    const QLineF segments[7] = {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x1, y2},
                                {x0, y2, x1, y2}, {x0, y1, x0, y2}, {x0, y0, x0, y1},
                                {x0, y1, x1, y1}};
    for (int i = 0; i < 7; ++i) {
        const bool bOn = kSegments[nGlyph] & (1 << i);
        // Unlit segments are still drawn, in a dark green, so the full figure stays faintly
        // visible.
        painter.setPen(QPen(bOn ? on : QColor(0x20, 0x40, 0x28), 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(segments[i]);
    }
    painter.restore();
}

// The target has the logo's own size, so DrawLogo scales by 1 and dpr takes effect only through
// Canvas.
QPixmap LogoPixmap(qreal dpr) {
    QPixmap pixmap = Canvas(kLogoWidth, kLogoHeight, dpr);
    QPainter painter(&pixmap);
    DrawLogo(painter, QRectF(0, 0, kLogoWidth, kLogoHeight));
    return pixmap;
}

// nFormat indexes both tables, so their order must stay the same.
QPixmap FormatPixmap(int nFormat, qreal dpr) {
    static const char* const kNames[4] = {"BMP", "GIF", "JPG", "PNG"};
    static const QColor kColors[4] = {QColor(0x70, 0x70, 0x70), QColor(0x2e, 0x8b, 0x57),
                                      QColor(0xc0, 0x50, 0x20), QColor(0x30, 0x60, 0xb0)};
    QPixmap pixmap = Canvas(40, 28, dpr);
    // An unknown format yields a blank transparent picture of the usual size, so the layout around
    // it doesn't shift.
    if (nFormat < 0 || nFormat > 3)
        return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kColors[nFormat].darker(140), 1));
    painter.setBrush(Qt::white);
    QPainterPath sheet;
    sheet.moveTo(4, 1.5);
    sheet.lineTo(28, 1.5);
    sheet.lineTo(35, 8.5);
    sheet.lineTo(35, 26.5);
    sheet.lineTo(4, 26.5);
    sheet.closeSubpath();
    painter.drawPath(sheet);
    painter.setBrush(kColors[nFormat]);
    // The label band spans x 1 to 39, wider than the sheet at 4 to 35, and is painted after it so
    // that it lies on top.
    painter.drawRoundedRect(QRectF(1, 11, 38, 12), 2, 2);
    QFont font("DejaVu Sans");
    font.setPixelSize(9);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(1, 11, 38, 12), Qt::AlignCenter, kNames[nFormat]);
    return pixmap;
}

QPixmap WaitingPixmap(qreal dpr) {
    QPixmap pixmap = Canvas(24, 24, dpr);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kInk, 1.5));
    painter.setBrush(QColor(0xff, 0xf4, 0xd0));
    painter.drawEllipse(QRectF(2, 2, 20, 20));
    painter.setPen(QPen(kAccent.darker(130), 2, Qt::SolidLine, Qt::RoundCap));
    // Both hands start at the centre of the face, (12, 12); the round caps hide the joint.
    painter.drawLine(QPointF(12, 12), QPointF(12, 6));
    painter.drawLine(QPointF(12, 12), QPointF(16, 14));
    return pixmap;
}

QIcon ToolIcon(EToolIcon eIcon) {
    QIcon icon;
    // Each icon carries a 24 and a 48 pixel rendering of the same drawing, from which QIcon picks
    // according to the screen.
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap pixmap = Canvas(24, 24, dpr);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        switch (eIcon) {
        case EToolIcon::Start: {
            QPainterPath path;
            path.moveTo(7, 4);
            path.lineTo(20, 12);
            path.lineTo(7, 20);
            path.closeSubpath();
            painter.setPen(QPen(QColor(0x1e, 0x7a, 0x32), 1.2));
            painter.setBrush(QColor(0x38, 0xb0, 0x50));
            painter.drawPath(path);
            break;
        }
        case EToolIcon::Stop:
            painter.setPen(QPen(QColor(0x90, 0x1c, 0x1c), 1.2));
            painter.setBrush(QColor(0xd8, 0x3a, 0x3a));
            painter.drawRoundedRect(QRectF(5, 5, 14, 14), 2, 2);
            break;
        case EToolIcon::Snap:
            DrawCamera(painter, QRectF(1, 1, 22, 22), QColor(0x3c, 0x5a, 0x80));
            break;
        case EToolIcon::Configure:
            painter.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap));
            for (int i = 0; i < 3; ++i) {
                // Three slider lines at y 6, 12 and 18; the middle knob is set apart by its
                // position and colour.
                const qreal y = 6 + i * 6;
                painter.drawLine(QPointF(4, y), QPointF(20, y));
                painter.setBrush(i == 1 ? kAccent : kLens);
                painter.drawEllipse(QPointF(i == 1 ? 15 : 9, y), 2.6, 2.6);
            }
            break;
        case EToolIcon::Internet:
            painter.setPen(QPen(QColor(0x20, 0x60, 0xa0), 1.4));
            painter.setBrush(QColor(0xd8, 0xea, 0xfa));
            painter.drawEllipse(QRectF(3, 3, 18, 18));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(8, 3, 8, 18));
            painter.drawLine(QPointF(3, 12), QPointF(21, 12));
            // The chords stay within the circle of radius 9: at 4.5 from the centre it reaches
            // about 7.8 to each side, and the lines use 7.
            painter.drawLine(QPointF(5, 7.5), QPointF(19, 7.5));
            painter.drawLine(QPointF(5, 16.5), QPointF(19, 16.5));
            break;
        case EToolIcon::Information: {
            painter.setPen(QPen(QColor(0x20, 0x50, 0x90), 1.2));
            painter.setBrush(QColor(0x40, 0x80, 0xd0));
            painter.drawEllipse(QRectF(3, 3, 18, 18));
            QFont font("DejaVu Serif");
            font.setPixelSize(14);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(QRectF(3, 3, 18, 18), Qt::AlignCenter, "i");
            break;
        }
        }
        // Painting must be finished before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Each size is drawn afresh rather than scaled from one bitmap, which keeps the small ones crisp.
// The ratio stays 1.0 because nSize is already in pixels.
QIcon ProgramIcon() {
    QIcon icon;
    for (int nSize : {16, 32, 48, 64, 128}) {
        QPixmap pixmap = Canvas(nSize, nSize, 1.0);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        DrawCamera(painter, QRectF(0, 0, nSize, nSize), QColor(0x3c, 0x5a, 0x80));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap SplashPixmap(qreal dpr) {
    const int w = 400, h = 220;
    QPixmap pixmap = Canvas(w, h, dpr);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, h);
    gradient.setColorAt(0, QColor(0xf4, 0xf7, 0xfb));
    gradient.setColorAt(1, QColor(0xc8, 0xd6, 0xe8));
    painter.setBrush(gradient);
    painter.setPen(QPen(kInk, 2));
    // Inset by 1 because the 2 wide pen is centred on the edge; at 0 half of the border would fall
    // outside the pixmap.
    painter.drawRect(QRectF(1, 1, w - 2, h - 2));
    // Dividing by 2.0 keeps a half unit when the remaining width is odd.
    DrawLogo(painter, QRectF((w - kLogoWidth) / 2.0, 40, kLogoWidth, kLogoHeight));
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(kInk);
    painter.drawText(QRectF(0, 170, w, 20), Qt::AlignCenter, "Pictova version 3.2");
    return pixmap;
}

} // namespace Artwork
