/*
 * Lets the user move the library and pick the IPFS gateway. The location rows only mirror
 * LibraryLocation: the buttons call it, its signals lead to refresh(), and refresh() rewrites
 * label and buttons from its present state. The gateway is read from QSettings once, in the
 * constructor, and written back by gatewayChosen(), which also posts a notification for the
 * dashboard. In the Tindrel edition the location rows are not built and their pointers stay null.
 */
#include "vorletsettingsgeneralview.h"

#include "librarylocation.h"
#include "tr.h"

#include <model/ipfsgateway.h>
#include <model/notificationcenter.h>
#include <store/vorletstore.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/desktopopener.h>

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

// Of the 420 pixels of width, 40 go to the margins, 140 to this column and 12 to the spacing,
// which leaves 228 for the controls.
constexpr int captionWidth = 140;

static QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(captionWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

VorletSettingsGeneralView::VorletSettingsGeneralView(LibraryLocation &location, QWidget *parent)
    : QWidget(parent)
    , m_location_(location)
{
    setFixedSize(420, 240);
    auto *form = new QGridLayout(this);
    form->setContentsMargins(20, 20, 20, 20);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(12);
    form->setColumnStretch(1, 1);
    int row = 0;
    // Code that uses the label or the two buttons must allow for null, since they exist only
    // inside this branch.
    if (!Store::VorletStore::isTindrelEdition()) {
        form->addWidget(caption(Tr::tr("Library Location"), this), row, 0, Qt::AlignTop);
        m_location = new QLabel(this);
        m_location->setWordWrap(true);
        // Room for three lines of a wrapped path: with a line spacing of 17 the limit is 53
        // pixels.
        m_location->setMaximumHeight(m_location->fontMetrics().lineSpacing() * 3 + 2);
        // A folder name that looks like markup is shown letter by letter.
        m_location->setTextFormat(Qt::PlainText);
        m_location->setCursor(Qt::PointingHandCursor);
        // QLabel has no clicked signal, so eventFilter() picks up the mouse release.
        m_location->installEventFilter(this);
        form->addWidget(m_location, row++, 1);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        m_change = new QPushButton(Tr::tr("Change..."), this);
        m_reset = new QPushButton(Tr::tr("Reset"), this);
        buttons->addWidget(m_change);
        buttons->addWidget(m_reset);
        buttons->addStretch();
        form->addLayout(buttons, row++, 1);
        // The location is the context object, so the lambda, which holds it by reference, is not
        // called after it is gone.
        connect(m_change, &QPushButton::clicked, &location, [&location] { location.chooseLibraryLocation(); });
        connect(m_reset, &QPushButton::clicked, &location, &LibraryLocation::resetLibraryLocation);
        connect(&location, &LibraryLocation::libraryLocationChanged, this, &VorletSettingsGeneralView::refresh);
        connect(&location, &LibraryLocation::copyingChanged, this, &VorletSettingsGeneralView::refresh);
    }
    form->addWidget(caption(Tr::tr("IPFS Public Gateway"), this), row, 0);
    m_gateway = new QComboBox(this);
    for (const Model::IPFSGateway gateway : Model::IPFSGateways::allCases()) {
        const QString name = Model::IPFSGateways::displayName(gateway);
        const QString raw = Model::IPFSGateways::rawValue(gateway);
        // The raw value travels as item data. Lookup and saving use it and so do not depend on the
        // text shown.
        m_gateway->addItem(name.isEmpty() ? raw : name, raw);
    }
    const QString stored = QSettings().value(QString::fromLatin1(Model::IPFSGateways::preferredGatewayKey)).toString();
    const QString current = stored.isEmpty() ? Model::IPFSGateways::rawValue(Model::IPFSGateways::defaultGateway())
                                             : stored;
    // findData() gives -1 for a stored value that is not in the list; the first entry is then
    // shown, and the setting stays as it is until the user picks one.
    m_gateway->setCurrentIndex(qMax(0, m_gateway->findData(current)));
    // activated comes from the user's choice alone, not from setCurrentIndex(), so filling the
    // list writes no setting.
    connect(m_gateway, &QComboBox::activated, this, &VorletSettingsGeneralView::gatewayChosen);
    form->addWidget(m_gateway, row++, 1, Qt::AlignLeft);
    // The empty row after the last one takes the spare height: row 3 with the location rows, row 1
    // without them.
    form->setRowStretch(row, 1);
    refresh();
}

void VorletSettingsGeneralView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Checked before refresh(), so that the label and buttons show the state after the check.
    m_location_.checkLibraryLocation();
    refresh();
}

bool VorletSettingsGeneralView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_location && event->type() == QEvent::MouseButtonRelease)
        Views::DesktopOpener::open(QUrl::fromLocalFile(m_location_.libraryLocation()));
    return QWidget::eventFilter(watched, event);
}

void VorletSettingsGeneralView::refresh()
{
    if (!m_location)
        return;
    // The home folder as "~", as the file manager and the shell write it.
    QString shown = QDir::cleanPath(m_location_.libraryLocation());
    const QString home = QDir::cleanPath(QDir::homePath());
    // The slash keeps neighbours apart: with the home /home/me, /home/me/Vorlet becomes ~/Vorlet,
    // but /home/mel/Vorlet stays whole. cleanPath() has removed a trailing slash from both sides.
    if (shown == home || shown.startsWith(home + u'/'))
        shown = u"~"_s + shown.mid(home.size());
    m_location->setText(QDir::toNativeSeparators(shown));
    m_location->setToolTip(QDir::toNativeSeparators(m_location_.libraryLocation()));
    // Neither button can start another move while a copy runs.
    m_reset->setEnabled(m_location_.canReset() && !m_location_.isCopying());
    m_change->setEnabled(!m_location_.isCopying());
    m_change->setText(m_location_.isCopying() ? Tr::tr("Copying…") : Tr::tr("Change..."));
}

void VorletSettingsGeneralView::gatewayChosen(int index)
{
    const QString raw = m_gateway->itemData(index).toString();
    const QString key = QString::fromLatin1(Model::IPFSGateways::preferredGatewayKey);
    QSettings settings;
    const QString before = settings.value(key).toString();
    // Choosing the same entry again posts nothing. With no setting stored yet, picking the default
    // does differ from the empty text and is written out.
    if (before == raw)
        return;
    settings.setValue(key, raw);
    Model::NotificationCenter::instance().post(QString::fromLatin1(dashboardRefreshNotification));
}

} // namespace Vorlet::App
