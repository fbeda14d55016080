// SPDX-License-Identifier: MIT
#include "Vcl.h"

#include <algorithm>
#include <cmath>

namespace Vcl {

namespace {

// a * b / c, rounded half away from zero.
int mulDiv(int a, int b, int c)
{
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

} // namespace

int TFont::Size(int ppi) const
{
    return -mulDiv(Height, 72, ppi);
}

void TFont::SetSize(int size, int ppi)
{
    Height = -mulDiv(size, ppi, 72);
}

QFont TFont::toQFont() const
{
    QFont font(Name);
    font.setPixelSize(Height < 0 ? -Height : 1);
    font.setBold(Style.testFlag(fsBold));
    font.setItalic(Style.testFlag(fsItalic));
    font.setUnderline(Style.testFlag(fsUnderline));
    font.setStrikeOut(Style.testFlag(fsStrikeOut));
    return font;
}

QColor colorByName(QStringView name)
{
    struct Fixed
    {
        const char *name;
        QRgb rgb;
    };
    // The system colours take their classic light values, not the desktop's:
    // the descriptions set them beside fixed colours (a silver window, navy
    // and green text) that were chosen with them for a light desktop, and a
    // dark desktop's light text on the silver window cannot be read. Menus
    // and dialogs take the desktop's colours whole.
    static constexpr Fixed fixed[] = {
            {"clBlack", 0x000000},        {"clMaroon", 0x800000},  {"clGreen", 0x008000},
            {"clOlive", 0x808000},        {"clNavy", 0x000080},    {"clPurple", 0x800080},
            {"clTeal", 0x008080},         {"clGray", 0x808080},    {"clSilver", 0xC0C0C0},
            {"clRed", 0xFF0000},          {"clLime", 0x00FF00},    {"clYellow", 0xFFFF00},
            {"clBlue", 0x0000FF},         {"clFuchsia", 0xFF00FF}, {"clAqua", 0x00FFFF},
            {"clWhite", 0xFFFFFF},        {"clWindow", 0xFFFFFF},  {"clWindowText", 0x000000},
            {"clBtnFace", 0xF0F0F0},      {"clBtnText", 0x000000}, {"clBtnShadow", 0xA0A0A0},
            {"clBtnHighlight", 0xFFFFFF},
    };
    for (const auto &c : fixed) {
        if (name == QLatin1StringView(c.name))
            return QColor::fromRgb(c.rgb);
    }
    return {};
}

namespace {

double luminance(const QColor &color)
{
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF())
            + 0.0722 * channel(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &background, const QColor &text)
{
    if (contrastRatio(background, text) >= 4.5)
        return text;
    const QColor black(Qt::black), white(Qt::white);
    return contrastRatio(background, black) >= contrastRatio(background, white) ? black : white;
}

} // namespace Vcl
