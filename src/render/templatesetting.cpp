#include "templatesetting.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Render {

size_t qHash(const TemplateSetting &setting, size_t seed)
{
    return qHashMulti(seed, setting.name, setting.type, setting.defaultValue, setting.description);
}

QJsonObject toJson(const TemplateSetting &setting)
{
    return {{u"name"_s, setting.name},
            {u"type"_s, setting.type},
            {u"defaultValue"_s, setting.defaultValue},
            {u"description"_s, setting.description}};
}

Result<TemplateSetting> templateSettingFromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return fail(ErrorCode::Parse, u"A template setting is not an object."_s);
    const QJsonObject object = json.toObject();
    TemplateSetting setting;
    for (auto [key, field] : {std::pair{u"name"_s, &setting.name}, {u"type"_s, &setting.type},
                              {u"defaultValue"_s, &setting.defaultValue},
                              {u"description"_s, &setting.description}}) {
        const QJsonValue value = object.value(key);
        if (!value.isString())
            return fail(ErrorCode::Parse, u"A template setting has no text \"%1\"."_s.arg(key));
        *field = value.toString();
    }
    return setting;
}

} // namespace Vorlet::Render
