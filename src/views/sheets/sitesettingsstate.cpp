/*
 * Moves a site's settings between its record and the plain texts, flags and colour that the sheet
 * edits. fromRecord() fills the copies, with defaults for what the record lacks;
 * takeTemplateSettings() then adds the template-level settings, which live outside that record.
 * Nothing reaches the record until applyTo(), which trims and parses on the way back. It does not
 * write userSettings or selectedColor, so the caller has to store those itself. isValidDomain()
 * and applyTo() both rest on domainForRecord(), so a domain that passes the check is stored in the
 * form that was checked.
 */
#include "sitesettingsstate.h"

#include <model/myvorletrecord.h>
#include <model/myvorletavatar.h>
#include <render/accentcolor.h>
#include <views/widgets/tr.h>

#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

// A missing number becomes empty text, which wholeNumber() turns back into nothing, so an unset ID
// survives being shown and saved.
static QString numberText(const std::optional<qint64> &number)
{
    return number ? QString::number(*number) : QString();
}

// A name kept in its IDNA (punycode) form is shown as one reads it; saving turns it back.
static QString shownDomain(const QString &stored)
{
    if (!stored.contains(u"xn--"_s, Qt::CaseInsensitive))
        return stored; // written as it reads
    // A text that already has letters beyond ASCII is not pure punycode, and toLatin1() below
    // could lose some of them, so it is shown as stored.
    for (const QChar c : stored) {
        if (c.unicode() > 0x7f)
            return stored;
    }
    return QUrl::fromAce(stored.toLatin1());
}

SiteSettingsState SiteSettingsState::fromRecord(const Model::MyVorletRecord &site)
{
    SiteSettingsState state;
    state.name = site.name;
    state.about = site.about;
    state.domain = shownDomain(site.domain.value_or(QString()));
    state.authorName = site.authorName.value_or(QString());
    state.templateName = site.templateName;
    state.saveRoundAvatar = site.saveRoundAvatar.value_or(false);
    state.doNotIndex = site.doNotIndex.value_or(false);
    // The one flag here that counts as on when the record does not have it.
    state.prewarmNewPost = site.prewarmNewPost.value_or(true);
    state.plausibleEnabled = site.plausibleEnabled.value_or(false);
    state.plausibleDomain = site.plausibleDomain.value_or(QString());
    state.plausibleAPIKey = site.plausibleAPIKey.value_or(QString());
    // The default server stands in only for a missing value; a stored empty text stays empty.
    state.plausibleAPIServer = site.plausibleAPIServer.value_or(Model::defaultPlausibleAPIServer());
    state.twitterUsername = site.twitterUsername.value_or(QString());
    state.githubUsername = site.githubUsername.value_or(QString());
    state.telegramUsername = site.telegramUsername.value_or(QString());
    state.mastodonUsername = site.mastodonUsername.value_or(QString());
    state.discordLink = site.discordLink.value_or(QString());
    state.nodewardEnabled = site.nodewardEnabled.value_or(false);
    state.nodewardDomain = site.nodewardDomain.value_or(QString());
    state.nodewardAPIKey = site.nodewardAPIKey.value_or(QString());
    state.juiceboxEnabled = site.juiceboxEnabled.value_or(false);
    state.juiceboxProjectID = numberText(site.juiceboxProjectID);
    state.juiceboxProjectIDGoerli = numberText(site.juiceboxProjectIDGoerli);
    state.stasheryEnabled = site.stasheryEnabled.value_or(false);
    state.stasheryAPIEndpoint = site.stasheryAPIEndpoint.value_or(QString());
    state.filebaseEnabled = site.filebaseEnabled.value_or(false);
    state.filebasePinName = site.filebasePinName.value_or(QString());
    state.filebaseAPIToken = site.filebaseAPIToken.value_or(QString());
    return state;
}

void SiteSettingsState::takeTemplateSettings(const Model::StringMap &stored,
                                             const std::optional<QMap<QString, Render::TemplateSetting>> &declared)
{
    // Stored values replace those under the same key; other keys already in userSettings stay.
    for (auto it = stored.begin(); it != stored.end(); ++it)
        userSettings.insert(it.key(), it.value());
    // Without a colour from the settings or the template, selectedColor keeps its value, at first
    // the default highlight colour.
    if (const std::optional<QString> shown = Render::AccentColor::pageColour(stored, declared))
        selectedColor = Publish::colorFromHex(*shown);
}

void SiteSettingsState::setHighlightColor(const QColor &color)
{
    selectedColor = color;
    // Rebuilding the colour from its three channels drops the opacity: half-transparent red is
    // stored as plain red, while selectedColor keeps the colour as picked.
    userSettings.insert(highlightColorKey, Publish::hexString(QColor(color.red(), color.green(), color.blue())));
}

bool SiteSettingsState::hasOwnHighlightColor() const
{
    // A colour under the former key counts too, so a site that still has only that one is not
    // taken for one using the template's colour.
    return userSettings.contains(highlightColorKey)
           || userSettings.contains(QString::fromUtf16(Render::AccentColor::formerSettingKey));
}

