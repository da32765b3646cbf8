/*
 * Drives the composer the way a user does, with keys, clicks, drops, pastes and answers to its
 * alerts, and checks the result in the view, the model, the store and on disk. A slot usually
 * prepares the post on the fixture's model, shows a composer on it and then acts. The store's
 * quick-sharing flag tells whether the composer is still open, and posting runs on after the click
 * or key, so most outcomes are waited for. The last slot goes through the main window, which uses
 * the shared model instead of the fixture's.
 */
#include "quicksharefixture.h"

#include <app/appcontentview.h>
#include <app/composeservices.h>
#include <rendermedia/stdoutcapture.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/openpanel.h>
#include <views/widgets/tagcountview.h>
#include <views/widgets/tagview.h>
#include <writer/quickshare/vorletquickshareattachmentview.h>
#include <writer/quickshare/vorletquicksharetagbutton.h>
#include <writer/quickshare/vorletquicksharetageditor.h>
#include <writer/quickshare/vorletquicksharetile.h>
#include <writer/quickshare/vorletquickshareview.h>
#include <templatestore/templatestore.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QCoroTask>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Writer;
using State = VorletQuickShareAttachmentView::State;

// Delivers a drop of these files on `target` as the window system would.
static bool dropFiles(QWidget *target, const QList<QUrl> &urls)
{
    // The events only point to this data, so it has to outlive both of them.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // A widget that refuses the enter never receives the drop. False therefore means refused at
    // either step, and a caller cannot tell which.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// An animated GIF (several frames), made by ffmpeg; empty when ffmpeg is missing.
static QString animatedGif(const SourceFiles &files, const QString &name, int width, int height)
{
    const QString path = files.path(name);
    QProcess ffmpeg;
    // Three frames: 0.6 seconds at five a second. A width of 30 and a height of 15 give the source
    // size=30x15, and -y keeps ffmpeg from stopping to ask about a file that exists.
    ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                               u"testsrc=size=%1x%2:rate=5"_s.arg(width).arg(height), u"-t"_s, u"0.6"_s, path});
    // The exit code is read only after the process has finished; a program that could not be
    // started fails the wait.
    return ffmpeg.waitForFinished(60'000) && ffmpeg.exitCode() == 0 ? path : QString();
}

class TestVorletQuickShareView final : public QObject
{
    Q_OBJECT

private:
    // Made once and shared by the fixtures of all slots, while everything a slot changes lives in
    // its own fixture.
    NodeCids m_node;

    // The edition is stated by the test and defaults to the plain one, so results do not depend on
    // which edition is running.
    static std::unique_ptr<VorletQuickShareView> composer(QuickShareFixture &fixture, bool edition = false)
    {
        return fixture.showComposer(edition);
    }

    // Clicks Post on a send that is to fail; gives the alert's reason, the alert closed.
    static QString postThatFails(VorletQuickShareView &view)
    {
        // Has to be set before the click: init makes warnings fail the test, and this one is
        // expected. It works the other way too, as a send that does not log the failure fails the
        // test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Sending draft .* failed"_s));
        StdoutCapture capture;
        QTest::mouseClick(view.postButton(), Qt::LeftButton);
        // The send goes on after the click, so the alert is waited for. If none comes, the reason
        // is empty, which the callers' comparisons then report.
        if (!QTest::qWaitFor([] { return QuickShareFixture::alert(u"Failed to Create Post"_s) != nullptr; }, 20000))
            return QString();
        QMessageBox *alert = QuickShareFixture::alert(u"Failed to Create Post"_s);
        // Read before the alert is accepted, since its text is not to be relied on once it has
        // closed.
        const QString reason = alert->informativeText();
        alert->accept();
        return reason;
    }

