/*
 * Drives the end-of-run countdown form by calling its tick methods directly instead of waiting on
 * timers. Record builds the Actions triple, and each callback in it notes which action fired. A
 * form is built with a mode and those actions. CountdownTick counts the shown number down and runs
 * the mode's actions on the tick after zero, while the OK and cancel buttons end the countdown
 * early. BlinkTick toggles only the image that belongs to the form's mode.
 */
#include "finished/finished_form.h"
#include "lang/lang_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

class FinishedForm : public LangTest
{
protected:
    QStringList done;
    // The callbacks are in the order hang-up, close, shutdown, and each appends its word to done,
    // so a test can check which ran and in what order.
    TFinishedForm::Actions Record()
    {
        return {[this] { done << "hangup"; }, [this] { done << "close"; }, [this] { done << "shutdown"; }};
    }
};

TEST_F(FinishedForm, TheCountdownReachesZeroAndActsOneSecondLater)
{
    struct Case { TFinishedForm::Mode mode; QStringList actions; StrId title; };
    // Shut-down mode runs close and then shutdown; hang-up mode runs only the hang-up.
    for (const Case &c : {Case{TFinishedForm::HangUp, {"hangup"}, STR_HANGUP},
                          Case{TFinishedForm::ShutDown, {"close", "shutdown"}, STR_SHUTDOWN}}) {
        done.clear();
        TFinishedForm form(c.mode, Record());
        form.show();
        auto *time = form.findChild<QLabel *>(QStringLiteral("ltime"));
        EXPECT_EQ(form.findChild<QLabel *>(QStringLiteral("Label1"))->text(), Str(c.title));
        // The first tick shows 20 and the twenty-first shows 0, with no action run yet.
        for (int shown = 20; shown >= 0; --shown) {
            form.CountdownTick();
            EXPECT_EQ(time->text(), StrFormat(STR_LASTTIMES, {QString::number(shown)}));
        }
        EXPECT_TRUE(done.isEmpty());
        // The twenty-second tick acts, stops the countdown and hides the form.
        form.CountdownTick();
        EXPECT_EQ(done, c.actions);
        EXPECT_FALSE(form.Counting());
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(FinishedForm, OkActsAtOnceAndCancelDoesNothing)
{
    TFinishedForm shutDown(TFinishedForm::ShutDown, Record());
    shutDown.show();
    // Button1 acts at once and stops the countdown.
    QTest::mouseClick(shutDown.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
    EXPECT_EQ(done, QStringList({"shutdown"})); // OK does not close the program first
    EXPECT_FALSE(shutDown.Counting());

    done.clear();
    TFinishedForm hangUp(TFinishedForm::HangUp, Record());
    hangUp.show();
    // Button2 cancels: nothing runs, the countdown stops and the form hides.
    QTest::mouseClick(hangUp.findChild<QPushButton *>(QStringLiteral("Button2")), Qt::LeftButton);
    EXPECT_TRUE(done.isEmpty());
    EXPECT_FALSE(hangUp.Counting());
    EXPECT_FALSE(hangUp.isVisible());
}

TEST_F(FinishedForm, OnlyTheImageOfItsModeBlinks)
{
    TFinishedForm form(TFinishedForm::HangUp, Record());
    form.show();
    auto *hangUp = form.findChild<QLabel *>(QStringLiteral("Image1"));
    auto *shutDown = form.findChild<QLabel *>(QStringLiteral("Image2"));
    EXPECT_TRUE(hangUp->isVisible());
    EXPECT_FALSE(shutDown->isVisible());
    // Each BlinkTick flips the visibility of the mode's image, so two ticks bring it back; the
    // other image stays hidden throughout.
    form.BlinkTick();
    EXPECT_FALSE(hangUp->isVisible());
    form.BlinkTick();
    EXPECT_TRUE(hangUp->isVisible());
    EXPECT_FALSE(shutDown->isVisible());
}

} // namespace
