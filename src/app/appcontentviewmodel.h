#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::App {

struct ShellServices;

// The logic of the main window's content column: what it shows for the selection, the toolbar's
// actions, the two notices and the aggregation timer. Widgets read it and call it.
class AppContentViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppContentViewModel)
    Q_PROPERTY(Content content READ content NOTIFY contentChanged)
    Q_PROPERTY(bool isShowingCopiedIPNS READ isShowingCopiedIPNS NOTIFY isShowingCopiedIPNSChanged)
    Q_PROPERTY(bool isShowingTaskProgressIndicator READ isShowingTaskProgressIndicator
                   NOTIFY isShowingTaskProgressIndicatorChanged)
public:
    enum class Content {
        CreateFirstSite, // no unarchived own site
        DropHint,        // an own site without posts
        Posts,           // the posts of the selected own site
        NoContent,       // any other selection
    };
    Q_ENUM(Content)

    static constexpr int copiedNoticeMs = 1000;
    static constexpr int aggregationIntervalMs = 300'000;

    AppContentViewModel(Store::VorletStore &store, ShellServices &services, QObject *parent = nullptr);

    Store::VorletStore &store() const { return m_store; }
    Content content() const;
    // The own site the selection holds, or nothing.
    Model::MyVorletModel *selectedOwnSite() const;

    bool isShowingCopiedIPNS() const { return m_isShowingCopiedIPNS; }
    bool isShowingTaskProgressIndicator() const { return m_isShowingTaskProgressIndicator; }

    // "Create First Site": raises the store's flag (the new-site sheet opens on it).
    void createFirstSite();
    // "Copy IPNS": the selected site's IPNS name alone on the clipboard, and the notice.
    void copyIPNS();
    // "Show Info".
    void showInfo();
    // "Share Site": the shared item, "vorlet://" and the IPNS name; the home page when the name
    // cannot be part of an address. Nothing without an own site.
    std::optional<QUrl> shareItem() const;
    // "New Post": the composer for the selected site.
    void newPost();
    // When the column comes on screen: the subtitle, and the aggregation timer starts.
    void appeared();
    void disappeared();

    // Interval of the aggregation job; a test shortens it.
    void setAggregationInterval(int milliseconds) { m_aggregationTimer.setInterval(milliseconds); }

Q_SIGNALS:
    void contentChanged();
    void isShowingCopiedIPNSChanged(bool showing);
    void isShowingTaskProgressIndicatorChanged(bool showing);

private:
    void watchSelectedSite();
    void aggregatingChanged();

    Store::VorletStore &m_store;
    ShellServices &m_services;
    QTimer m_aggregationTimer;
    QPointer<Model::MyVorletModel> m_watchedSite;
    QMetaObject::Connection m_siteConnection;
    bool m_isShowingCopiedIPNS = false;
    bool m_isShowingTaskProgressIndicator = false;
};

} // namespace Vorlet::App
