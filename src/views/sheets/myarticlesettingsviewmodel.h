#pragma once

#include "sitesheetservices.h"

#include <model/articletype.h>
#include <model/jsonreader.h>
#include <model/myarticlemodel.h>

#include <QObject>
#include <QPointer>

#include <optional>

namespace Vorlet::Views {

// The logic of the article settings sheet: the edited copies, the tag editor, the slug check
// and OK with the save that follows it.
class MyArticleSettingsViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyArticleSettingsViewModel)
public:
    static inline const QString slugRequirement = QStringLiteral(
        "The slug is the part of the URL that identifies the article. It should be unique and contain only "
        "lowercased letters, numbers, and hyphens.");
    static inline const QString externalLinkHelp =
        QStringLiteral("If you want this article to redirect to an external link, enter the URL here.");
    static inline const QString slugIssueTitle = QStringLiteral("Article Slug Issue");

    MyArticleSettingsViewModel(Model::MyArticleModel &article, SiteSheetServices services, QObject *parent = nullptr);

    QString title;
    Model::ArticleType articleType = Model::ArticleType::Blog;
    QString slug;
    QString externalLink;
    Model::StringMap tags;
    QString newTag;
    bool isIncludedInNavigation = false;
    QString navigationWeight;

    // Display texts of the tags, in code-point order.
    QStringList sortedTagTexts() const;
    // The trimmed field as a new tag under its slug; false (field kept) when it has no slug or
    // the trimmed text is already a key, and with the reason in `refusal` when another tag of
    // the post or its site has that slug.
    bool addNewTag(QString *refusal = nullptr);
    void removeTag(const QString &text);

    // Whether a slug has the allowed form: lower-case letters, digits and hyphens.
    static bool hasSlugForm(const QString &slug);
    // The slug check of OK: nothing when the slug is fine, else the alert's message.
    std::optional<QString> slugProblem() const;
    // OK: false with the alert's message in `problem` when the slug is refused (nothing is
    // written); otherwise writes the copies, starts the save and asks to close.
    bool save(QString *problem = nullptr);

Q_SIGNALS:
    void tagsChanged();
    void dismissRequested();

private:
    QPointer<Model::MyArticleModel> m_article;
    SiteSheetServices m_services;
};

} // namespace Vorlet::Views
