#pragma once

#include "draftmodel.h"
#include "draftsend.h"

#include <model/jsonreader.h>
#include <platform/result.h>

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>

class QMimeData;
class QTemporaryDir;

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Render {
class TemplateStore;
}

namespace Vorlet::Writer {


// What the composer reads of the central store: the own sites and the sidebar selection.
struct QuickShareSources
{
    struct Selection
    {
        enum class Kind { None, MyVorlet, Other }; // Other: a followed site or a smart list
        Kind kind = Kind::None;
        QPointer<Model::MyVorletModel> site;
    };
    std::function<QList<Model::MyVorletModel *>()> myVorlets;
    std::function<Selection()> selection;
};

// The quick-share composer's state: the files, title, text, tags and target site of the post
// in the making, and the work that turns them into an article. One shared instance for the
// application's life; GUI thread only.
class VorletQuickShareViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletQuickShareViewModel)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(QUuid selectedVorletID READ selectedVorletID WRITE setSelectedVorletID NOTIFY selectedVorletIDChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QString newTag READ newTag WRITE setNewTag NOTIFY newTagChanged)
    Q_PROPERTY(QString externalLink READ externalLink WRITE setExternalLink NOTIFY externalLinkChanged)
public:
    // The remembered target site, as upper-case UUID text.
    static inline const QString lastSelectedVorletIDKey = QStringLiteral("VorletQuickShare.lastSelectedVorletID");

    explicit VorletQuickShareViewModel(QuickShareSources sources, QObject *parent = nullptr);
    ~VorletQuickShareViewModel() override;
    // The application's instance; the shell gives it its store (setSources()), or
    // setSharedSources() before its first use.
    static VorletQuickShareViewModel &shared();
    static void setSharedSources(QuickShareSources sources);
    // The store this model reads from now on (the application's shell sets its own).
    void setSources(QuickShareSources sources) { m_sources = std::move(sources); }

    // What a send calls after the draft is made; the application's composition root sets it.
    void setSendHooks(DraftSendHooks hooks) { m_sendHooks = std::move(hooks); }
    // Follows the templates the sends build with: targetTemplateLoaded() comes when the target
    // site's template has been loaded again and loads.
    void watchTemplates(Render::TemplateStore &store);

    // --- fields --------------------------------------------------------------------------------
    bool sending() const { return m_sending; }
    const QList<QPointer<Model::MyVorletModel>> &myVorlets() const { return m_myVorlets; }
    void setMyVorlets(const QList<Model::MyVorletModel *> &sites);
    QUuid selectedVorletID() const { return m_selectedVorletID; }
    // Every assignment is remembered in the settings.
    void setSelectedVorletID(const QUuid &id);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString content() const { return m_content; }
    void setContent(const QString &content);
    Model::StringMap tags() const { return m_tags; }
    void setTags(const Model::StringMap &tags);
    QMap<QString, qint64> availableTags() const { return m_availableTags; }
    void setAvailableTags(const QMap<QString, qint64> &tags);
    QString newTag() const { return m_newTag; }
    void setNewTag(const QString &text);
    QString externalLink() const { return m_externalLink; }
    void setExternalLink(const QString &link);
    const QList<QUrl> &fileURLs() const { return m_fileURLs; }
    // The names of the files the last list held that were not taken (named as pictures, but
    // not pictures), so the composer can say so; announced with fileURLsChanged.
    const QStringList &leftOutFiles() const { return m_leftOut; }
    void setFileURLs(const QList<QUrl> &urls);
    DraftModel *draft() const { return m_draft; }

    // --- tags -----------------------------------------------------------------------------------
    // The typed tag (newTag), trimmed, under its slug; empties the field when it was added.
    // Another tag of the post or the site with that slug stays, and tagRefused() says why.
    void addTag();
    void removeTag(const QString &name);
    void addPreviouslyUsedTag(const QString &name);

    // --- operations -----------------------------------------------------------------------------
    // A title, some text (more than white space) or a file: what makes a post.
    bool hasSomethingToPost() const;
    // The own site whose id is selectedVorletID, or null.
    Model::MyVorletModel *getTargetVorlet() const;
    // Starts a post afresh for these files: the own sites, the target, a default title.
    // VorletNotExistsError without own sites (the composer is emptied all the same).
    [[nodiscard]] Result<> prepareFiles(const QList<QUrl> &files);
    // Takes the pasted files (PNG, JPEG, GIF, TIFF) and pictures (written as PNG files into a
    // private temporary folder) and prepares the composer with them; nothing usable changes
    // nothing. The result is what prepareFiles() gave, or nothing when nothing was pasted.
    QCoro::Task<std::optional<Result<>>> processPastedImages(const QMimeData *mimeData);
    // Makes a draft of the target site with the files, the text (each picture's markup and
    // three line feeds first) and tags, and sends it. A send while one runs fails at once, and
    // so does one with nothing to post.
    [[nodiscard]] QCoro::Task<Result<>> send();
    // Drops the post in the making: the held draft, the fields, the pasted files.
    void cleanup();

Q_SIGNALS:
    void sendingChanged();
    void myVorletsChanged();
    void selectedVorletIDChanged();
    void titleChanged();
    void contentChanged();
    void tagsChanged();
    void availableTagsChanged();
    void newTagChanged();
    void externalLinkChanged();
    void fileURLsChanged();
    void tagRefused(const QString &reason);
    // A post that failed on the target site's template may be tried again.
    void targetTemplateLoaded();

private:
    QCoro::Task<Result<>> sendTo(QPointer<Model::MyVorletModel> site);
    void cleanUp(const QList<QUrl> &keep);
    void setSending(bool sending);
    void setDraft(DraftModel *draft);
    QString pastedFilesFolder();

    QuickShareSources m_sources;
    DraftSendHooks m_sendHooks;
    bool m_sending = false;
    QList<QPointer<Model::MyVorletModel>> m_myVorlets;
    QUuid m_selectedVorletID;
    QString m_title;
    QString m_content;
    Model::StringMap m_tags;
    QMap<QString, qint64> m_availableTags;
    QString m_newTag;
    QString m_externalLink;
    QList<QUrl> m_fileURLs;
    QStringList m_leftOut;
    QPointer<DraftModel> m_draft;
    std::unique_ptr<QTemporaryDir> m_pastedFolder; // 0700, made on the first paste
    QStringList m_pastedFiles;
};

} // namespace Vorlet::Writer
