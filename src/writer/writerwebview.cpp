#include "writerwebview.h"

#include "draftlog.h"
#include "draftmodel.h"

#include <views/localfolderscheme.h>
#include <views/safewebview.h>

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
    // A load starts at the top: the page then goes to the editor's place, the first load and
    // every one after an edit alike.
    connect(m_web, &QWebEngineView::loadFinished, this, [this](bool ok) {
        sendScrollPosition();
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
    m_web->load(Views::LocalFolderScheme::urlFor(DraftModel::previewFileName));
    // Sent at once, as the page may still be the one of before; its load sends it again.
    sendScrollPosition();
}

} // namespace Vorlet::Writer
