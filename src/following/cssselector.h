#pragma once

#include <platform/result.h>

#include <QList>
#include <QString>

#include <optional>

namespace Vorlet::Following {

// A small CSS selector: one compound of a type ("link", "*" or none) and attribute tests
// ("[sizes]", "[rel=alternate]", "[property='og:image']", "[rel=\"icon\"]"). Element and
// attribute names compare without regard to ASCII case (HTML lower-cases them); attribute
// values compare exactly. That is all the page searches need; anything else is refused.
class CssSelector final
{
public:
    struct AttributeTest
    {
        QString name;                 // lower case
        std::optional<QString> value; // absent: the attribute must only be there
        friend bool operator==(const AttributeTest &, const AttributeTest &) = default;
    };

    [[nodiscard]] static Result<CssSelector> parse(const QString &text);

    const QString &typeName() const { return m_typeName; } // lower case; empty for any element
    const QList<AttributeTest> &attributeTests() const { return m_tests; }

    // `attribute` gives the value of an attribute by lower-case name, or nothing when absent.
    template<typename AttributeLookup>
    bool matches(const QString &elementName, AttributeLookup attribute) const
    {
        if (!m_typeName.isEmpty() && m_typeName.compare(elementName, Qt::CaseInsensitive) != 0)
            return false;
        for (const AttributeTest &test : m_tests) {
            const std::optional<QString> value = attribute(test.name);
            if (!value || (test.value && *value != *test.value))
                return false;
        }
        return true;
    }

private:
    QString m_typeName;
    QList<AttributeTest> m_tests;
};

} // namespace Vorlet::Following
