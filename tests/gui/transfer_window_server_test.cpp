// The transfer window against a real FTP server (pyftpdlib on 127.0.0.1),
// driven as a user drives it: the tool bar's actions, the boxes the run
// opens, the queue and the status bar.

#include "transfer_window_fixture.h"

#include "common/message_boxes.h"
#include "ftp/tm_ftp.h"
#include "lang/lang_fixture.h"
#include "lang/string_table.h"
#include "platform/program_paths.h"
#include "settings/site_info.h"
#include "support/qt_printers.h"
#include "support/real_ftp_server.h"
#include "support/test_certificate.h"
#include "support/wait_until.h"
#include "sync/jobs/job.h"
#include "sync/run/upload_run.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeView>

namespace {

// The local tree has a text file, a 70000-byte binary and an empty folder, and the server has one
// file the local side lacks. Compare up then queues the stale delete, two folders and two uploads.
TEST_F(TransferWindowServer, ConnectCompareUploadPublishesTheTreeByteForByte)
{
    const QByteArray logo = Pattern(70000);
    ASSERT_TRUE(WriteAll(local + QStringLiteral("index.htm"), "<html>hello</html>\n"));
    ASSERT_TRUE(WriteAll(local + QStringLiteral("img/logo.gif"), logo));
    ASSERT_TRUE(QDir().mkpath(local + QStringLiteral("img/empty")));
    ASSERT_TRUE(server->writeFile(QStringLiteral("stale.gif"), "old"));
    SaveSite();
    Open();

    // Before connecting: only connect (and the site's own commands) work.
    EXPECT_EQ(StatusText(), Str(STR_READY));
    EXPECT_TRUE(Action("actconnect")->isEnabled());
    for (const char *name : {"actabort", "actdisconnect", "actcompareup", "actupload"})
        EXPECT_FALSE(Action(name)->isEnabled()) << name;

    // ConnectAndWait also waits for idle mode, Upload on, Abort off and no busy run, so the checks
    // below see the settled connected state.
    ASSERT_TRUE(ConnectAndWait()) << StatusText().toStdString();
    EXPECT_FALSE(Action("actconnect")->isEnabled());
    // Compare down follows compare up but is never shown (a hidden action
    // reads as disabled: its own state shows once it is shown).
    QAction *compareDown = Action("actcomparedown");
    EXPECT_FALSE(compareDown->isVisible());
    EXPECT_TRUE(window->Buttons().CompareDown);
    // The action is made visible only long enough to read isEnabled, then hidden again.
    compareDown->setVisible(true);
    EXPECT_TRUE(compareDown->isEnabled());
    compareDown->setVisible(false);
    // Logging in alone fills the remote tree, before any compare.
    EXPECT_GT(window->findChild<QTreeView *>(QStringLiteral("RemoteTree"))->model()->rowCount(), 0);

    Trigger("actcompareup");
    ASSERT_EQ(Queue()->model()->rowCount(), 5); // delete, two directories, two uploads
    EXPECT_FALSE(PendingPanel().isEmpty());
    const QString firstName = Queue()->model()->index(0, 0).data().toString();
    // The delete is queued first, ahead of the folders and the uploads.
    EXPECT_EQ(firstName, QStringLiteral("stale.gif"));

    // The site is saved with notdelexe false, and the delete goes ahead without a question.
    // UploadAndWait would otherwise keep waiting for the question to close.
    ASSERT_TRUE(UploadAndWait());
    EXPECT_EQ(window->findChild<QTabWidget *>(QStringLiteral("PageControl1"))->currentIndex(), 1)
        << "the run shows the upload queue";
    EXPECT_EQ(server->readFile(QStringLiteral("index.htm")), QByteArray("<html>hello</html>\n"));
    EXPECT_EQ(server->readFile(QStringLiteral("img/logo.gif")), logo);
    EXPECT_TRUE(QFileInfo(server->localPath(QStringLiteral("img/empty"))).isDir());
    EXPECT_FALSE(server->exists(QStringLiteral("stale.gif")));
    // Column 3 holds the percent. Every row, the delete and the folders included, ends at 100%.
    for (int row = 0; row < Queue()->model()->rowCount(); ++row)
        EXPECT_EQ(Queue()->model()->index(row, 3).data().toString(), QStringLiteral("100%")) << row;
    EXPECT_EQ(StatusText(), Str(STR_TransferDone));
    EXPECT_TRUE(PendingPanel().isEmpty());

    // The run tells the user it is done, in a box that does not block.
    ASSERT_TRUE(waitUntil([this] { return Box("infobox") != nullptr; }, 2000));
    QMessageBox *done = Box("infobox");
    EXPECT_EQ(done->text(), Str(STR_TransferDone));
    done->findChild<QAbstractButton *>(QLatin1String(MessageOkButtonName))->click();

    // The pane has the session in colours: replies green, commands blue.
    bool green = false, blue = false;
    for (QTextBlock block = Pane()->document()->begin(); block.isValid(); block = block.next()) {
        // Only the colour of each block's first fragment is read, so a line's colour must be set
        // from its start.
        const QColor colour = block.begin().fragment().charFormat().foreground().color();
        const QString text = block.text();
        // A reply line is matched as two fields without spaces followed by a three-digit code that
        // starts with 2. Only such lines count toward green, and only lines with " STOR " count
        // toward blue.
        if (text.contains(QRegularExpression(QStringLiteral("^\\S+ \\S+ 2\\d\\d "))))
            green = green || colour == QColor(0, 128, 0);
        if (text.contains(QStringLiteral(" STOR ")))
            blue = blue || colour == QColor(0, 0, 200);
    }
    EXPECT_TRUE(green);
    EXPECT_TRUE(blue);

    Trigger("actdisconnect");
    // Connect being enabled again marks the end of the disconnect.
    ASSERT_TRUE(waitUntil([this] { return window->Buttons().Connect; }, 10000));
    EXPECT_FALSE(Action("actupload")->isEnabled());
    // Once disconnected, compare down is disabled again along with compare up. As before, it is
    // read while visible.
    compareDown->setVisible(true);
    EXPECT_FALSE(compareDown->isEnabled());
    EXPECT_FALSE(Action("actdisconnect")->isEnabled());
    EXPECT_FALSE(window->Run().Ftp().FtpConnected());
}

TEST_F(TransferWindowServer, AnAbortedUploadStaysResumableAndTheNextUploadFinishesIt)
{
    // The 24 MB file keeps the upload going long enough for a Changed event whose percent lies
    // strictly between 0 and 100.
    const QByteArray big = Pattern(24 * 1024 * 1024);
    ASSERT_TRUE(WriteAll(local + QStringLiteral("big.bin"), big));
    SaveSite();
    Open();
    ASSERT_TRUE(ConnectAndWait());
    Trigger("actcompareup");
    ASSERT_EQ(window->Run().Jobs().Count(), 1);
    TUploadJob *job = window->Run().Jobs().At(0);

    // Press abort as soon as part of the file is out, from the event loop
    // as a user would.
    bool pressed = false;
    TJobListEvents watch;
    // This fires on every change to the job list, and pressed limits it to a single abort.
    watch.Changed = [&](TJobList &, int, int, unsigned) {
        if (!pressed && job->Percent > 0 && job->Percent < 100) {
            pressed = true;
            // A zero-delay timer runs the abort from the event loop rather than inside the list's
            // own notification.
            QTimer::singleShot(0, window.get(), [this] { Action("actabort")->trigger(); });
        }
    };
    // The listener stays registered while the token lives. Resetting the token below stops the
    // callback before the second upload.
    TListenerToken token = window->Run().Jobs().Listen(std::move(watch));
    ASSERT_TRUE(UploadAndWait());
    token = {};
    ASSERT_TRUE(pressed);
    // An aborted job is left in JobResume rather than failed, with only part of the file on the
    // server.
    ASSERT_EQ(job->State, JobResume) << job->Percent;
    EXPECT_LT(server->readFile(QStringLiteral("big.bin")).size(), big.size());
    EXPECT_EQ(StatusText(), Str(STR_USER_ABORT));
    EXPECT_TRUE(window->Run().Ftp().LoggedIn()) << "abort stops the job, not the session";

    // The second upload waits until the FTP side is idle and Upload is enabled again.
    ASSERT_TRUE(waitUntil([this] { return !window->Run().Ftp().Busy() && window->Buttons().Upload; }, 5000));
    ASSERT_TRUE(UploadAndWait());
    EXPECT_EQ(job->State, JobDone);
    EXPECT_EQ(server->readFile(QStringLiteral("big.bin")), big);
    // A REST command in the pane shows that the second upload continued from an offset.
    EXPECT_TRUE(Pane()->toPlainText().contains(QStringLiteral("REST "))) << "resumed, not sent again";
}

// The delete confirmation's three answers, pressed on the box.
struct DeleteCase {
    const char *name;
    // The objectName of the button pressed on the delete question.
    const char *button;
    // The expected outcome of each answer: whether old.bin is gone, whether new.htm was sent, and
    // the state the delete job ends in.
    bool staleDeleted;
    bool uploaded;
    TJobState deleteState;
};

class TransferWindowDelete : public TransferWindowServer, public ::testing::WithParamInterface<DeleteCase>
{
};

TEST_P(TransferWindowDelete, TheAnswerDecidesTheDeleteAndTheRest)
{
    const DeleteCase &c = GetParam();
    ASSERT_TRUE(WriteAll(local + QStringLiteral("new.htm"), "<p>new</p>\n"));
    ASSERT_TRUE(server->writeFile(QStringLiteral("old.bin"), "binary"));
    // With notdelexe set, deleting old.bin asks first. The first test, with it off, deletes
    // without asking.
    SaveSite([](TSiteInfo &site) { site.notdelexe = true; });
    Open();
    ASSERT_TRUE(ConnectAndWait());
    Trigger("actcompareup");
    ASSERT_EQ(window->Run().Jobs().Count(), 2);
    // The compare queues the delete at index 0, ahead of the upload of new.htm.
    TUploadJob *del = window->Run().Jobs().At(0);
    ASSERT_EQ(del->Kind, JobDelete);

    Trigger("actupload");
    // The question is awaited on its own, after Trigger's wait for a run that is no longer busy
    // has returned.
    ASSERT_TRUE(waitUntil([this] { return window->DeleteQuestion() != nullptr; }, 10000));
    QMessageBox *box = window->DeleteQuestion();
    EXPECT_TRUE(box->text().startsWith(Str(STR_NOTTEXTDEL))) << box->text().toStdString();
    EXPECT_TRUE(box->text().endsWith(QStringLiteral("old.bin")));
    // The box must not be application-modal, so the window and its event loop keep going while it
    // is open.
    EXPECT_FALSE(box->isModal() && box->windowModality() == Qt::ApplicationModal);
    auto *button = box->findChild<QAbstractButton *>(QLatin1String(c.button));
    ASSERT_NE(button, nullptr) << c.button;
    button->click();

    ASSERT_TRUE(waitUntil([this] { return !window->Run().Uploading() && !window->DeleteQuestion(); }, 15000));
    EXPECT_EQ(server->exists(QStringLiteral("old.bin")), !c.staleDeleted);
    EXPECT_EQ(server->exists(QStringLiteral("new.htm")), c.uploaded);
    EXPECT_EQ(del->State, c.deleteState);
    EXPECT_TRUE(window->Run().Ftp().LoggedIn()) << "no answer ends the session";
    EXPECT_TRUE(window->Buttons().Upload);
}

// Ok deletes and uploads. Cancel skips the delete yet leaves it JobDone and still uploads. Abort
// neither deletes nor uploads and leaves the delete JobWaiting.
INSTANTIATE_TEST_SUITE_P(Answers, TransferWindowDelete,
                         ::testing::Values(DeleteCase{"Ok", "msgok", true, true, JobDone},
                                           DeleteCase{"Cancel", "msgcancel", false, true, JobDone},
                                           DeleteCase{"Abort", "msgabort", false, false, JobWaiting}),
                         [](const ::testing::TestParamInfo<DeleteCase> &info) { return std::string(info.param.name); });

TEST_F(TransferWindowServer, ASiteWithoutPasswordAsksThroughTheHook)
{
    ASSERT_TRUE(WriteAll(local + QStringLiteral("a.htm"), "a\n"));
    SaveSite([](TSiteInfo &site) {
        // Nothing is stored and saving is off, so connecting depends on the AskPassword hook.
        site.passwd.clear();
        site.savepasswd = false;
    });

    // Default: no stored password, no prompt: the attempt is cancelled.
    Open();
    Trigger("actconnect");
    // With no hook, the attempt is given up, Connect is enabled again and there is no login.
    ASSERT_TRUE(waitUntil([this] { return window->Buttons().Connect; }, 5000));
    EXPECT_FALSE(window->Run().Ftp().LoggedIn());

    // A prompt that answers later, from the event loop.
    int asked = 0;
    TTransferHooks hooks;
    // The hook does not answer inside the call. It keeps the answer callback and calls it 20 ms
    // later from a timer, with the proposed user and the server's password.
    hooks.AskPassword = [&asked](QWidget *, const TCredentials &proposed, TCredentialsAnswer answer) {
        ++asked;
        EXPECT_EQ(proposed.User, RealFtpServer::User());
        QTimer::singleShot(20, [answer, user = proposed.User] {
            answer(TCredentials{user, RealFtpServer::Password(), false});
        });
    };
    // Hooks are given when the window is built, so it is rebuilt to use them.
    window.reset();
    Open(hooks);
    ASSERT_TRUE(ConnectAndWait());
    // One connect asks exactly once.
    EXPECT_EQ(asked, 1);
}

TEST_F(TransferWindowServer, TheRateGraphDrawsWhileAFileGoesUp)
{
    const QByteArray big = Pattern(16 * 1024 * 1024);
    ASSERT_TRUE(WriteAll(local + QStringLiteral("big.bin"), big));
    // One pixel per KB/s: any rate above 1 KB/s shows a bar.
    SaveSite([](TSiteInfo &site) { site.fullspeed = 1; });
    Open();
    // Rate ticks come every 2 ms, so the graph gets samples while the file goes up.
    window->Run().SetRateTickMs(2);
    ASSERT_TRUE(ConnectAndWait());
    Trigger("actcompareup");
    bool barSeen = false;
    // Pixel (0, 0), read before any transfer, serves as the background colour.
    const QRgb back = window->RateImage().pixel(0, 0);
    QTimer probe;
    // Sampled every millisecond, a bar is any pixel in the bottom row that differs from the
    // background.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const QImage &image = window->RateImage();
        for (int x = 0; x < image.width() && !barSeen; ++x)
            barSeen = image.pixel(x, image.height() - 1) != back;
    });
    probe.start(1);
    ASSERT_TRUE(UploadAndWait());
    probe.stop();
    EXPECT_TRUE(barSeen);
    // Disconnecting clears it.
    Trigger("actdisconnect");
    ASSERT_TRUE(waitUntil([this] { return window->Buttons().Connect; }, 10000));
    const QImage &image = window->RateImage();
    // After disconnecting, every pixel of the bottom row is background again.
    for (int x = 0; x < image.width(); ++x)
        EXPECT_EQ(image.pixel(x, image.height() - 1), back) << x;
}

