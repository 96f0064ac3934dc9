// SPDX-License-Identifier: GPL-3.0-or-later
// The program's artwork, drawn with vector strokes so it stays crisp at any
// screen scale: the logo, the countdown glyphs, the format pictures, the
// waiting mark, the toolbar buttons and the program icon.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace Artwork {

constexpr int kLogoWidth = 270;
constexpr int kLogoHeight = 110;
// Glyphs of the countdown: 10 pixels apart, 0-9 the digits, 10 the colon.
constexpr int kGlyphAdvance = 10;
constexpr int kGlyphHeight = 16;

void DrawLogo(QPainter& painter, const QRectF& rect);
void DrawGlyph(QPainter& painter, const QRectF& cell, int nGlyph);
QPixmap LogoPixmap(qreal dpr);
QPixmap FormatPixmap(int nFormat, qreal dpr);
QPixmap WaitingPixmap(qreal dpr);

enum class EToolIcon { Start, Stop, Snap, Configure, Internet, Information };
QIcon ToolIcon(EToolIcon eIcon);
QIcon ProgramIcon();
QPixmap SplashPixmap(qreal dpr);

} // namespace Artwork
