/*
 * Tests for the About dialog: its banner label, its two link labels and its OK button. SetUp sends
 * every "file" URL opened through QDesktopServices to a UrlCatcher, so clicking a link records the
 * URL and opens nothing, and TearDown removes that handler before the fixture goes away. The OK
 * test runs the dialog with exec() and lets a ModalAnswer click the button while the dialog is
 * modal.
 */
#include "about/about_form.h"
#include "gui/support/modal_answer.h"
#include "lang/lang_fixture.h"
#include "platform/version.h"
#include "support/qt_printers.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>

namespace {

// Catches what the About box asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Gets one URL per open request; the link test clears it before each click.
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

class AboutBoxTest : public LangTest
{
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        // The slot is found by its name, so open must stay declared under Q_SLOTS for the handler
        // to reach it.
        QDesktopServices::setUrlHandler("file", &m_catcher, "open");
    }
    void TearDown() override
    {
        // Unset first: m_catcher is destroyed with the fixture, and the handler must not outlive
        // it.
        QDesktopServices::unsetUrlHandler("file");
        LangTest::TearDown();
    }
    UrlCatcher m_catcher;
};

TEST_F(AboutBoxTest, ShowsTheBanner)
{
    Taboutform about;
    EXPECT_EQ(about.findChild<QLabel *>("Label1")->text(), QLatin1String(VersionBanner));
    EXPECT_EQ(about.findChild<QLabel *>("Label1")->text(), u"siteward 2.0b14.1");
}

// Both links open documents that exist, and say so in their hints.
TEST_F(AboutBoxTest, LinksOpenTheShippedDocuments)
{
    Taboutform about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    // The expected targets come from the form itself, so the loop checks that each label agrees
    // with them.
    const struct {
        const char *label;
        QString target;
    } links[] = {{"lblhome", about.HomeTarget()}, {"lbldocs", about.DocsTarget()}};
    for (const auto &link : links) {
        ASSERT_FALSE(link.target.isEmpty()) << link.label;
        EXPECT_TRUE(QFileInfo::exists(link.target)) << link.label;
        auto *label = about.findChild<QLabel *>(QLatin1String(link.label));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->toolTip(), link.target);
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
        // A click on the start of the link text.
        m_catcher.urls.clear();
        // x = 4 and half the label's height puts the click on the first characters of the link
        // text.
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(4, label->height() / 2));
        // Exactly one URL per click; without the clear above, the previous link's URL would also
        // be counted.
        ASSERT_EQ(m_catcher.urls.size(), 1) << link.label;
        // Comparing QFileInfo lets two spellings of the same path match.
        EXPECT_EQ(QFileInfo(m_catcher.urls[0].toLocalFile()), QFileInfo(link.target));
    }
    EXPECT_TRUE(QFileInfo(about.HomeTarget()).fileName() == u"README.md");
    EXPECT_TRUE(QFileInfo(about.DocsTarget()).isDir());
}

TEST_F(AboutBoxTest, OkCloses)
{
    // Starts at -1, so the check below proves that exec() wrote its result.
    int result = -1;
    ModalAnswer answer([&](QWidget *modal) {
        QTest::mouseClick(modal->findChild<QPushButton *>("BitBtn1"), Qt::LeftButton);
    });
    Taboutform about;
    result = about.exec();
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(result, QDialog::Accepted);
}

} // namespace

#include "about_box_test.moc"