TEST_F(TransferWindowServer, AnUnattendedRunPublishesWithoutBoxesAndCloses)
{
    ASSERT_TRUE(WriteAll(local + QStringLiteral("index.htm"), "<p>auto</p>\n"));
    ASSERT_TRUE(server->writeFile(QStringLiteral("old.bin"), "binary"));
    // Deletes that would ask a user are not asked about.
    SaveSite([](TSiteInfo &site) { site.notdelexe = true; });
    int closed = 0;
    TTransferHooks hooks;
    hooks.Closed = [&closed](QWidget *) { ++closed; };
    Open(hooks);
    // With StartAutoRun(true), the window connects, compares, uploads, deletes and closes with no
    // user action. The Closed hook is how the test learns it has ended.
    window->StartAutoRun(true);
    ASSERT_TRUE(waitUntil([&closed] { return closed > 0; }, 20000));
    EXPECT_EQ(server->readFile(QStringLiteral("index.htm")), QByteArray("<p>auto</p>\n"));
    EXPECT_FALSE(server->exists(QStringLiteral("old.bin")));
    // Neither the done box nor the delete question was opened by the unattended run.
    EXPECT_EQ(Box("infobox"), nullptr);
    EXPECT_EQ(Box("deletequestion"), nullptr);
    // The session is over once the window has closed.
    EXPECT_FALSE(window->Run().Ftp().FtpConnected());
}