    // Answers the composer's question before it lets a post go.
    static void answerDiscard(const QString &button)
    {
        // The question does not block the click that raised it, so it is looked for until it
        // appears. The assignment inside the check keeps the box that was found.
        QMessageBox *question = nullptr;
        QTRY_VERIFY((question = QuickShareFixture::alert(u"Discard This Post?"_s)));
        // The button is picked by its text. If none matches, nothing is clicked and the question
        // stays open, so the caller's next wait fails.
        for (QAbstractButton *choice : question->buttons()) {
            if (choice->text() == button)
                choice->click();
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(m_node.isReady(), qPrintable(m_node.errorString()));
    }
    // The offscreen platform's notes on what it cannot do, and the media stack's on the missing
    // sound server, are not faults of the composer.
    void init()
    {
        // The expression matches any warning that does not contain one of the listed words, and a
        // match fails the test. A line that mentions QMediaPlayer passes, while one about a failed
        // connection does not.
        QTest::failOnWarning(QRegularExpression(
            u"^(?!.*(This plugin does not support|PulseAudio|QMediaPlayer|GStreamer|gst)).*"_s));
    }
    void cleanup()
    {
        // A test that ends early can leave its alert open, and alerts are looked up by title, so
        // the next test could find the old one.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox *>(widget))
                widget->deleteLater();
        }
        // deleteLater only queues the deletion; this carries it out now, before the next test
        // starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void sizesAndPicker()
    {
        QuickShareFixture fixture(m_node, 3);
        QVERIFY(fixture.model->prepareFiles({}));
        fixture.model->setSelectedVorletID(fixture.sites().first()->id()); // as the sidebar's selection does
        std::unique_ptr<VorletQuickShareView> view = composer(fixture);
        QCOMPARE(view->width(), 480);
        QVERIFY(view->height() >= 400);
        // The region has this height even with nothing attached.
        QCOMPARE(view->attachments()->height(), 180);
        QCOMPARE(view->siteMenu()->count(), 3);
        QCOMPARE(view->siteMenu()->itemText(0), u"Field Notes"_s);
        QVERIFY(!view->siteMenu()->itemIcon(0).isNull());
        QCOMPARE(view->siteMenu()->currentText(), u"Field Notes"_s);
        QVERIFY(view->postButton()->isEnabled());

        // Picking another site remembers it.
        view->siteMenu()->setCurrentIndex(2);
        // setCurrentIndex changes the menu without emitting activated, which Qt keeps for a choice
        // made by the user, so the signal is sent by hand.
        Q_EMIT view->siteMenu()->activated(2);
        QCOMPARE(fixture.model->selectedVorletID(), fixture.sites().at(2)->id());
    }

    void noSiteDisablesPost()
    {
        QuickShareFixture fixture(m_node);
        // Set before the post is prepared, which is why prepareFiles reports failure here.
        fixture.noSites = true;
        QVERIFY(!fixture.model->prepareFiles({}));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture);
        QCOMPARE(view->siteMenu()->count(), 0);
        QVERIFY(!view->postButton()->isEnabled());
        // Return must do nothing with Post off. Escape then closes the composer with no question
        // to answer, as no post was prepared.
        QTest::keyClick(view->titleField(), Qt::Key_Return);
        QTest::keyClick(view->titleField(), Qt::Key_Escape);
        QTRY_VERIFY(!fixture.store->isQuickSharing());
    }

