#pragma once

#include <model/jsonreader.h>
#include <render/accentcolor.h>
#include <render/templatesetting.h>

#include <QColor>
#include <QMap>
#include <QString>

#include <optional>

namespace Vorlet::Model {
struct MyVorletRecord;
}

namespace Vorlet::Views {

// The copies the site settings sheet edits: taken from the site when the sheet is made,
// written back by OK, dropped by Cancel.
struct SiteSettingsState
{
    static inline const QString highlightColorKey = QString::fromUtf16(Render::AccentColor::settingKey);
    static inline const QString defaultHighlightColor = QStringLiteral("#F056C1");

    QString name;
    QString about;
    QString domain;
    QString authorName;
    QString templateName;
    bool saveRoundAvatar = false;
    bool doNotIndex = false;
    bool prewarmNewPost = true;
    bool plausibleEnabled = false;
    QString plausibleDomain;
    QString plausibleAPIKey;
    QString plausibleAPIServer;
    QString twitterUsername;
    QString githubUsername;
    QString telegramUsername;
    QString mastodonUsername;
    QString discordLink;
    bool nodewardEnabled = false;
    QString nodewardDomain;
    QString nodewardAPIKey;
    bool juiceboxEnabled = false;
    QString juiceboxProjectID;
    QString juiceboxProjectIDGoerli;
    bool stasheryEnabled = false;
    QString stasheryAPIEndpoint;
    bool filebaseEnabled = false;
    QString filebasePinName;
    QString filebaseAPIToken;
    // The template-level settings as edited here (only the highlight colour is).
    Model::StringMap userSettings;
    QColor selectedColor = QColor(0xF0, 0x56, 0xC1);

    static SiteSettingsState fromRecord(const Model::MyVorletRecord &site);
    // Takes the stored template-level settings over userSettings; the colour shown is the one
    // the site's pages use: the stored colour, else the default the template declares.
    void takeTemplateSettings(const Model::StringMap &stored,
                              const std::optional<QMap<QString, Render::TemplateSetting>> &declared = std::nullopt);
    // The colour picker's change: red, green and blue as "#RRGGBB", no opacity.
    void setHighlightColor(const QColor &color);
    // What the sheet says under the highlight colour: how the site's pages change it where text
    // in it would not read (darker on light pages, lighter on dark backgrounds); empty when they
    // show it as it is, or for a text that is no colour.
    static QString highlightColorNote(const QString &colour);
    // Whether the site has a highlight colour of its own (stored or picked), not the template's.
    bool hasOwnHighlightColor() const;
    // Writes the copies into the site's record with their trim and number rules.
    void applyTo(Model::MyVorletRecord &site) const;

    // The trimmed domain as the record keeps it: empty, or a DNS name of two labels or more
    // (1 to 63 letters, digits and inner hyphens each, any case; the last one letters only or
    // an IDNA label), a name beyond ASCII in its IDNA form ("bücher.de" is
    // "xn--bcher-kva.de"). Nothing for any other text.
    static std::optional<QString> domainForRecord(const QString &domain);
    static bool isValidDomain(const QString &domain);
    // Decimal text with an optional sign, digits only, within 64 bits; nothing otherwise.
    static std::optional<qint64> wholeNumber(const QString &text);
};

} // namespace Vorlet::Views