TEST_F(TransferWindowServer, ALocalChangeAfterACompareAsksForANewOne)
{
    ASSERT_TRUE(WriteAll(local + QStringLiteral("index.htm"), "i\n"));
    SaveSite();
    Open();
    ASSERT_TRUE(ConnectAndWait());
    Trigger("actcompareup");
    ASSERT_TRUE(WriteAll(local + QStringLiteral("more.htm"), "m\n"));
    window->LocalDirectoryChanged(); // what a directory monitor calls
    ASSERT_TRUE(waitUntil([this] { return Box("infobox") != nullptr; }, 2000));
    // The info box asks for a new compare, and the local tree has already been reread to include
    // more.htm.
    EXPECT_EQ(Box("infobox")->text(), Str(STR_NEEDRECOMPARE));
    EXPECT_NE(window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("more.htm")), nullptr);
}

} // namespace

namespace {

// A server whose certificate signs itself: the window asks, and trusting
// it stores the fingerprint, after which the window logs in.
TEST_F(TransferWindowServer, AnUnknownCertificateIsAskedAboutAndTrustedOnce)
{
    // Being static, the certificate set is made once and kept for the rest of the test program.
    static TestCertificates certificates;
    const TestCertificates::Pair cert =
        certificates.make(QStringLiteral("selfsigned"), QStringLiteral("127.0.0.1"), TestCertificates::Kind::SelfSigned);
    RealFtpServerOptions options;
    // The fixture's server is replaced by a TLS one using the self-signed pair before the site is
    // saved, so the site takes the new server's port.
    options.tls = 1;
    options.certFile = cert.certFile;
    options.keyFile = cert.keyFile;
    server = std::make_unique<RealFtpServer>(FtpServerKind::Pyftpdlib, options);
    ASSERT_TRUE(server->ok()) << server->error().toStdString();
    ASSERT_TRUE(WriteAll(local + QStringLiteral("index.htm"), "<p>secret</p>\n"));
    SaveSite([](TSiteInfo &site) { site.tls = 1; });
    Open();

    // Cancel first: not trusted, not connected, nothing stored.
    Trigger("actconnect");
    QMessageBox *question = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        question = window->findChild<QMessageBox *>(QStringLiteral("certificatequestion"));
        return question && question->isVisible();
    }, 15000));
    // The question shows the certificate's fingerprint, and that is the value stored when it is
    // trusted.
    EXPECT_TRUE(question->text().contains(cert.fingerprint)) << question->text().toStdString();
    QTest::mouseClick(question->findChild<QAbstractButton *>(QLatin1String(MessageCancelButtonName)), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window->Run().Ftp().Busy() && Action("actconnect")->isEnabled(); }, 15000));
    EXPECT_FALSE(window->Run().Ftp().LoggedIn());
    TSiteInfo stored;
    stored.Load(QStringLiteral("win"));
    // Cancelling leaves trustedcert empty in the saved site.
    EXPECT_TRUE(stored.trustedcert.isEmpty());

    // Then trust it: the fingerprint is stored and the window logs in.
    Trigger("actconnect");
    ASSERT_TRUE(waitUntil([&] {
        question = window->findChild<QMessageBox *>(QStringLiteral("certificatequestion"));
        return question && question->isVisible();
    }, 15000));
    QTest::mouseClick(question->findChild<QAbstractButton *>(QLatin1String(MessageOkButtonName)), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->Run().Ftp().LoggedIn() && window->Run().Mode() == ModeIdle; }, 15000));
    stored.Load(QStringLiteral("win"));
    // The stored value is exactly the fingerprint that the question showed.
    EXPECT_EQ(stored.trustedcert, cert.fingerprint);
}

} // namespace

