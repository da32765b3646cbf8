/*
 * Builds the pane of details for the selected template. The pane is not updated in place: reload()
 * makes a whole new content widget from the model's selected template and hands it to the scroll
 * area. The constructor calls it once and ties it to the store's signals for changed templates and
 * a changed selection. The static helpers make the labels and rows the content is put together
 * from.
 */
#include "templatebrowserinspectorview.h"

#include "templatebrowsermodel.h"

#include <render/debugline.h>
#include <render/template.h>
#include <templatestore/templatestore.h>
#include <render/tr.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/symbolicons.h>
#include <views/widgets/threepanesplitter.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

// A QLabel left on its automatic format would take text that looks like HTML as markup. With plain
// text, a template's description or setting is shown as typed.
static QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

static QWidget *valueRow(const QString &label, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(plainLabel(label, row));
    layout->addStretch();
    QLabel *shown = plainLabel(value, row);
    // The value label can be found by the row's label. reload() passes translated labels, so this
    // name changes with the language.
    shown->setObjectName(label);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
    shown->setPalette(palette);
    layout->addWidget(shown);
    return row;
}

TemplateBrowserInspectorView::TemplateBrowserInspectorView(TemplateBrowserModel &model, QWidget *parent)
    : QScrollArea(parent)
    , m_model(model)
{
    setObjectName(u"TemplateBrowserInspectorView"_s);
    setMinimumSize(200, 400);
    setMaximumWidth(280);
    // The content takes the width of the pane, so a long description wraps and grows downwards and
    // the horizontal bar can stay off.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(&model.store(), &TemplateStore::templatesChanged, this, &TemplateBrowserInspectorView::reload);
    connect(&model.store(), &TemplateStore::selectedTemplateIDChanged, this, &TemplateBrowserInspectorView::reload);
    reload();
}

void TemplateBrowserInspectorView::reload()
{
    // setWidget() deletes the previous content with its labels and rows, so no pointer to them may
    // be kept across a reload. The new layout has to be in place before that call.
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    // Holding the shared pointer keeps the template alive while its rows are made.
    const std::shared_ptr<const Template> selected = m_model.selectedTemplate();
    if (!selected) {
        layout->addStretch();
        QLabel *empty = plainLabel(Tr::tr("No Template Selected"), content);
        empty->setAlignment(Qt::AlignCenter);
        empty->setObjectName(u"noTemplateSelected"_s);
        layout->addWidget(empty);
        layout->addStretch();
        setWidget(content);
        return;
    }
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    QLabel *description = plainLabel(selected->description, content);
    description->setObjectName(u"description"_s);
    description->setWordWrap(true);
    layout->addWidget(description);
    layout->addWidget(Views::paneDivider(content));
    // A template that gives no numbers shows 10 items per page here and build number 1 below.
    layout->addWidget(valueRow(Tr::tr("Ideal Items Per Page"), QString::number(selected->idealItemsPerPage.value_or(10)), content));
    layout->addWidget(Views::paneDivider(content));
    layout->addWidget(valueRow(Tr::tr("Build Number"), QString::number(selected->buildNumber.value_or(1)), content));

    // Settings that are present but hold no entry still give the header, with no rows under it.
    if (selected->settings) {
        layout->addSpacing(12);
        QLabel *header = plainLabel(Tr::tr("Template-Level Settings"), content);
        header->setObjectName(u"settingsHeader"_s);
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        layout->addWidget(header);
        QStringList keys;
        for (auto it = selected->settings->cbegin(); it != selected->settings->cend(); ++it) {
            keys.append(it.key());
            layout->addWidget(Views::paneDivider(content));
            auto *row = new QWidget(content);
            // The row shows the setting's name, not its key, so the key goes into the object name:
            // "font" gives "setting:font".
            row->setObjectName(u"setting:"_s + it.key());
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 4, 0, 4);
            auto *help = new QLabel(row);
            help->setPixmap(Views::SymbolIcons::icon(u"questionmark.circle.fill"_s).pixmap(14, 14));
            help->setToolTip(it.value().description);
            rowLayout->addWidget(help);
            rowLayout->addWidget(plainLabel(it.value().name, row));
            rowLayout->addStretch();
            // This is the default the template gives, not a value chosen for a site.
            QLabel *value = plainLabel(it.value().defaultValue, row);
            QPalette palette = value->palette();
            palette.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
            value->setPalette(palette);
            rowLayout->addWidget(value);
            layout->addWidget(row);
        }
        debugLine(u"Template-level settings: "_s + keys.join(u", "_s));
    }
    layout->addStretch();
    setWidget(content);
}

} // namespace Vorlet::Render