QString SiteSettingsState::highlightColorNote(const QString &colour)
{
    using namespace Render::AccentColor;
    const std::optional<QString> asItIs = hexText(colour);
    if (!asItIs)
        return QString();
    // No variant means the pages show the colour unchanged, so it falls back to the colour itself
    // and the tests below see no difference. They compare text, so hexText() and both variants
    // must write a colour the same way.
    const QString light = lightSchemeVariant(colour).value_or(*asItIs);
    const QString dark = darkSchemeVariant(colour).value_or(*asItIs);
    if (light != *asItIs && dark != *asItIs)
        return Tr::tr("Text in this color is shown darker on light pages (%1) and lighter on dark backgrounds (%2), "
                      "so that it stays readable.")
            .arg(light.toUpper(), dark.toUpper());
    if (light != *asItIs)
        return Tr::tr("Text in this color is shown darker on light pages (%1), so that it stays readable.")
            .arg(light.toUpper());
    if (dark != *asItIs)
        return Tr::tr("Text in this color is shown lighter on dark backgrounds (%1), so that it stays readable.")
            .arg(dark.toUpper());
    return QString();
}

// Expects a domain that has passed isValidDomain(), as the fallback for a refused one stores the
// text merely trimmed.
void SiteSettingsState::applyTo(Model::MyVorletRecord &site) const
{
    // A name of spaces leaves the site's name alone, and "  Blog " is stored as "Blog".
    if (const QString trimmed = name.trimmed(); !trimmed.isEmpty())
        site.name = trimmed;
    site.about = about.trimmed();
    site.domain = domainForRecord(domain).value_or(domain.trimmed());
    // An unchanged author name is not rewritten, so stored spaces around it stay. An emptied field
    // stores no author rather than an empty one.
    if (!(site.authorName && *site.authorName == authorName))
        site.authorName = authorName.isEmpty() ? std::nullopt : std::optional<QString>(authorName.trimmed());
    site.templateName = templateName;
    site.saveRoundAvatar = saveRoundAvatar;
    site.doNotIndex = doNotIndex;
    site.prewarmNewPost = prewarmNewPost;
    site.plausibleEnabled = plausibleEnabled;
    site.plausibleDomain = plausibleDomain.trimmed();
    site.plausibleAPIKey = plausibleAPIKey;
    site.plausibleAPIServer = plausibleAPIServer;
    site.twitterUsername = twitterUsername.trimmed();
    site.githubUsername = githubUsername.trimmed();
    site.telegramUsername = telegramUsername.trimmed();
    site.mastodonUsername = mastodonUsername.trimmed();
    site.discordLink = discordLink.trimmed();
    site.nodewardEnabled = nodewardEnabled;
    site.nodewardDomain = nodewardDomain;
    site.nodewardAPIKey = nodewardAPIKey;
    site.juiceboxEnabled = juiceboxEnabled;
    // Text that is not a whole number clears the stored ID: "42" gives 42, "42a" gives nothing.
    site.juiceboxProjectID = wholeNumber(juiceboxProjectID);
    site.juiceboxProjectIDGoerli = wholeNumber(juiceboxProjectIDGoerli);
    site.stasheryEnabled = stasheryEnabled;
    site.stasheryAPIEndpoint = stasheryAPIEndpoint;
    site.filebaseEnabled = filebaseEnabled;
    site.filebasePinName = filebasePinName;
    site.filebaseAPIToken = filebaseAPIToken;
}

// An empty result and no result differ: empty text means the site has no domain, which is valid,
// while nothing means the text was refused.
std::optional<QString> SiteSettingsState::domainForRecord(const QString &domain)
{
    const QString trimmed = domain.trimmed();
    if (trimmed.isEmpty())
        return QString();
    // A name with letters beyond ASCII is kept in its IDNA (punycode) form, as DNS holds it.
    bool ascii = true;
    for (const QChar c : trimmed)
        ascii = ascii && c.unicode() < 0x80;
    // toAce() returns an empty result for a name it cannot convert, which the next test refuses.
    // The length limits therefore apply to the converted name, not to the typed one.
    const QString name = ascii ? trimmed : QString::fromLatin1(QUrl::toAce(trimmed));
    // At most 253 characters; two labels or more, each of 1 to 63 letters, digits and inner
    // hyphens; the last one letters only, or an IDNA label.
    if (name.isEmpty() || name.size() > 253)
        return std::nullopt;
    // One character, up to 61 inner ones and a last one make at most 63; the optional group lets a
    // single letter pass, and "a-" fails. The \A and \z anchors leave no room for a trailing line
    // break.
    static const QRegularExpression label(u"\\A[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\z"_s,
                                          QRegularExpression::CaseInsensitiveOption);
    // For an IDNA label, the four characters of "xn--" and up to 59 more again make 63.
    static const QRegularExpression topLevel(u"\\A(?:[a-z]{2,63}|xn--[a-z0-9-]{1,59})\\z"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    const QStringList labels = name.split(u'.');
    if (labels.size() < 2 || !topLevel.match(labels.constLast()).hasMatch())
        return std::nullopt;
    for (const QString &part : labels) {
        if (!label.match(part).hasMatch())
            return std::nullopt;
    }
    return name;
}

bool SiteSettingsState::isValidDomain(const QString &domain)
{
    return domainForRecord(domain).has_value();
}

std::optional<qint64> SiteSettingsState::wholeNumber(const QString &text)
{
    // Checked first because toLongLong() would accept spaces around the digits.
    static const QRegularExpression form(u"\\A[+-]?[0-9]+\\z"_s);
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // The conversion fails beyond 64 bits: 9223372036854775807 is taken, and one more gives
    // nothing.
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace Vorlet::Views
