#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <type_traits>
#include <variant>

namespace Vorlet::Templating {

class Record;
class ValueMap;

// One value a template reads: null (also what an absent name reads as), a Boolean, an integer,
// a double, text, a date, a UUID, a list, a map or a record. Lists, maps and records are
// shared, never copied, when a value is copied; a value never changes once made.
class Value final
{
public:
    enum class Kind { Null, Bool, Int, Double, String, Date, Uuid, List, Map, Record };
    using List = QList<Value>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_data(b) {}
    template<typename I,
             std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>
                                  && !std::is_same_v<I, char> && !std::is_same_v<I, char16_t>
                                  && !std::is_same_v<I, char32_t> && !std::is_same_v<I, wchar_t>,
                              int> = 0>
    Value(I i) : m_data(qint64(i)) {} // every integer type (large unsigned ones wrap)
    Value(double d) : m_data(d) {}
    Value(QString s) : m_data(std::move(s)) {}
    Value(const char16_t *s) : m_data(QString::fromUtf16(s)) {}
    Value(const char *) = delete; // would silently become a Boolean
    Value(QDateTime date) : m_data(std::move(date)) {}
    Value(QUuid uuid) : m_data(uuid) {}
    Value(List list);
    Value(const QStringList &list); // a list of texts
    Value(ValueMap map);
    Value(std::shared_ptr<const Record> record);

    // JSON null, Booleans, numbers (integral ones as integers), strings, arrays and objects.
    static Value fromJson(const QJsonValue &json);

    Kind kind() const { return Kind(m_data.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isString() const { return kind() == Kind::String; }
    bool isNumber() const { return kind() == Kind::Int || kind() == Kind::Double; }

    // Truth as `if` sees it: null, false, 0, 0.0 and empty text, lists and maps are false.
    bool isTrue() const;

    // The value of a kind, or an empty one of that kind when the value is of another kind.
    bool toBool() const;
    qint64 toInt() const;       // doubles are truncated
    double toDouble() const;    // integers widen
    QString toString() const;   // the text the value renders as, for every kind
    // The text of a String value, without a copy; nullptr for every other kind.
    const QString *string() const { return std::get_if<QString>(&m_data); }
    QDateTime toDate() const;
    QUuid toUuid() const;
    const List &toList() const;
    const ValueMap &toMap() const;
    const Record *toRecord() const;
    std::shared_ptr<const Record> recordPointer() const;

    // `value.name`: a map's entry, a record's field, a list's item by decimal index; else null.
    Value attribute(const QString &name) const;

    // Number of items of a list or map, code points of text; 0 otherwise.
    qsizetype count() const;

    // Equality as `==` sees it: integers and doubles compare by number, lists and maps by
    // content, records by identity.
    friend bool operator==(const Value &a, const Value &b);

private:
    std::variant<std::monostate, bool, qint64, double, QString, QDateTime, QUuid,
                 std::shared_ptr<const List>, std::shared_ptr<const ValueMap>,
                 std::shared_ptr<const Record>>
        m_data;
};

// Whether two names (or keys) are equal: quicker than `==` for the short names templates look
// up, and quickest when both share their characters.
inline bool sameName(const QString &a, const QString &b)
{
    const qsizetype size = a.size();
    if (size != b.size())
        return false;
    const QChar *x = a.constData();
    const QChar *y = b.constData();
    if (x == y)
        return true;
    for (qsizetype i = 0; i < size; ++i) {
        if (x[i] != y[i])
            return false;
    }
    return true;
}

// The code points of `text`, each as a text of its own (a surrogate pair stays together).
QStringList codePoints(const QString &text);

} // namespace Vorlet::Templating
