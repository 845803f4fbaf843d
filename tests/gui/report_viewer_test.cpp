/*
 * Tests the report window, which reads a comma-separated report file into a tree view. It filters
 * the rows by success or failure with three checkable tool buttons, and it can refresh, clear and
 * flag unreadable lines. Each test writes the file at m_file under the fixture's home, then Open
 * builds the form, points it at that file, loads it and shows it. Results are read through the
 * view's model, mostly with Locals, which collects the local-path column. Confirmation boxes and
 * the modal ShowReport path are answered by ModalAnswer.
 */
#include "gui/support/modal_answer.h"
#include "lang/lang_fixture.h"
#include "lang/string_table.h"
#include "report_viewer/report_form.h"
#include "sync/models/report_model.h"
#include "support/qt_printers.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace {

// The first field is 1 for a success and 0 for a failure, as the filters show: a.htm appears under
// tbnok and b.htm under tbnerr. The other fields are the operation, two times, the local path, the
// remote path and the response.
const QByteArray OneOfEach = "1,upload,t1,t2,/web/a.htm,/www/a.htm,226 done,\r\n"
                             "0,delete,t3,t4,/web/b.htm,/www/b.htm,550 gone,\r\n";

class ReportViewerTest : public LangTest
{
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        m_file = m_home.filePath("site.rpt");
    }

    void Write(const QByteArray &bytes) { WriteFile(m_file, bytes); }

    // ReportFile must be set before Load. The form is shown and exposed, so visibility checks such
    // as the skipped-line note mean something.
    std::unique_ptr<Treportform> Open()
    {
        auto form = std::make_unique<Treportform>();
        form->ReportFile = m_file;
        form->Load();
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // The list and the tools are found by object name, and each lookup returns null when the name
    // is absent.
    static QTreeView *List(QWidget *form) { return form->findChild<QTreeView *>("lv"); }
    static QToolButton *Tool(QWidget *form, const char *name)
    {
        return form->findChild<QToolButton *>(QLatin1String(name));
    }
    // The local-information column of every row, in order.
    static QStringList Locals(QWidget *form)
    {
        QStringList locals;
        QAbstractItemModel *m = List(form)->model();
        for (int r = 0; r < m->rowCount(); ++r)
            locals << m->index(r, ReportFieldLocal).data().toString();
        return locals;
    }

    QString m_file;
};

TEST_F(ReportViewerTest, OpensOnEverythingWithTheAllButtonDown)
{
    Write(OneOfEach);
    auto form = Open();
    EXPECT_EQ(form->FilterMode, ReportShowAll);
    EXPECT_TRUE(Tool(form.get(), "tbnall")->isChecked());
    EXPECT_FALSE(Tool(form.get(), "tbnok")->isChecked());
    EXPECT_EQ(Locals(form.get()), (QStringList{"/web/a.htm", "/web/b.htm"}));
    // The first column carries the status picture and the operation.
    QAbstractItemModel *m = List(form.get())->model();
    // Column 0 holds the operation as text and the status picture as its decoration.
    EXPECT_EQ(m->index(0, 0).data().toString(), u"upload");
    EXPECT_FALSE(m->index(0, 0).data(Qt::DecorationRole).isNull());
    EXPECT_EQ(m->index(1, ReportFieldResponse).data().toString(), u"550 gone");
    // The header comes from the loaded texts; no English file is chosen in this test.
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8(u8"执行操作"));
    EXPECT_EQ(m->columnCount(), 6);
}

// Each filter button shows its lines, and switching reads the file again:
// between the clicks a line is added and must appear.
TEST_F(ReportViewerTest, FilterButtonsReloadFromDisk)
{
    Write(OneOfEach);
    auto form = Open();
    struct Step {
        const char *button;
        int mode;
        QStringList locals;
    };
    // After each click one line is appended to the file. The next click therefore only shows that
    // line if switching filters reads the file again. c.htm is a failure and appears under tbnerr.
    // d.htm and e.htm are successes and appear under tbnall and then tbnok.
    const Step steps[] = {
        {"tbnok", ReportShowSuccesses, {"/web/a.htm"}},
        {"tbnerr", ReportShowFailures, {"/web/b.htm", "/web/c.htm"}},
        {"tbnall", ReportShowAll, {"/web/a.htm", "/web/b.htm", "/web/c.htm", "/web/d.htm"}},
        {"tbnok", ReportShowSuccesses, {"/web/a.htm", "/web/d.htm", "/web/e.htm"}},
    };
    const QByteArray added[] = {
        "0,delete,t,t,/web/c.htm,/www/c.htm,550,\r\n",
        "1,upload,t,t,/web/d.htm,/www/d.htm,226,\r\n",
        "1,upload,t,t,/web/e.htm,/www/e.htm,226,\r\n",
        "",
    };
    QByteArray content = OneOfEach;
    for (size_t i = 0; i < std::size(steps); ++i) {
        QTest::mouseClick(Tool(form.get(), steps[i].button), Qt::LeftButton);
        EXPECT_EQ(form->FilterMode, steps[i].mode) << steps[i].button;
        EXPECT_EQ(Locals(form.get()), steps[i].locals) << steps[i].button;
        // Exactly one filter button is checked after each click: the one just pressed.
        for (const char *name : {"tbnok", "tbnerr", "tbnall"})
            EXPECT_EQ(Tool(form.get(), name)->isChecked(), QLatin1String(name) == steps[i].button)
                << steps[i].button << " " << name;
        content += added[i];
        Write(content);
    }
}

