/*
 * Edits three snippets of custom HTML for a site, each with its own on/off switch, on three tabs.
 * The constructor copies the record into the widgets once; typing changes only the widgets, and
 * ok() reads them all back into the record in a single update. The tab index (0 Head, 1 Body
 * Start, 2 Body End) is the only link between m_switches, m_editors and the record fields, so the
 * constructor and ok() must keep the same order.
 */
#include "myvorletcustomcodeview.h"

#include <views/widgets/apppalette.h>
#include "codeeditorview.h"
#include "tabbedsheetframe.h"
#include <views/widgets/tr.h>

#include <model/myvorletmodel.h>
#include <store/vorletstore.h>

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

MyVorletCustomCodeView::MyVorletCustomCodeView(Model::MyVorletModel &site, Store::VorletStore &store,
                                               SiteSheetServices services, QWidget *parent)
    : QWidget(parent)
    , m_site(&site)
    , m_store(&store)
    , m_services(std::move(services))
    , m_frame(new TabbedSheetFrame(&site, 520, this))
{
    setWindowTitle(Tr::tr("Custom Code"));
    setFixedSize(520, 460);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);
    const Model::MyVorletRecord &record = site.record();
    // A field the record has never set shows as an unchecked box or an empty editor. After OK it
    // is stored as a set value, false or an empty string, and no longer as unset.
    const struct
    {
        QString label;
        QString tag;
        QString title;
        bool enabled;
        QString code;
    } tabs[] = {
        {Tr::tr("Head"), u"head"_s, Tr::tr("Enable custom code inside <head></head>"),
         record.customCodeHeadEnabled.value_or(false), record.customCodeHead.value_or(QString())},
        {Tr::tr("Body Start"), u"bodyStart"_s, Tr::tr("Enable custom code after the start of <body>"),
         record.customCodeBodyStartEnabled.value_or(false), record.customCodeBodyStart.value_or(QString())},
        {Tr::tr("Body End"), u"bodyEnd"_s, Tr::tr("Enable custom code before </body>"),
         record.customCodeBodyEndEnabled.value_or(false), record.customCodeBodyEnd.value_or(QString())},
    };
    const QColor outline = AppPalette::secondaryText();
    for (int i = 0; i < 3; ++i) {
        QWidget *page = m_frame->addPage(tabs[i].label, tabs[i].tag);
        auto *rows = static_cast<QVBoxLayout *>(page->layout());
        // takeAt hands over the layout item without freeing it, hence the delete. This must run
        // before any row is added, since it removes whatever is last.
        delete rows->takeAt(rows->count() - 1); // the editor takes the height, not a stretch
        m_switches[i] = new QCheckBox(tabs[i].title, page);
        m_switches[i]->setChecked(tabs[i].enabled);
        rows->addWidget(m_switches[i]);
        auto *border = new QFrame(page);
        border->setObjectName(u"codeBorder"_s);
        // The object name in the selector keeps the border on this frame; a bare QFrame rule would
        // also reach frames inside the editor. Alpha 64 of 255 draws the line at about a quarter
        // strength.
        border->setStyleSheet(u"QFrame#codeBorder { border: 1px solid rgba(%1, %2, %3, 64); border-radius: 6px; }"_s
                                  .arg(outline.red())
                                  .arg(outline.green())
                                  .arg(outline.blue()));
        auto *inside = new QVBoxLayout(border);
        inside->setContentsMargins(2, 2, 2, 2);
        m_editors[i] = new CodeEditorView(tabs[i].code, border);
        inside->addWidget(m_editors[i]);
        rows->addWidget(border, 1);
    }
    connect(m_frame, &TabbedSheetFrame::cancelRequested, this, &MyVorletCustomCodeView::dismissRequested);
    connect(m_frame, &TabbedSheetFrame::okRequested, this, &MyVorletCustomCodeView::ok);
}

void MyVorletCustomCodeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // OK needs a site name, read afresh when the sheet shows.
    m_frame->okButton()->setEnabled(m_site && !m_site->name().isEmpty());
}

void MyVorletCustomCodeView::ok()
{
    // The QPointer turns null when the site is deleted while the sheet is open; there is then no
    // record to write to.
    if (!m_site)
        return;
    m_site->update([this](Model::MyVorletRecord &record) {
        record.customCodeHeadEnabled = m_switches[0]->isChecked();
        record.customCodeHead = m_editors[0]->text();
        record.customCodeBodyStartEnabled = m_switches[1]->isChecked();
        record.customCodeBodyStart = m_editors[1]->text();
        record.customCodeBodyEndEnabled = m_switches[2]->isChecked();
        record.customCodeBodyEnd = m_editors[2]->text();
    });
    // The store is given the save and rebuild as a task, and the sheet asks to close without
    // waiting for the outcome.
    if (m_store && m_site)
        m_store->finishSiteAction(u"Saving the custom code of "_s + m_site->name(), m_site,
                                  saveThenRebuild(m_site, m_store, m_services));
    Q_EMIT dismissRequested();
}

} // namespace Vorlet::Views
