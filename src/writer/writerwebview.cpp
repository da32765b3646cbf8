#include "writerwebview.h"

#include "draftlog.h"
#include "draftmodel.h"

#include <views/localfolderscheme.h>
#include <views/safewebview.h>

#include <QPointer>
#include <QVBoxLayout>

#include <charconv>

using namespace Qt::StringLiterals;

namespace Vorlet::Writer {

WriterWebView::WriterWebView(DraftModel &draft, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_draftId(draft.idString())
{
    Views::WebViewPolicy policy;
    policy.localFolder = draft.attachmentsPath();
    m_web = new Views::SafeWebView(policy, this);
    // The page draws no background: the pane's text background shows through.
    m_web->page()->setBackgroundColor(palette().color(QPalette::Base));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_web);
    m_reload.setSingleShot(true);
    m_reload.setInterval(0);
    connect(&m_reload, &QTimer::timeout, this, &WriterWebView::reload);
    // A reload starts at the top: the page goes back to where it was, or, at the first load,
    // to the editor's position once it has its function.
    connect(m_web, &QWebEngineView::loadFinished, this, [this](bool ok) {
        m_loading = false;
        if (m_keptScrollY)
            m_web->page()->runJavaScript(u"window.scrollTo(0, %1);"_s.arg(*m_keptScrollY));
        else
            sendScrollPosition();
        m_keptScrollY.reset();
        Q_EMIT loaded(ok);
    });
    reload();
}

WriterWebView::~WriterWebView()
{
    qCDebug(lcDraft).noquote() << "WriterWebView coordinator deinit:" << m_draftId;
}

QString WriterWebView::scrollScript(float offset)
{
    char digits[32] = {};
    const auto written = std::to_chars(digits, digits + sizeof digits, offset);
    QString number = QString::fromLatin1(digits, written.ptr - digits);
    if (!number.contains(u'.') && !number.contains(u'e') && !number.contains(u'n') && !number.contains(u'i'))
        number += u".0"_s;
    return u"scrollPosition("_s + number + u");"_s;
}

void WriterWebView::refresh()
{
    m_reload.start();
}

void WriterWebView::sendScrollPosition()
{
    // Before the page has loaded it has no such function yet; the load sends it again.
    m_web->page()->runJavaScript(u"if (typeof scrollPosition === 'function') "_s + scrollScript(m_draft.scrollerOffset()));
}

void WriterWebView::reload()
{
    const QUrl preview = Views::LocalFolderScheme::urlFor(DraftModel::previewFileName);
    if (!m_loadedOnce || m_loading) {
        // The first load goes to the editor's position; one during a load keeps the position
        // read before that load.
        m_loadedOnce = true;
        m_loading = true;
        m_web->load(preview);
        sendScrollPosition();
        return;
    }
    // The page's position is read before the reload replaces it.
    m_loading = true;
    QPointer<WriterWebView> self(this);
    m_web->page()->runJavaScript(u"window.scrollY"_s, [self, preview](const QVariant &offset) {
        if (!self)
            return;
        bool isNumber = false;
        const double y = offset.toDouble(&isNumber);
        self->m_keptScrollY = isNumber && y > 0 ? std::optional<double>(y) : std::nullopt;
        self->m_web->load(preview);
    });
}

} // namespace Vorlet::Writer
