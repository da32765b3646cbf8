#pragma once

#include "customcode.h"
#include "fieldsrecord.h"

#include <QMap>

#include <memory>

namespace Vorlet::Render {

// One of the user's own sites as page templates read it ("my_vorlet"): the site's fields by
// their names, with the values the site chose for its template's settings and its custom code,
// all taken when the page's data was gathered.
class OwnSiteRecord final : public FieldsRecord
{
public:
    OwnSiteRecord(Templating::ValueMap fields, QMap<QString, QString> templateSettings,
                  CustomCode customCode)
        : FieldsRecord(std::move(fields)), m_templateSettings(std::move(templateSettings)),
          m_customCode(std::move(customCode))
    {}

    static Templating::Value make(Templating::ValueMap fields, QMap<QString, QString> templateSettings,
                                  CustomCode customCode);
    // The record behind a value, or nullptr when the value is something else.
    static const OwnSiteRecord *from(const Templating::Value &value);

    const QMap<QString, QString> &templateSettings() const { return m_templateSettings; }
    const CustomCode &customCode() const { return m_customCode; }

private:
    QMap<QString, QString> m_templateSettings;
    CustomCode m_customCode;
};

} // namespace Vorlet::Render
