#include "dial/dial_form.h"
#include "dial_process.h"
#include "dialup.h"
#include "lang/lang_fixture.h"

#include <QDBusConnection>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

// The window over a dial process that is never started: the process's
// callbacks are called as the dial would.
class DialForm : public LangTest
{
protected:
    QDBusConnection bus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                        QStringLiteral("dialform-test"));
    TDialUp dialUp{bus};
    TDialProcess process{dialUp};
};

TEST_F(DialForm, ShowsTheStatusAndClosesWhenTheProcessEnds)
{
    bool told = false;
    process.onFinished = [&](TDialProcess &, TDialProcess::TResult result) {
        told = result == TDialProcess::TResult::Ok;
    };
    QPointer<TDialForm> form = new TDialForm;
    form->Attach(process);
    form->show();
    process.onStatus(process, Str(STR_RASCS_Authenticate));
    EXPECT_EQ(form->Status(), Str(STR_RASCS_Authenticate));
    process.onFinished(process, TDialProcess::TResult::Ok);
    EXPECT_TRUE(told); // the scheduler still gets its answer
    EXPECT_FALSE(form && form->isVisible());
    QTest::qWaitFor([&] { return form.isNull(); }, 1000);
    EXPECT_TRUE(form.isNull());
    // A late status after the window went does no harm.
    process.onStatus(process, QStringLiteral("late"));
}

TEST_F(DialForm, CancelOfAnIdleProcessJustCloses)
{
    TDialForm form;
    form.Attach(process);
    form.show();
    QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
}

} // namespace
