/*
 * Implements the end-of-run countdown dialog. The constructor builds the labels and buttons, picks
 * the title and the flashing image for the mode, and starts two timers. A one-second timer drives
 * the TCountdown and a half-second timer toggles the image. The countdown reaching its end, OK and
 * Cancel each stop the countdown timer. The first two go through Act, which hides the dialog and
 * calls the callbacks from Actions that suit the mode; any of those callbacks may be empty and is
 * then skipped.
 */
#include "finished/finished_form.h"

#include "common/form_texts_apply.h"
#include "lang/string_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

// A custom title hint without any button hints gives a title bar with no close or minimise
// buttons, so the buttons are the only way out.
TFinishedForm::TFinishedForm(Mode mode, Actions actions, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_mode(mode), m_actions(std::move(actions)), m_title(new QLabel(this)), m_time(new QLabel(this)),
      m_hangUpImage(new QLabel(this)), m_shutDownImage(new QLabel(this))
{
    setObjectName(QStringLiteral("finishedform"));
    setWindowTitle(QString());
    m_title->setObjectName(QStringLiteral("Label1"));
    m_time->setObjectName(QStringLiteral("ltime"));
    m_hangUpImage->setObjectName(QStringLiteral("Image1"));
    m_shutDownImage->setObjectName(QStringLiteral("Image2"));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setStyleSheet(QStringLiteral("color: red"));
    // The time label starts from TCountdown::Seconds; later ticks replace it with the countdown's
    // own Label().
    m_time->setText(StrFormat(STR_LASTTIMES, {QString::number(TCountdown::Seconds)}));
    m_hangUpImage->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
    m_shutDownImage->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    // Both images start hidden; only the one chosen for the mode is shown below, and it is the
    // only one that blinks.
    for (QLabel *image : {m_hangUpImage, m_shutDownImage}) {
        image->setFixedSize(32, 32);
        image->hide();
    }

    auto *ok = new QPushButton(Str(STR_OK), this);
    ok->setObjectName(QStringLiteral("Button1"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(Str(STR_CANCEL), this);
    cancel->setObjectName(QStringLiteral("Button2"));
    connect(ok, &QPushButton::clicked, this, &TFinishedForm::Confirm);
    connect(cancel, &QPushButton::clicked, this, &TFinishedForm::Cancel);

    auto *images = new QHBoxLayout;
    images->addWidget(m_hangUpImage);
    images->addWidget(m_shutDownImage);
    auto *texts = new QVBoxLayout;
    texts->addWidget(m_title);
    texts->addWidget(m_time);
    auto *top = new QHBoxLayout;
    top->addLayout(images);
    top->addLayout(texts, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    resize(287, 72);

    // The title is set after the form texts are applied, so the label ends up showing the string
    // for the mode.
    ApplyFormTexts(this, QLatin1String(CountdownSection));
    if (m_mode == HangUp) {
        m_title->setText(Str(STR_HANGUP));
        m_flashImage = m_hangUpImage;
    } else {
        m_title->setText(Str(STR_SHUTDOWN));
        m_flashImage = m_shutDownImage;
    }
    m_flashImage->show();

    m_countdownTimer.setInterval(1000);
    m_blinkTimer.setInterval(500);
    connect(&m_countdownTimer, &QTimer::timeout, this, &TFinishedForm::CountdownTick);
    connect(&m_blinkTimer, &QTimer::timeout, this, &TFinishedForm::BlinkTick);
    m_countdownTimer.start();
    m_blinkTimer.start();
}

// Toggling every 500 ms gives one on-off cycle per second.
void TFinishedForm::BlinkTick() { m_flashImage->setVisible(!m_flashImage->isVisible()); }

void TFinishedForm::CountdownTick()
{
    // While Tick reports that the count is not over, only the label changes. Once it reports the
    // end, the timer stops before Act runs, so Act runs only once.
    if (!m_countdown.Tick()) {
        m_time->setText(m_countdown.Label());
        return;
    }
    m_countdownTimer.stop();
    Act(true);
}

void TFinishedForm::Confirm()
{
    // OK acts at once. It passes false, so in shut-down mode the main window is not closed first.
    m_countdownTimer.stop();
    Act(false);
}

void TFinishedForm::Cancel()
{
    // The options stay set; nothing else happens.
    m_countdownTimer.stop();
    // Cancel stops both timers, so the image keeps whichever visibility it had at that moment.
    m_blinkTimer.stop();
    hide();
}

void TFinishedForm::Act(bool fromCountdown)
{
    // The blink timer is stopped here because the countdown and OK both end in Act.
    m_blinkTimer.stop();
    hide();
    // In hang-up mode only hangUpAll is called; the other two callbacks are never used.
    if (m_mode == HangUp) {
        if (m_actions.hangUpAll)
            m_actions.hangUpAll();
        return;
    }
    // From the countdown the program is closed first; OK leaves it open.
    if (fromCountdown && m_actions.closeMainWindow)
        m_actions.closeMainWindow();
    // requestShutdown runs in shut-down mode whether the countdown or OK led here.
    if (m_actions.requestShutdown)
        m_actions.requestShutdown();
}