namespace {

TEST_F(TransferWindowServer, ClosingInASessionAsksThenEndsTheSessionAndCloses)
{
    ASSERT_TRUE(WriteAll(local + QStringLiteral("index.htm"), "<p>x</p>\n"));
    SaveSite();
    bool closed = false;
    TTransferHooks hooks;
    hooks.Closed = [&](QWidget *) { closed = true; };
    Open(hooks);
    ASSERT_TRUE(ConnectAndWait()) << StatusText().toStdString();

    // Cancel keeps the window and the session.
    EXPECT_FALSE(window->close());
    QMessageBox *question = window->findChild<QMessageBox *>(QStringLiteral("closequestion"));
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(question->findChild<QAbstractButton *>(QLatin1String(MessageCancelButtonName)), Qt::LeftButton);
    // A short wait gives any deferred close the chance to run, so a cancel that closed anyway
    // would show here.
    QTest::qWait(50);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(window->Run().Ftp().LoggedIn());

    // OK ends the session with the server, then the window goes.
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(waitUntil([&] {
        question = window->findChild<QMessageBox *>(QStringLiteral("closequestion"));
        return question && question->isVisible();
    }, 5000));
    QTest::mouseClick(question->findChild<QAbstractButton *>(QLatin1String(MessageOkButtonName)), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closed; }, 15000));
    EXPECT_FALSE(window->Run().Ftp().LoggedIn());
    EXPECT_TRUE(window->InSession() == false);
}

TEST_F(TransferWindowServer, AnUnattendedWindowClosesWithoutAsking)
{
    // A 24 MB file keeps the upload running at the moment close is called.
    ASSERT_TRUE(WriteAll(local + QStringLiteral("big.bin"), Pattern(24 * 1000 * 1000)));
    SaveSite();
    bool closed = false;
    TTransferHooks hooks;
    hooks.Closed = [&](QWidget *) { closed = true; };
    Open(hooks);
    window->StartAutoRun(true);
    ASSERT_TRUE(waitUntil([&] { return window->Run().Uploading(); }, 15000));
    window->close();
    // Even in the middle of an upload, an unattended window asks nothing before closing.
    EXPECT_EQ(window->findChild<QMessageBox *>(QStringLiteral("closequestion")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return closed; }, 15000));
}

} // namespace
