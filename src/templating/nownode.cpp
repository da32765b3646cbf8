#include "nownode.h"

#include "renderstate.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace Vorlet::Templating {

static constexpr qsizetype maxNowFormatLength = 1000;

// The current local time in `format`. Turning the clock into local time reads the zone's rules
// again each time, and every page of a site shows the time it was built: a thread makes the
// text once a second, or each time for a format that shows milliseconds.
static QString nowText(const QString &format)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (format.contains(u'z'))
        return QDateTime::fromMSecsSinceEpoch(now).toString(format);
    thread_local qint64 second = -1;
    thread_local QString lastFormat;
    thread_local QString lastText;
    if (now / 1000 != second || format != lastFormat) {
        second = now / 1000;
        lastFormat = format;
        lastText = QDateTime::fromMSecsSinceEpoch(now).toString(format);
    }
    return lastText;
}

void NowNode::render(RenderState &state) const
{
    const Value format = m_format->eval(state);
    if (!format.isString())
        state.fail(TemplateError::Kind::Render, line(), u"\"now\" needs a date format."_s);
    // Formatting takes time in the square of a pattern's length.
    if (format.toString().size() > maxNowFormatLength)
        state.fail(TemplateError::Kind::LimitExceeded, line(),
                   u"The date format of \"now\" is longer than %1 characters."_s.arg(maxNowFormatLength));
    state.write(nowText(format.toString()));
}

} // namespace Vorlet::Templating
