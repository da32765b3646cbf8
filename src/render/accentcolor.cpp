/*
 * Measures contrast between colours and shifts an accent's lightness until it reads as text on a
 * background. Colour texts enter through parsed(), are worked on as channels of 0 to 1, and leave
 * through text(). readableVariant() joins the parts: it measures with ratio(), goes to HSL,
 * searches for a lightness and writes the result. pageSettings() and pageColour() only choose
 * among stored and declared texts, without checking that these are colours.
 */
#include "accentcolor.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace Vorlet::Render::AccentColor {

namespace {

using Rgb = std::array<double, 3>; // 0..1 each

// The pattern is matched after trimming, so the toInt() calls below cannot fail. Three digits are
// doubled: "#1af" becomes "11aaff", which gives 17, 170 and 255, each over 255.
std::optional<Rgb> parsed(const QString &text)
{
    static const QRegularExpression hex(u"^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$"_s);
    const QString colour = text.trimmed();
    if (!hex.match(colour).hasMatch())
        return std::nullopt;
    QString digits = colour.mid(1);
    if (digits.size() == 3)
        digits = QString(digits[0]) + digits[0] + digits[1] + digits[1] + digits[2] + digits[2];
    Rgb rgb;
    for (int i = 0; i < 3; ++i)
        rgb[i] = digits.mid(i * 2, 2).toInt(nullptr, 16) / 255.0;
    return rgb;
}

// Clamping keeps a channel that arithmetic left slightly outside 0..1 within two hex digits.
int byte(double channel)
{
    return std::clamp(int(std::lround(channel * 255.0)), 0, 255);
}

QString text(const Rgb &rgb)
{
    QString hex = u"#"_s;
    for (const double channel : rgb)
        hex += QString::number(byte(channel), 16).rightJustified(2, u'0');
    return hex;
}

// The colour as it is written out: each channel rounded to a byte.
Rgb rounded(const Rgb &rgb)
{
    return {byte(rgb[0]) / 255.0, byte(rgb[1]) / 255.0, byte(rgb[2]) / 255.0};
}

double luminance(const Rgb &rgb)
{
    // The weights apply to linear light, so the sRGB curve is undone first. They add up to 1:
    // white gives 1 and black 0.
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
}

// The order of the colours does not matter. White and black give 1.05 / 0.05 = 21, equal colours
// give 1.
double ratio(const Rgb &a, const Rgb &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Hsl
{
    double h = 0; // 0..1
    double s = 0;
    double l = 0;
};

// For #3366cc (0.2, 0.4, 0.8) the range is 0.6, so l = 0.5, s = 0.6 and h = ((0.2 - 0.4) / 0.6 +
// 4) / 6, about 0.611.
Hsl toHsl(const Rgb &rgb)
{
    const double high = std::max({rgb[0], rgb[1], rgb[2]});
    const double low = std::min({rgb[0], rgb[1], rgb[2]});
    Hsl hsl;
    hsl.l = (high + low) / 2;
    const double range = high - low;
    // A grey has no hue, and going on would divide by zero.
    if (range <= 0)
        return hsl;
    hsl.s = hsl.l > 0.5 ? range / (2 - high - low) : range / (high + low);
    // Adding 6 when green is below blue keeps the hue from going negative.
    if (high == rgb[0])
        hsl.h = (rgb[1] - rgb[2]) / range + (rgb[1] < rgb[2] ? 6 : 0);
    else if (high == rgb[1])
        hsl.h = (rgb[2] - rgb[0]) / range + 2;
    else
        hsl.h = (rgb[0] - rgb[1]) / range + 4;
    hsl.h /= 6;
    return hsl;
}

// The inverse of toHsl(): p and q are the lowest and highest channel. For h = 0.611, s = 0.6, l =
// 0.5 they are 0.2 and 0.8, and the channels come back as 0.2, 0.4 and 0.8.
Rgb toRgb(const Hsl &hsl)
{
    if (hsl.s <= 0)
        return {hsl.l, hsl.l, hsl.l};
    const auto channel = [](double p, double q, double t) {
        // The hue is a circle, so a third added or taken away may leave 0..1 and is wrapped back.
        if (t < 0)
            t += 1;
        if (t > 1)
            t -= 1;
        if (t < 1.0 / 6)
            return p + (q - p) * 6 * t;
        if (t < 0.5)
            return q;
        if (t < 2.0 / 3)
            return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    const double q = hsl.l < 0.5 ? hsl.l * (1 + hsl.s) : hsl.l + hsl.s - hsl.l * hsl.s;
    const double p = 2 * hsl.l - q;
    return {channel(p, q, hsl.h + 1.0 / 3), channel(p, q, hsl.h), channel(p, q, hsl.h - 1.0 / 3)};
}

} // namespace

std::optional<QString> hexText(const QString &colour)
{
    const std::optional<Rgb> rgb = parsed(colour);
    if (!rgb)
        return std::nullopt;
    return text(*rgb);
}

std::optional<double> contrastRatio(const QString &first, const QString &second)
{
    const std::optional<Rgb> a = parsed(first);
    const std::optional<Rgb> b = parsed(second);
    if (!a || !b)
        return std::nullopt;
    return ratio(*a, *b);
}

std::optional<QString> readableVariant(const QString &accent, const QString &background)
{
    const std::optional<Rgb> colour = parsed(accent);
    const std::optional<Rgb> page = parsed(background);
    if (!colour || !page)
        return std::nullopt;
    if (ratio(*colour, *page) >= textContrast)
        return text(*colour);
    // Contrast grows as the lightness moves away from the page's: the least move that reaches
    // it keeps the colour closest to the user's. Black or white is the last resort.
    const Rgb white{1.0, 1.0, 1.0};
    const Rgb black{0.0, 0.0, 0.0};
    // The two ratios multiply to 21, so the larger is at least 4.58 and textContrast can be
    // reached on any page colour.
    const bool lighten = ratio(white, *page) > ratio(black, *page);
    const Hsl hsl = toHsl(*colour);
    double near = hsl.l;
    // The search keeps near failing and far passing; far starts at white or black, which passes.
    double far = lighten ? 1.0 : 0.0;
    for (int step = 0; step < 40; ++step) {
        const double middle = (near + far) / 2;
        // Measured after rounding to bytes, because a colour that just passes could fall short
        // once written out.
        if (ratio(rounded(toRgb({hsl.h, hsl.s, middle})), *page) >= textContrast)
            far = middle;
        else
            near = middle;
    }
    Rgb moved = rounded(toRgb({hsl.h, hsl.s, far}));
    if (ratio(moved, *page) < textContrast)
        moved = lighten ? white : black;
    return text(moved);
}

std::optional<QString> lightSchemeVariant(const QString &accent)
{
    return readableVariant(accent, QString::fromUtf16(lightSchemeSurface));
}

std::optional<QString> darkSchemeVariant(const QString &accent)
{
    return readableVariant(accent, QString::fromUtf16(darkSchemeSurface));
}

std::optional<QString> darkSchemeVariant(const QString &accent, const QString &background)
{
    return readableVariant(accent, background);
}

// A stored current name wins even when its value is empty, and then overwrites the former one.
// With neither name stored the map comes back unchanged.
QMap<QString, QString> pageSettings(QMap<QString, QString> stored)
{
    const QString current = QString::fromUtf16(settingKey);
    const QString former = QString::fromUtf16(formerSettingKey);
    const auto colour = stored.contains(current) ? stored.constFind(current) : stored.constFind(former);
    if (colour != stored.cend()) {
        // Copied out first, as the inserts change the map the iterator points into.
        const QString value = *colour;
        stored.insert(current, value);
        stored.insert(former, value);
    }
    return stored;
}

std::optional<QString> pageColour(const QMap<QString, QString> &stored,
                                  const std::optional<QMap<QString, TemplateSetting>> &declared)
{
    // After this the current name alone has to be looked up. An empty value counts as not chosen
    // and falls through to the template's default.
    const QMap<QString, QString> settings = pageSettings(stored);
    const QString key = QString::fromUtf16(settingKey);
    if (const auto it = settings.constFind(key); it != settings.cend() && !it->isEmpty())
        return *it;
    if (declared) {
        if (const auto it = declared->constFind(key); it != declared->cend() && !it->defaultValue.isEmpty())
            return it->defaultValue;
    }
    return std::nullopt;
}

} // namespace Vorlet::Render::AccentColor
