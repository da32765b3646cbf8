#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Views {
class ProgressSpinner;
}

namespace Vorlet::Writer {

class VorletQuickShareAttachmentView;
class VorletQuickShareTagButton;
class VorletQuickShareViewModel;

// The quick-share composer, shown as a sheet while the store's isQuickSharing is true: "New
// Post" with the "To" site picker, the attachment region, title and tags, the text, and Cancel
// and Post. 480 wide, at least 400 high. Closing clears the store's flag, then the post.
class VorletQuickShareView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletQuickShareView)
public:
    static constexpr int composerWidth = 480;
    static constexpr int minimumComposerHeight = 400;

    // editionExtras: drop and paste on the attachment region and the GIF badge (the edition
    // named "Tindrel" has them).
    VorletQuickShareView(VorletQuickShareViewModel &model, Store::VorletStore &store, bool editionExtras,
                         QWidget *parent = nullptr);

    bool isPosting() const { return m_isPosting; }
    bool canPost() const;

    // Post: sends the post; a failure shows "Failed to Create Post" and Post stays disabled
    // until the composer is closed.
    void post();
    // Closes the composer; one holding a post asks first ("Discard" or "Keep Editing").
    void cancel();
    static constexpr char discardQuestionName[] = "discardPostQuestion";

    QComboBox *siteMenu() const { return m_sites; }
    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *editor() const { return m_editor; }
    QPushButton *postButton() const { return m_post; }
    QPushButton *cancelButton() const { return m_cancel; }
    VorletQuickShareAttachmentView *attachments() const { return m_attachments; }
    QLabel *leftOutNote() const { return m_leftOut; }
    VorletQuickShareTagButton *tagButton() const { return m_tagButton; }
    Views::ProgressSpinner *progress() const { return m_progress; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void dismissRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void close();
    void loadAvailableTags();
    void reloadSites();
    void showSelectedSite();
    void updatePostEnabled();

    VorletQuickShareViewModel &m_model;
    Store::VorletStore &m_store;
    bool m_isPosting = false;
    bool m_closed = false;
    QComboBox *m_sites = nullptr;
    VorletQuickShareAttachmentView *m_attachments = nullptr;
    QLabel *m_leftOut = nullptr;
    QLineEdit *m_title = nullptr;
    VorletQuickShareTagButton *m_tagButton = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_post = nullptr;
    Views::ProgressSpinner *m_progress = nullptr;
};

} // namespace Vorlet::Writer
