/*
 * Shows the selected template rendered to a local file in a web view, or in its place a note that
 * nothing is selected or why the template does not load. The first show, a new selection, a
 * refresh and a changed preview index lead to loadPreview(), which renders the file, keeps its
 * address in m_url and posts a notification. This view hears that post itself, and loadUrl() then
 * loads the address. A failure ends in showProblem() instead, which clears m_url.
 */
#include "templatepreviewview.h"

#include "templatebrowsermodel.h"

#include <VorletSiteTemplates/shownname.h>
#include <model/notificationcenter.h>
#include <render/debugline.h>
#include <render/template.h>
#include <templatestore/templatebrowsernotifications.h>
#include <templatestore/templatestore.h>
#include <render/tr.h>
#include <views/localfolderscheme.h>
#include <views/articlewebviewmodel.h>
#include <views/downloadsscriptmessagehandler.h>
#include <views/safewebview.h>
#include <views/widgets/symbolicons.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QUrlQuery>
#include <QWebEngineProfile>

// Stays outside the namespace because Q_INIT_RESOURCE declares a function that must be found in
// the global one. It makes the ":/templatebrowser" files available when they are linked in from a
// static library.
static void initialiseBrowserResources()
{
    Q_INIT_RESOURCE(templatebrowser);
}

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

static QString placeholderHtml()
{
    initialiseBrowserResources();
    QFile file(u":/templatebrowser/TemplatePlaceholder.html"_s);
    Q_ASSERT(file.exists());
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

static QString userAgent()
{
    const QString version = QCoreApplication::applicationVersion();
    // An application that sets no version gives "Vorlet/0.1"; version 2.3 gives "Vorlet/2.3".
    return u"Vorlet/"_s + (version.isEmpty() ? u"0.1"_s : version);
}

TemplatePreviewView::TemplatePreviewView(TemplateBrowserModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"TemplatePreviewView"_s);
    setMinimumSize(400, 400);
    m_stack = new QStackedLayout(this);
    m_empty = new QLabel(Tr::tr("No Template Selected"), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setObjectName(u"noTemplateSelected"_s);
    m_stack->addWidget(m_empty);

    // In the preview's place when the template does not load: what, where and why.
    m_problem = new QWidget(this);
    m_problem->setObjectName(u"templateProblem"_s);
    auto *problemColumn = new QVBoxLayout(m_problem);
    problemColumn->setContentsMargins(24, 24, 24, 24);
    problemColumn->setSpacing(8);
    auto *icon = new QLabel(m_problem);
    icon->setPixmap(Views::SymbolIcons::icon(u"exclamationmark.triangle.fill"_s).pixmap(32, 32));
    icon->setAlignment(Qt::AlignHCenter);
    auto *heading = new QLabel(Tr::tr("This Template Does Not Load"), m_problem);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    // Relative to the user's font: 10 points become 12.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.2);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignHCenter);
    m_problemText = new QLabel(m_problem);
    m_problemText->setObjectName(u"templateProblemText"_s);
    m_problemText->setWordWrap(true);
    m_problemText->setAlignment(Qt::AlignHCenter);
    // The text holds error messages and template names, which must not be read as markup.
    m_problemText->setTextFormat(Qt::PlainText);
    m_problemText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // One part of the free height goes above and two below: of 300 spare pixels, 100 are above the
    // icon, so the block sits a little high.
    problemColumn->addStretch(1);
    problemColumn->addWidget(icon);
    problemColumn->addWidget(heading);
    problemColumn->addWidget(m_problemText);
    problemColumn->addStretch(2);
    m_stack->addWidget(m_problem);

    Views::WebViewPolicy policy;
    policy.userAgent = userAgent();
    // The same root that loadPreview() makes its relative addresses from; the two must agree.
    policy.localFolder = Template::previewRoot();
    // Links into the library (vorlet links, own and followed articles) show in the main window.
    policy.takesLink = [](const QUrl &link) { return Views::ArticleWebViewModel::shared().takeInternalLink(link.toString()); };
    // The policy is moved into the view, so it has to be filled in before this line and not used
    // after it.
    m_web = new Views::SafeWebView(std::move(policy), this);
    Views::DownloadsScriptMessageHandler::shared().installScripts(m_web->page());
    // An opaque page colour: a see-through page is not drawn on some X servers until the
    // view is resized. A template that sets no background shows the view's own colour.
    m_web->page()->setBackgroundColor(palette().color(QPalette::Base));
    // The first frame of a load is drawn at once, not at the next resize.
    connect(m_web, &QWebEngineView::loadFinished, m_web, [web = m_web] { web->update(); });
    // Stands in the web view until the first template is loaded.
    m_web->setHtml(placeholderHtml(), Views::LocalFolderScheme::urlFor(QString()));
    m_stack->addWidget(m_web);

    connect(&model.store(), &TemplateStore::selectedTemplateIDChanged, this, &TemplatePreviewView::selectionChanged);
    // Connected with this view as context: no notification reaches it once it is gone.
    connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, this,
            &TemplatePreviewView::notified);
    m_stack->setCurrentWidget(model.hasSelectedId() ? static_cast<QWidget *>(m_web) : m_empty);
    // Remembers the selection found at the start, so that a signal for the same id loads nothing.
    // Its first load is left to showEvent().
    m_shownId = model.store().selectedTemplateIDText();
}

void TemplatePreviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again; the flag keeps that from loading the
    // preview anew.
    if (m_shown)
        return;
    m_shown = true;
    loadSelected(m_model.previewIndex());
}

void TemplatePreviewView::selectionChanged()
{
    const bool selected = m_model.hasSelectedId();
    // Comes before the load, because a template that fails there switches the stack to the problem
    // page, and this line would cover it again.
    m_stack->setCurrentWidget(selected ? static_cast<QWidget *>(m_web) : m_empty);
    const QString id = m_model.store().selectedTemplateIDText();
    if (selected && id != m_shownId)
        loadSelected(m_model.previewIndex());
    // Kept up to date on deselection as well, so that the next selection is compared with the
    // latest state and not with an older template.
    m_shownId = id;
}

void TemplatePreviewView::loadSelected(int index)
{
    // Without a selected template nothing is loaded and the stack stays as it is.
    if (const std::shared_ptr<const Template> selected = m_model.selectedTemplate())
        loadPreview(*selected, index);
}

void TemplatePreviewView::notified(const QString &name, const QVariant &object)
{
    if (name == TemplateBrowserNotification::refreshPreview) {
        loadSelected(m_model.previewIndex());
    } else if (name == TemplateBrowserNotification::previewIndexUpdated) {
        // The index is taken from the notification, because the model posts it before it writes
        // the setting. A post without a number is ignored.
        bool isNumber = false;
        const int index = object.toInt(&isNumber);
        if (isNumber)
            loadSelected(index);
    } else if (name == TemplateBrowserNotification::loadPreview) {
        loadUrl();
    }
}

void TemplatePreviewView::loadPreview(const Template &entry, int index)
{
    debugLine(u"Selected Template: "_s + entry.name + u" - Build Number: "_s
              + QString::number(entry.buildNumber.value_or(1)));
    // A problem already known from reading the template is reported without trying to render it.
    // Otherwise rendering gives the path of the finished file or its own error, and both kinds of
    // failure reach showProblem() the same way.
    const Result<QString> file = entry.problem() ? Result<QString>(fail(ErrorCode::Parse, *entry.problem()))
                                                 : entry.renderPreviewChecked(index);
    if (!file) {
        showProblem(entry, file.error().message);
        return;
    }
    // Leaves the problem page after a load that works, for example when the user has mended the
    // template and refreshed.
    if (m_stack->currentWidget() == m_problem)
        m_stack->setCurrentWidget(m_web);
    // With a root of "/tmp/p", the file "/tmp/p/a/index.html" becomes "a/index.html", which the
    // local scheme can address.
    const QString relative = QDir(Template::previewRoot()).relativeFilePath(*file);
    QUrl url = Views::LocalFolderScheme::urlFor(relative);
    debugLine(u"New Template Preview URL: "_s + url.toString());
    QUrlQuery query;
    // The time in seconds, to the millisecond, makes a new address for the same file, so that a
    // refresh is not answered from a cache: 1500 ms gives "t=1.500".
    query.addQueryItem(u"t"_s, QString::number(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0, 'f', 3));
    url.setQuery(query);
    // Must be set before the post, since loadUrl() reads it from the member and not from the
    // notification.
    m_url = url;
    Model::NotificationCenter::instance().post(TemplateBrowserNotification::loadPreview);
}

void TemplatePreviewView::showProblem(const Template &entry, const QString &reason)
{
    // The web view still holds the page of the last good load; an empty address makes loadUrl() do
    // nothing if the load notification is posted meanwhile.
    m_url = QUrl();
    // Both values go into one arg() call, so a "%2" within a template's name is not taken for a
    // placeholder.
    m_problemText->setText(reason + u"\n\n"_s + Tr::tr("Template \"%1\" in %2").arg(SiteTemplates::shownName(entry.name), entry.templatesPath()));
    m_stack->setCurrentWidget(m_problem);
}

std::optional<QString> TemplatePreviewView::shownProblem() const
{
    // The label keeps its text after the page is left, so the page shown decides and not the text.
    if (m_stack->currentWidget() != m_problem)
        return std::nullopt;
    return m_problemText->text();
}

void TemplatePreviewView::loadUrl()
{
    debugLine(u"Loading template preview from: "_s + m_url.toString() + u", user agent: "_s
              + m_web->page()->profile()->httpUserAgent());
    // An empty address is not valid: this is the case before a first load and after a problem.
    if (m_url.isValid())
        m_web->load(m_url);
}

} // namespace Vorlet::Render
