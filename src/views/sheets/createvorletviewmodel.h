#pragma once

#include "sitesheetservices.h"

#include <QObject>
#include <QPointer>

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Views {

// The state and the Create action of the new-site sheet. The creation outlives the sheet: it
// is bound to the store, so closing the sheet midway still lists, selects, saves and renders
// the new site (or shows the failure alert).
class CreateVorletViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CreateVorletViewModel)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString about READ about WRITE setAbout NOTIFY changed)
    Q_PROPERTY(QString templateName READ templateName WRITE setTemplateName NOTIFY changed)
    Q_PROPERTY(bool creating READ isCreating NOTIFY changed)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
public:
    static inline const QString failureTitle = QStringLiteral("Failed to create vorlet");
    // The alert's text for a failed creation: why it failed.
    static QString failureMessage(const Error &error);

    CreateVorletViewModel(Store::VorletStore &store, SiteSheetServices services, QObject *parent = nullptr);

    // "New Site" in the Tindrel edition, else "New Vorlet".
    static QString title();
    // Whether the sheet offers a template choice (not in the edition).
    static bool offersTemplates();
    QStringList templateNames() const;
    // Why the template does not load, or nothing.
    std::optional<QString> templateProblem(const QString &name) const;

    QString name() const { return m_name; }
    void setName(const QString &name);
    QString about() const { return m_about; }
    void setAbout(const QString &about);
    QString templateName() const { return m_templateName; }
    void setTemplateName(const QString &name);
    bool isCreating() const { return m_creating; }
    // A name of any characters, spaces included, and no creation under way.
    // A name of spaces would make a nameless site.
    bool canCreate() const { return !m_creating && !m_name.trimmed().isEmpty(); }
    // Why a name that was typed keeps Create disabled; empty while it does not.
    QString nameProblem() const;

    // Starts the creation with the fields as they stand; dismissRequested() follows its end.
    void create();
    void cancel();
    // The creation has ended (either way): the sheet closes.
    void creationEnded();

Q_SIGNALS:
    void changed();
    void dismissRequested();

private:
    QPointer<Store::VorletStore> m_store;
    SiteSheetServices m_services;
    QString m_name;
    QString m_about;
    QString m_templateName;
    bool m_creating = false;
};

} // namespace Vorlet::Views