TEST_F(ReportViewerTest, TheCurrentFilterButtonDoesNotReload)
{
    Write(OneOfEach);
    auto form = Open();
    Write(OneOfEach + "1,upload,t,t,/web/new.htm,/www/new.htm,226,\r\n");
    // Clicking the filter that is already active keeps it checked and shows the old 2 rows; only
    // tbnrefresh reads the third line.
    QTest::mouseClick(Tool(form.get(), "tbnall"), Qt::LeftButton);
    EXPECT_TRUE(Tool(form.get(), "tbnall")->isChecked());
    EXPECT_EQ(Locals(form.get()).size(), 2);
    QTest::mouseClick(Tool(form.get(), "tbnrefresh"), Qt::LeftButton);
    EXPECT_EQ(Locals(form.get()).size(), 3);
}

TEST_F(ReportViewerTest, ClearDeletesTheFileOnlyAfterOk)
{
    Write(OneOfEach);
    auto form = Open();
    {
        // After Cancel, the box showed STR_CLEARLOG and both the file and its rows stay.
        ModalAnswer answer(PressCancel);
        QTest::mouseClick(Tool(form.get(), "tbnclear"), Qt::LeftButton);
        EXPECT_TRUE(answer.Answered());
        EXPECT_EQ(answer.SeenText(), Str(STR_CLEARLOG));
    }
    EXPECT_TRUE(QFile::exists(m_file));
    EXPECT_EQ(Locals(form.get()).size(), 2);
    {
        // After OK the file is deleted and the list emptied; a refresh against the now-missing
        // file keeps it empty.
        ModalAnswer answer(PressOk);
        QTest::mouseClick(Tool(form.get(), "tbnclear"), Qt::LeftButton);
        EXPECT_TRUE(answer.Answered());
    }
    EXPECT_FALSE(QFile::exists(m_file));
    EXPECT_TRUE(Locals(form.get()).isEmpty());
    QTest::mouseClick(Tool(form.get(), "tbnrefresh"), Qt::LeftButton);
    EXPECT_TRUE(Locals(form.get()).isEmpty());
}

TEST_F(ReportViewerTest, AnUnreadableLineIsSkippedAndNamed)
{
    // The unreadable line is the third in the file, and the note's text must contain that 3. The
    // lines around it still load.
    Write(OneOfEach + "not a report line\r\n" + "1,upload,t,t,/web/z.htm,/www/z.htm,226,\r\n");
    auto form = Open();
    EXPECT_EQ(Locals(form.get()), (QStringList{"/web/a.htm", "/web/b.htm", "/web/z.htm"}));
    auto *note = form->findChild<QLabel *>("lblskipped");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(u"3")) << note->text().toStdString();
    // Once the line is gone, so is the note.
    Write(OneOfEach);
    QTest::mouseClick(Tool(form.get(), "tbnrefresh"), Qt::LeftButton);
    // The same label object is hidden after a refresh reads a file with no bad line.
    EXPECT_FALSE(note->isVisible());
}

TEST_F(ReportViewerTest, AMissingFileGivesAnEmptyList)
{
    // Nothing is written, so the file does not exist.
    auto form = Open();
    EXPECT_TRUE(Locals(form.get()).isEmpty());
    EXPECT_FALSE(form->findChild<QLabel *>("lblskipped")->isVisible());
}

TEST_F(ReportViewerTest, ShowReportIsModalWithTheCaption)
{
    Write(OneOfEach);
    QString caption;
    int rows = -1;
    // ShowReport blocks. The lambda reads the title and the row count from the modal form, then
    // closes it with Escape.
    ModalAnswer answer([&](QWidget *modal) {
        caption = modal->windowTitle();
        rows = List(modal)->model()->rowCount();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    ShowReport(nullptr, m_file, QStringLiteral("web report"));
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(caption, u"web report");
    EXPECT_EQ(rows, 2);
}

TEST_F(ReportViewerTest, TheListIsAWellBehavedModel)
{
    Write(OneOfEach);
    auto form = Open();
    // The Fatal mode aborts the test on any break of the model's rules during the resets caused by
    // switching filters.
    QAbstractItemModelTester tester(List(form.get())->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    QTest::mouseClick(Tool(form.get(), "tbnerr"), Qt::LeftButton);
    QTest::mouseClick(Tool(form.get(), "tbnall"), Qt::LeftButton);
    EXPECT_EQ(Locals(form.get()).size(), 2);
}

// A long report opens with every line (speed is measured in bench/).
TEST_F(ReportViewerTest, AHundredThousandLinesOpen)
{
    QByteArray content;
    content.reserve(100000 * 80);
    // i % 2 alternates success and failure, so exactly half of the 100000 lines, 50000, are
    // successes.
    for (int i = 0; i < 100000; ++i)
        content += QByteArray::number(i % 2) + ",upload,2026/12/13 10:00:00,2026/12/13 10:00:01,/web/"
                   + QByteArray::number(i) + ".htm,/www/x.htm,226 done,\r\n";
    Write(content);
    auto form = Open();
    // The model pointer is taken before the filter click and read again after it, so filtering
    // must work within that same model object.
    QAbstractItemModel *m = List(form.get())->model();
    ASSERT_EQ(m->rowCount(), 100000);
    EXPECT_EQ(m->index(99999, ReportFieldLocal).data().toString(), u"/web/99999.htm");
    QTest::mouseClick(Tool(form.get(), "tbnok"), Qt::LeftButton);
    EXPECT_EQ(m->rowCount(), 50000);
}

} // namespace