    // Cancel with a post in the composer asks first: "Keep Editing" (the default, which Return
    // does not take past to Post) keeps it as it is, "Discard" lets it go.
    void cancelAsksBeforeThrowingAPostAway()
    {
        QuickShareFixture fixture(m_node);
        QVERIFY(fixture.model->prepareFiles({}));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture);
        QVERIFY(fixture.model->hasSomethingToPost()); // its title, at least
        QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
        QMessageBox *question = nullptr;
        QTRY_VERIFY((question = QuickShareFixture::alert(u"Discard This Post?"_s)));
        QCOMPARE(question->defaultButton()->text(), u"Keep Editing"_s);
        // Sent to the field behind the question. The pause that follows gives a post wrongly
        // started time to show up as an article.
        QTest::keyClick(view->titleField(), Qt::Key_Return); // Post waits for the answer
        QTest::qWait(100);
        QVERIFY(fixture.site.site->articles()->isEmpty());
        answerDiscard(u"Keep Editing"_s);
        QTRY_VERIFY(!QuickShareFixture::alert(u"Discard This Post?"_s));
        // The composer would close a moment after the question if it took the answer wrongly, so
        // the flag is read only after a short wait.
        QTest::qWait(50);
        QVERIFY(fixture.store->isQuickSharing());
        // Asked a second time to show that keeping the post did not use up the question.
        QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
        answerDiscard(u"Discard"_s);
        QTRY_VERIFY(!fixture.store->isQuickSharing());
    }

    // Return (outside the text), Ctrl+Return, Ctrl+Shift+D and End post; the post is on disk,
    // the composer closes and the site and post are selected.
    void keysPost_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("inTitle"); // typed in the title field, else on the tag button
        QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::newRow("ctrl-return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true;
        QTest::newRow("ctrl-shift-d") << int(Qt::Key_D) << int(Qt::ControlModifier | Qt::ShiftModifier) << true;
        // In a text field End moves the cursor, so this row types on the tag button.
        QTest::newRow("end-outside-text") << int(Qt::Key_End) << int(Qt::NoModifier) << false;
    }
    void keysPost()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, inTitle);
        QuickShareFixture fixture(m_node);
        QVERIFY(fixture.model->prepareFiles({QUrl::fromLocalFile(fixture.files.image(u"walk.png"_s))}));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture);
        view->titleField()->setFocus();
        // The title is filled in from the first file's name and the cursor stands behind it, so
        // the typed text is added: "walk.png" becomes "walk.png today".
        QTest::keyClicks(view->titleField(), u" today"_s);
        StdoutCapture capture;
        // The two widgets have different types; casting one to QWidget gives the conditional a
        // common type.
        QWidget *target = inTitle ? static_cast<QWidget *>(view->titleField()) : view->tagButton();
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Checked without a wait: posting starts while the key is being handled, and Post goes off
        // at once, so a second press cannot send the same post twice.
        QVERIFY(view->isPosting());
        QVERIFY(!view->postButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.store->isQuickSharing(), 20000);
        QCOMPARE(fixture.site.site->articles()->size(), 1);
        MyArticleModel *article = fixture.site.site->articles()->first();
        QCOMPARE(article->title(), u"walk.png today"_s);
        QVERIFY(QFile::exists(fixture.site.filePath(article, u"walk.png"_s)));
        QVERIFY(QFile::exists(fixture.site.filePath(article, u"index.html"_s)));
        // A successful post empties the model, which leaves it ready for the next one.
        QVERIFY(fixture.model->fileURLs().isEmpty());
        // The selection may come a little after the composer closes, so it is waited for.
        QTRY_COMPARE(fixture.store->selectedArticle(), article);
        QCOMPARE(fixture.store->selectedView()->myVorletSite(), fixture.site.site.get());
    }

    // Return in the text starts a new line; it does not post.
    void returnInTextIsANewLine()
    {
        QuickShareFixture fixture(m_node);
        QVERIFY(fixture.model->prepareFiles({}));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture);
        view->editor()->setFocus();
        QTest::keyClicks(view->editor(), u"one"_s);
        // The same key that posts from the title field; here the editor takes it for itself.
        QTest::keyClick(view->editor(), Qt::Key_Return);
        QTest::keyClicks(view->editor(), u"two"_s);
        QVERIFY(!view->isPosting());
        QCOMPARE(fixture.model->content(), u"one\ntwo"_s);
    }

    void failedPostStaysDisabledUntilCancel()
    {
        QuickShareFixture fixture(m_node);
        // Stands in for the node's work on a site and fails with a message of its own, so the test
        // can see that the alert passes on that very text.
        fixture.useNode([](const MyVorletModel &) -> Result<> { return fail(ErrorCode::Io, u"The disk is full."_s); });
        QVERIFY(fixture.model->prepareFiles({QUrl::fromLocalFile(fixture.files.image(u"walk.png"_s))}));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture);
        QCOMPARE(postThatFails(*view), u"The disk is full."_s);
        // The alert had the activation. The composer gets it back first, so that the keys below
        // reach it as a user's would.
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QVERIFY(fixture.store->isQuickSharing());
        QVERIFY(!view->postButton()->isEnabled());
        // Post being off has to hold for the keyboard too, so no article may appear.
        QTest::keyClick(view->titleField(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(fixture.site.site->articles()->isEmpty());
        QTest::keyClick(view->titleField(), Qt::Key_Escape);
        answerDiscard(u"Discard"_s);
        QTRY_VERIFY(!fixture.store->isQuickSharing());
        QVERIFY(!fixture.model->draft()); // the failed draft went with the cleanup

        // A publisher that works takes the place of the failing one. The next composer on the same
        // model must start with Post on, which shows that the failure does not stick to the model.
        fixture.useNode();
        QVERIFY(fixture.model->prepareFiles({}));
        std::unique_ptr<VorletQuickShareView> next = composer(fixture);
        QVERIFY(next->postButton()->isEnabled());
    }

    // A post that fails on its site's broken template can be sent again once the template is
    // mended and loads; not before.
    void postWorksAgainOnceTheTemplateLoads()
    {
        QuickShareFixture fixture(m_node);
        Render::TemplateStore &templates = *fixture.site.templates;
        // From here on the model hears of the template's loads, which is what later turns Post on
        // again. It has to be set up before the template is broken.
        fixture.model->watchTemplates(templates);
        const QString page = fixture.site.root() + u"/Templates/Plain/templates/article.html"_s;
        // The good text is kept from the sandbox's copy, so that mending the template puts back
        // exactly what was there.
        QFile original(page);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray good = original.readAll();
        original.close();
        // True only if the whole text was taken. The file closes as the lambda returns, which
        // flushes it to disk before the monitor is waited for.
        const auto write = [&page](const QByteArray &text) {
            QFile file(page);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
        };
        // The store's monitor of the template's folder takes each edit in, once the edit has
        // settled: the test waits for it rather than racing it.
        QVERIFY(write("<p>{% if article.title %}\n"_ba));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Template Plain does not load"_s));
        QTRY_VERIFY(templates.templateProblem(u"Plain"_s));

        // Preparing succeeds despite the broken template; the failure comes only when the post is
        // sent.
        QVERIFY(fixture.model->prepareFiles({QUrl::fromLocalFile(fixture.files.image(u"walk.png"_s))}));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture);
        QVERIFY(postThatFails(*view).contains(u"article.html, line 1"_s));
        QVERIFY(!view->postButton()->isEnabled());
        QVERIFY(fixture.site.site->articles()->isEmpty());

        // Loaded again, still broken: Post stays off.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Template Plain does not load"_s));
        // Reloaded by direct call, so the outcome can be checked at once: a load that fails must
        // not turn Post on.
        templates.reloadTemplate(u"Plain"_s);
        QVERIFY(!view->postButton()->isEnabled());
        // Nothing is touched in the composer: the monitor's reload alone turns Post on, and the
        // same composer then sends the post that had failed.
        QVERIFY(write(good));
        QTRY_VERIFY(view->postButton()->isEnabled());
        QTest::mouseClick(view->postButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.store->isQuickSharing(), 20000);
        QCOMPARE(fixture.site.site->articles()->size(), 1);
    }

    void attachmentStates_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("tiles");
        QTest::newRow("nothing") << QStringList() << int(State::Empty) << 0;
        QTest::newRow("one-picture") << QStringList{u"a.png"_s} << int(State::Single) << 1;
        QTest::newRow("pictures") << QStringList{u"a.png"_s, u"b.jpg"_s, u"c.png"_s} << int(State::Strip) << 3;
        // Every file shows: a sound, a document or a video among other files as its icon and name.
        QTest::newRow("pictures-and-video") << QStringList{u"a.png"_s, u"clip.mp4"_s} << int(State::Strip) << 2;
        QTest::newRow("one-audio-file") << QStringList{u"song.mp3"_s} << int(State::Single) << 1;
        QTest::newRow("one-document") << QStringList{u"notes.txt"_s} << int(State::Single) << 1;
        // A video on its own is shown by the player, which is why it counts no tiles. Beside other
        // files, as in the row with a picture, it becomes a tile.
        QTest::newRow("one-video") << QStringList{u"clip.mp4"_s} << int(State::Video) << 0;
    }
    void attachmentStates()
    {
        QFETCH(QStringList, files);
        QFETCH(int, state);
        QFETCH(int, tiles);
        QuickShareFixture fixture(m_node);
        QList<QUrl> urls;
        for (const QString &name : std::as_const(files))
            urls.append(QUrl::fromLocalFile(name.endsWith(u".png"_s) || name.endsWith(u".jpg"_s) ? fixture.files.image(name)
                                                                                                : fixture.files.bytes(name)));
        QVERIFY(fixture.model->prepareFiles(urls));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture);
        QCOMPARE(int(view->attachments()->state()), state);
        QCOMPARE(view->attachments()->tiles().size(), tiles);
        if (state == int(State::Video)) {
            QVERIFY(view->attachments()->player());
            // Taking the video away must clear the region and the model's list alike.
            view->attachments()->removeVideo();
            QCOMPARE(view->attachments()->state(), State::Empty);
            QVERIFY(fixture.model->fileURLs().isEmpty());
        }
    }

    // A text file named as a picture is not taken, and the composer says so: it stays empty,
    // ready for a real picture, and keeps the real ones beside it.
    void fakePictureIsNotTaken()
    {
        QuickShareFixture fixture(m_node);
        const QString fake = fixture.files.bytes(u"fake.jpg"_s, "just some words\n");
        // Still a success, though the only file is left out: the post is ready, it just has no
        // attachment.
        QVERIFY(fixture.model->prepareFiles({QUrl::fromLocalFile(fake)}));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture);
        QCOMPARE(view->attachments()->state(), State::Empty);
        QVERIFY(fixture.model->fileURLs().isEmpty());
        QVERIFY(!view->leftOutNote()->isHidden());
        QVERIFY(view->leftOutNote()->text().contains(u"fake.jpg"_s));
        // Preparing again replaces the list and the note together, so the note names the fake file
        // anew while the real picture is kept.
        QVERIFY(fixture.model->prepareFiles({QUrl::fromLocalFile(fake), QUrl::fromLocalFile(fixture.files.image(u"a.png"_s))}));
        QTRY_COMPARE(view->attachments()->state(), State::Single);
        QCOMPARE(fixture.model->fileURLs().size(), 1);
        QVERIFY(view->leftOutNote()->text().contains(u"fake.jpg"_s));
        fixture.model->setFileURLs({QUrl::fromLocalFile(fixture.files.image(u"b.png"_s))});
        QVERIFY(view->leftOutNote()->isHidden()); // a new list without it says nothing more
    }

    // Any file can be taken off the post from its tile, the last one too.
    void attachmentsCanBeRemoved()
    {
        QuickShareFixture fixture(m_node);
        const QUrl song = QUrl::fromLocalFile(fixture.files.bytes(u"song.mp3"_s));
        const QUrl notes = QUrl::fromLocalFile(fixture.files.bytes(u"notes.txt"_s, "a list\n"));
        QVERIFY(fixture.model->prepareFiles({song, notes}));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture);
        QCOMPARE(view->attachments()->tiles().size(), 2);
        const auto *first = qobject_cast<VorletQuickShareTile *>(view->attachments()->tiles().first());
        QVERIFY(first);
        QCOMPARE(first->fileName(), u"song.mp3"_s);
        QCOMPARE(first->contextMenuPolicy(), Qt::CustomContextMenu);
        view->attachments()->removeAttachment(0);
        QCOMPARE(fixture.model->fileURLs(), QList<QUrl>{notes});
        QCOMPARE(view->attachments()->state(), State::Single);
        // The index counts the files as they are now: with the song gone, the notes have moved to
        // 0.
        view->attachments()->removeAttachment(0);
        QCOMPARE(view->attachments()->state(), State::Empty);
    }

    // Nothing to post (no title, text or file): Post is off, and a send is refused all the same.
    void emptyPostCannotBePosted()
    {
        QuickShareFixture fixture(m_node);
        QVERIFY(fixture.model->prepareFiles({}));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture);
        view->titleField()->selectAll();
        // Clears the title that preparing filled in; the spaces typed next must not count as one.
        QTest::keyClick(view->titleField(), Qt::Key_Delete);
        QTest::keyClicks(view->titleField(), u"   "_s);
        QTRY_VERIFY(!view->postButton()->isEnabled());
        // Calls the model directly, past the disabled button, to show that it refuses an empty
        // post itself.
        const Result<> sent = QCoro::waitFor(fixture.model->send());
        QVERIFY(!sent);
        QCOMPARE(sent.error().message, u"The post is empty. Give it a title, some text or a file."_s);
        // The list of articles is optional, so a missing one is read as empty.
        QVERIFY(fixture.sites().first()->articles().value_or(QList<Vorlet::Model::MyArticleModel *>()).isEmpty());
        QTest::keyClicks(view->titleField(), u"Dawn"_s);
        QTRY_VERIFY(view->postButton()->isEnabled());
    }

    void chooserReplacesFiles()
    {
        QuickShareFixture fixture(m_node);
        QVERIFY(fixture.model->prepareFiles({QUrl::fromLocalFile(fixture.files.image(u"old.png"_s))}));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture);
        Views::OpenPanelRequest asked;
        const QStringList chosen{fixture.files.image(u"a.png"_s), fixture.files.image(u"b.png"_s)};
        // Answers in place of the file dialog, which would otherwise wait for a user. It holds
        // references to local variables, so it is removed as soon as the chooser has returned.
        Views::OpenPanel::setResponder([&](const Views::OpenPanelRequest &request) {
            asked = request;
            return chosen;
        });
        view->attachments()->chooseAttachments();
        Views::OpenPanel::setResponder({});
        QCOMPARE(asked.message, u"Choose attachments to publish"_s);
        QCOMPARE(asked.prompt, u"Choose"_s);
        QVERIFY(asked.multiple);
        QCOMPARE(asked.nameFilters.size(), 3); // pictures and movies, sounds, and all files
        QCOMPARE(asked.nameFilters.last(), u"All files (*)"_s);
        // Two files, not three: the choice replaces old.png instead of being added to it.
        QTRY_COMPARE(fixture.model->fileURLs().size(), 2);
        QCOMPARE(view->attachments()->state(), State::Strip);
    }

    // The edition's extras: drops and pastes on the empty area, the GIF badge.
    void editionDropReplacesPost()
    {
        QuickShareFixture fixture(m_node);
        QVERIFY(fixture.model->prepareFiles({}));
        std::unique_ptr<VorletQuickShareView> plain = composer(fixture, false);
        const QList<QUrl> pictures{QUrl::fromLocalFile(fixture.files.image(u"drop.png"_s)),
                                   QUrl::fromLocalFile(fixture.files.bytes(u"notes.pdf"_s, "%PDF-1.4\n"))};
        // The plain form refuses even files that the edition's form accepts below.
        QVERIFY(!dropFiles(plain->attachments(), pictures));
        // The first composer goes before the second is shown on the same model and store.
        plain.reset();

        std::unique_ptr<VorletQuickShareView> view = composer(fixture, true);
        // Text and tags are set so that their absence after the drop shows that a new post was
        // started, not the old one extended.
        fixture.model->setContent(u"typed before"_s);
        fixture.model->setTags({{u"a"_s, u"A"_s}});
        // A drop needs at least one picture to be accepted. With one among the files the PDF is
        // taken too, as the next drop shows.
        QVERIFY(!dropFiles(view->attachments(), {QUrl::fromLocalFile(fixture.files.bytes(u"only.pdf"_s, "%PDF-1.4\n"))}));
        StdoutCapture capture;
        QVERIFY(dropFiles(view->attachments(), pictures));
        QTRY_COMPARE(fixture.model->fileURLs(), pictures);
        QCOMPARE(fixture.model->title(), u"drop.png"_s);
        QVERIFY(fixture.model->content().isEmpty());
        QVERIFY(fixture.model->tags().isEmpty());
        QVERIFY(capture.hasDebugLine(u"Drop file accepted: "_s + pictures.first().toString()));
    }

    void editionDropWithoutSiteAlerts()
    {
        QuickShareFixture fixture(m_node);
        QVERIFY(fixture.model->prepareFiles({}));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture, true);
        // Switched on after the composer is made. The drop is still accepted, being judged by its
        // files, and the failure comes afterwards, when there is no site to prepare the post for.
        fixture.noSites = true;
        StdoutCapture capture;
        QVERIFY(dropFiles(view->attachments(), {QUrl::fromLocalFile(fixture.files.image(u"drop.png"_s))}));
        QTRY_VERIFY(QuickShareFixture::alert(u"Failed to Add Attachments"_s));
        QVERIFY(fixture.model->fileURLs().isEmpty());
    }

    void editionPaste()
    {
        QuickShareFixture fixture(m_node);
        QVERIFY(fixture.model->prepareFiles({}));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture, true);
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        // The clipboard holds pixels and no file, so the composer has to write one before it can
        // attach the picture.
        QApplication::clipboard()->setImage(image);
        view->attachments()->setFocus();
        QTest::keyClick(view->attachments(), Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(fixture.model->fileURLs().size(), 1);
        const QString path = fixture.model->fileURLs().first().toLocalFile();
        // Read back from disk: a size of 40 by 20 shows that the file is the pasted image.
        QCOMPARE(QImage(path).size(), QSize(40, 20));
        QCOMPARE(view->attachments()->state(), State::Single);
        fixture.model->cleanup();
        // The file was made for the paste, so cleanup deletes it along with the post.
        QVERIFY(!QFile::exists(path));
    }

    void gifBadge_data()
    {
        QTest::addColumn<bool>("edition");
        QTest::addColumn<bool>("animated");
        QTest::addColumn<bool>("badge");
        // The badge needs both conditions, and each of the other two rows takes one of them away.
        QTest::newRow("edition-animated") << true << true << true;
        QTest::newRow("edition-still") << true << false << false;
        QTest::newRow("other-edition-animated") << false << true << false;
    }
    void gifBadge()
    {
        QFETCH(bool, edition);
        QFETCH(bool, animated);
        QFETCH(bool, badge);
        QuickShareFixture fixture(m_node);
        const QString file = animated ? animatedGif(fixture.files, u"moving.gif"_s, 30, 15) : fixture.files.image(u"still.png"_s);
        // Only the animated rows can end here; the still picture is drawn without ffmpeg.
        if (file.isEmpty())
            QSKIP("ffmpeg makes the animated picture; it is not installed");
        // This judges the file alone, so it is true in the last row as well, where the badge is
        // left out because of the edition.
        QVERIFY(VorletQuickShareTile::isAnimatedImage(file) == animated);
        QVERIFY(fixture.model->prepareFiles({QUrl::fromLocalFile(file)}));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture, edition);
        QCOMPARE(view->attachments()->tiles().size(), 1);
        auto *tile = qobject_cast<VorletQuickShareTile *>(view->attachments()->tiles().first());
        QCOMPARE(tile->showsGifBadge(), badge);
    }

    void tagButtonAndPopover()
    {
        QuickShareFixture fixture(m_node);
        // An older article's tags are what the popover offers as already in use.
        MyArticleModel *old = fixture.site.addArticle(u"Old"_s, 2);
        old->update([](MyArticleFields &f) { f.tags = StringMap{{u"walks"_s, u"Walks"_s}, {u"birds"_s, u"Birds"_s}}; });
        QVERIFY(fixture.model->prepareFiles({}));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture);
        QTRY_COMPARE(fixture.model->availableTags().size(), 2);
        VorletQuickShareTagButton *button = view->tagButton();
        // With no tags the count is blank, not "0", and the tooltip is blank too.
        QCOMPARE(button->countText(), QString());
        QCOMPARE(button->toolTip(), QString());

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(button->isUpdatingTags());
        VorletQuickShareTagEditor *editor = button->editor();
        QCOMPARE(editor->width(), 280);
        // The spaces around the word are dropped. The tag's key is the lower-case form and its
        // value keeps the typing, so " Hills " is stored as hills with the name Hills.
        QTest::keyClicks(editor->entry(), u" Hills "_s);
        QTest::keyClick(editor->entry(), Qt::Key_Return);
        QCOMPARE(fixture.model->tags(), (StringMap{{u"hills"_s, u"Hills"_s}}));
        QVERIFY(fixture.store->isQuickSharing()); // Return in the popover adds, it does not post
        QVERIFY(!view->isPosting());
        QCOMPARE(editor->entry()->text(), QString());
        QList<Views::TagCountView *> used = editor->findChildren<Views::TagCountView *>();
        QCOMPARE(used.size(), 2);
        // The first of the used tags is Birds; clicking it adds it beside Hills, which makes the
        // two counted on the button.
        QTest::mouseClick(used.first(), Qt::LeftButton);
        QCOMPARE(fixture.model->tags().size(), 2);
        QCOMPARE(button->countText(), u"2"_s);
        QCOMPARE(button->toolTip(), u"Birds, Hills"_s);

        // Looked up only now, after the tags have changed, so that the list holds a chip for each
        // of the two.
        QList<Views::TagView *> chips = editor->findChildren<Views::TagView *>();
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips.first()->tag(), u"Birds"_s); // sorted
        // A click on a chip takes its tag off the post again, leaving only Hills.
        QTest::mouseClick(chips.first(), Qt::LeftButton);
        QTRY_COMPARE(fixture.model->tags(), (StringMap{{u"hills"_s, u"Hills"_s}}));
    }

    // The main window's drop: a picture opens the composer; a second drop while it is open is
    // refused; a drag of only a PDF is refused; without a site the alert tells why.
    void mainWindowDrop()
    {
        QuickShareFixture fixture(m_node);
        // The main window works with the shared model, so that one has to be given this fixture's
        // store.
        VorletQuickShareViewModel::shared().setSources(StoreLink::quickShareSources(*fixture.store));
        // A second model made from the fixture site's record, given to the store as its only site.
        // The target is later compared by pointer, so it must be this very object.
        auto *site = new MyVorletModel(fixture.site.site->record());
        fixture.store->setMyVorlets({site});
        App::ShellServices services = App::composeServices(*fixture.store);
        App::AppContentView content(*fixture.store, services);
        content.resize(800, 600);
        content.show();
        QVERIFY(QTest::qWaitForWindowExposed(&content));

        QVERIFY(!dropFiles(&content, {QUrl::fromLocalFile(fixture.files.bytes(u"only.pdf"_s, "%PDF-1.4\n"))}));
        const QUrl picture = QUrl::fromLocalFile(fixture.files.image(u"drop.png"_s));
        QVERIFY(dropFiles(&content, {picture}));
        QTRY_VERIFY(fixture.store->isQuickSharing());
        QCOMPARE(VorletQuickShareViewModel::shared().fileURLs(), QList<QUrl>{picture});
        QCOMPARE(VorletQuickShareViewModel::shared().getTargetVorlet(), site);
        // The composer is still open, so the drop is refused and the list keeps the first picture.
        QVERIFY(!dropFiles(&content, {QUrl::fromLocalFile(fixture.files.image(u"second.png"_s))}));
        QCOMPARE(VorletQuickShareViewModel::shared().fileURLs(), QList<QUrl>{picture});

        // No composer was made in this test that could be cancelled, so the flag is taken back by
        // hand; otherwise the next drop would be refused for the wrong reason.
        fixture.store->setIsQuickSharing(false);
        fixture.store->setMyVorlets({});
        // Accepted even without a site, since the drop is judged by its files and the flag; the
        // missing site is reported by the alert.
        QVERIFY(dropFiles(&content, {picture}));
        QTRY_VERIFY(QuickShareFixture::alert(u"Failed to Create Post"_s));
        QVERIFY(!fixture.store->isQuickSharing());
        // The shared model outlives the fixture, so it must not keep sources that lead to the
        // fixture's store.
        VorletQuickShareViewModel::shared().setSources({});
    }
};

QTEST_MAIN(TestVorletQuickShareView)
#include "tst_vorletquickshareview.moc"
