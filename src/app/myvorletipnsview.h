#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::App {

// The sheet with the two identifiers a reader needs to reach a site: its IPNS name and the CID
// of its last publication, each with buttons that open it in a public gateway and copy it. It
// reads the site and writes nothing; a publication that ends while it is open shows at once.
class MyVorletIPNSView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyVorletIPNSView)
public:
    // The host of the public subdomain gateway both open buttons use, a setting.
    static constexpr char gatewayHostKey[] = "VorletSettingsIPNSSheetGatewayHostKey";
    static QString gatewayHost();
    static QUrl helpLink();

    explicit MyVorletIPNSView(Model::MyVorletModel *site, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {620, 188}; }

    bool showsIPNSRow() const;
    bool showsCIDRow() const;

    // The buttons' actions, public for the menu and tests.
    static void openInGateway(const QString &identifier);
    static void copyToClipboard(const QString &identifier);

Q_SIGNALS:
    void dismissRequested();

private:
    void rebuildRows();
    QWidget *identifierRow(const QString &caption, const QString &value, const QString &openTip,
                           const QString &copyTip);

    QPointer<Model::MyVorletModel> m_site;
    QVBoxLayout *m_box = nullptr;
    QWidget *m_ipnsRow = nullptr;
    QWidget *m_cidRow = nullptr;
};

} // namespace Vorlet::App
