#pragma once

// The parsed form behind JsonRecord, shared by its parser and JsonReader only.

#include "jsonrecord.h"

#include <QJsonValue>

#include <string_view>
#include <vector>

#include <simdjson.h>

namespace Vorlet::Model {

class FastValue;

// A record's object on simdjson's tape.
struct JsonRecordData
{
    struct Member
    {
        std::string_view key;
        simdjson::dom::element value;
        bool asciiKey;
    };

    JsonRecordData();
    ~JsonRecordData();
    Q_DISABLE_COPY_MOVE(JsonRecordData)

    // The value of the key; of a repeated key the last, as in Qt's object. Undefined when missing.
    FastValue find(QStringView key) const;

    simdjson::dom::document document; // owns the tape and the unescaped strings the members point into
    simdjson::dom::element root; // an object
    std::vector<Member> members; // the root's, in the order of the text
    bool keptSurrogates = false; // its strings are read with JsonText::textOfKeptSurrogates
};

// One value on the tape, read with the names QJsonValue uses, so that a conversion written once
// serves both forms. A default-made value is a missing key.
class FastValue final
{
public:
    FastValue() = default;
    FastValue(simdjson::dom::element element, bool keptSurrogates)
        : m_element(element)
        , m_present(true)
        , m_keptSurrogates(keptSurrogates)
    {
    }

    bool isUndefined() const { return !m_present; }
    bool isNull() const { return is(simdjson::dom::element_type::NULL_VALUE); }
    bool isBool() const { return is(simdjson::dom::element_type::BOOL); }
    bool isString() const { return is(simdjson::dom::element_type::STRING); }
    bool isArray() const { return is(simdjson::dom::element_type::ARRAY); }
    bool isObject() const { return is(simdjson::dom::element_type::OBJECT); }
    // Any number, as QJsonValue::isDouble().
    bool isDouble() const;

    bool toBool() const;
    QString toString() const;
    double toDouble() const;
    // The number when it is an integer that fits, else `defaultValue` (as QJsonValue::toInteger).
    qint64 toInteger(qint64 defaultValue) const;
    simdjson::dom::array array() const { return simdjson::dom::array(m_element); }
    simdjson::dom::object object() const { return simdjson::dom::object(m_element); }
    // An item or member of this value, and the text of a string (a key) of the same parse.
    FastValue child(simdjson::dom::element element) const { return FastValue(element, m_keptSurrogates); }
    QString text(std::string_view parsed) const;

    // The value as Qt's type.
    QJsonValue toJsonValue() const;

private:
    bool is(simdjson::dom::element_type type) const { return m_present && m_element.type() == type; }

    simdjson::dom::element m_element;
    bool m_present = false;
    bool m_keptSurrogates = false;
};

QString fromUtf8(std::string_view text);

} // namespace Vorlet::Model
