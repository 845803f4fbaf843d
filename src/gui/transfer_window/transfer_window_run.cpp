// The transfer window's side of the upload run: its events shown in the
// window, and the actions that drive it.

#include "transfer_window/transfer_window.h"

#include "ftp/tls_certificate.h"

#include "transfer_window/rate_graph.h"
#include "transfer_window/tree_commands.h"

#include "common/message_boxes.h"
#include "ftp/tm_ftp.h"
#include "lang/string_table.h"
#include "sync/report/message_log.h"
#include "sync/run/run_text.h"
#include "sync/run/upload_run.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

namespace {

// Colour of a log line by kind: replies dark green, errors red, and Other or any value not listed
// blue.
QColor LineColour(TMessageKind kind)
{
    switch (kind) {
    case TMessageKind::Reply: return QColor(0, 128, 0);
    case TMessageKind::Error: return QColor(200, 0, 0);
    case TMessageKind::Other: break;
    }
    return QColor(0, 0, 200);
}

} // namespace

void Ttransform::WireRun()
{
    // Every run event gets a handler that forwards it to this window; the run reports only through
    // these, so each handler returns at once and any question is answered later from a box's or
    // hook's callback.
    TUploadRunEvents e;
    e.OnCredentialsNeeded = [this](TUploadRun *, const TCredentials &proposed) {
        QPointer<Ttransform> self(this);
        // The password prompt answers through a callback; if the window has gone by then, the
        // answer is dropped, otherwise it is handed to the run as given, empty or not.
        m_hooks.AskPassword(this, proposed, [self](const std::optional<TCredentials> &answer) {
            if (self)
                self->m_run->AnswerCredentials(answer);
        });
    };
    e.OnDeleteQuestion = [this](TUploadRun *, TUploadJob *job, const QString &question) { AskDelete(job, question); };
    e.OnCertificateQuestion = [this](TUploadRun *, const TMFtpCertificate &certificate) {
        AskCertificate(certificate);
    };
    e.OnInformation = [this](TUploadRun *, const QString &text) {
        OpenBox(QMessageBox::Information, text, "infobox");
    };
    e.OnRunFinished = [this](TUploadRun *sender, const TRunResult &result) { RunFinished(*sender, result); };
    e.OnErrorBox = [this](TUploadRun *, const QString &text) { OpenBox(QMessageBox::Critical, text, "errorbox"); };
    e.OnPhase = [this](TUploadRun *, TRunPhase phase) {
        // Every phase updates the status text; only Connecting also changes the buttons, the
        // others leave them as the login and session events set them.
        SetStatus(RunPhaseText(phase));
        if (phase == TRunPhase::Connecting)
            SetButtons(TButtonState::Connecting);
    };
    e.OnLoggedIn = [this](TUploadRun *) {
        SetButtons(TButtonState::Connected);
        UpdateHeaders(); // the login directory may have become the server directory
    };
    e.OnRemoteTreeReady = [this](TUploadRun *) { SetButtons(TButtonState::Connected); };
    e.OnRunStarted = [this](TUploadRun *) { m_pages->setCurrentIndex(1); };
    e.OnSessionEnded = [this](TUploadRun *) {
        SetButtons(TButtonState::Disconnected);
        m_pendingText->clear();
        // Set when closing had to end the session first: it is cleared before close() is called
        // again so the request is acted on once, and close() is deferred to the next pass of the
        // event loop so it does not run inside the run's own event call.
        if (m_closeAfterSession) {
            m_closeAfterSession = false;
            QTimer::singleShot(0, this, [this] { close(); });
        }
    };
    e.OnPending = [this](TUploadRun *, const TPendingCount &pending) { m_pendingText->setText(PendingText(pending)); };
    e.OnWorking = [this](TUploadRun *, bool working) {
        // Abort is enabled exactly while the run reports work in progress.
        m_buttons.Abort = working;
        ApplyButtons();
    };
    // The background flag itself is not kept; ApplyButtons is simply run again.
    e.OnBackground = [this](TUploadRun *, bool) { ApplyButtons(); };
    e.OnRate = [this](TUploadRun *, double bytesPerSecond) { DrawRateValue(bytesPerSecond); };
    e.OnClearRate = [this](TUploadRun *) { ClearRateGraph(); };
    e.OnMessageLine = [this](TUploadRun *, const TMessageLine &line) { AddMessageLine(line); };
    e.OnMessagesCleared = [this](TUploadRun *) { m_messages->clear(); };
    e.OnMonitors = [this](TUploadRun *, bool on) { MonitorsOn(on); };
    e.OnFileError = [this](TUploadRun *, const QString &fileName) { FileError(fileName); };
    // Deferred like the close above, so the window is not closed from inside the run's call.
    e.OnCloseRequest = [this](TUploadRun *) { QTimer::singleShot(0, this, [this] { close(); }); };
    e.OnCheckFinished = [this](TUploadRun *) {
        if (m_hooks.CheckFinished)
            m_hooks.CheckFinished(this);
    };
    // The result of Attach is kept in m_attachment for the window's lifetime.
    m_attachment = m_run->Attach(std::move(e));
}

void Ttransform::RunFinished(const TUploadRun &run, const TRunResult &result)
{
    // A run that settled jobs tells the user it is over, unless nobody
    // watches (unattended) or the end-of-run options take over. An aborted
    // run says nothing: the user stopped it.
    const TSiteInfo &site = run.Site();
    if (!result.WorkDone || result.Outcome == TRunOutcome::Aborted || run.Unattended() || site.autohangup
        || site.autoshutdown || site.autoclose)
        return;
    // Before the box: a beep, then the window is raised and activated, so the box appears over a
    // window that is in front.
    QApplication::beep();
    raise();
    activateWindow();
    OpenBox(QMessageBox::Information, Str(STR_TransferDone), "infobox");
}

void Ttransform::AddMessageLine(const TMessageLine &line)
{
    QScrollBar *bar = m_messages->verticalScrollBar();
    // Whether the view was scrolled to the bottom is read before inserting; only then is it moved
    // to the new end, so a user reading older lines is not pulled down.
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(m_messages->document());
    cursor.movePosition(QTextCursor::End);
    // A new block only after existing text, so the first line does not follow an empty one.
    if (!m_messages->document()->isEmpty())
        cursor.insertBlock();
    QTextCharFormat format;
    format.setForeground(LineColour(line.Kind));
    cursor.insertText(line.Text, format);
    if (atEnd)
        bar->setValue(bar->maximum());
}

// Opened with open(), not exec(), so nothing waits; the box deletes itself when closed, and its
// one button is both default and escape, so Enter and Esc both dismiss it.
void Ttransform::OpenBox(int icon, const QString &text, const char *name)
{
    auto *box = new QMessageBox(QMessageBox::Icon(icon), windowTitle(), text, QMessageBox::NoButton, this);
    box->setObjectName(QLatin1String(name));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *ok = box->addButton(Str(STR_OK), QMessageBox::AcceptRole);
    ok->setObjectName(QLatin1String(MessageOkButtonName));
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->open();
}

void Ttransform::FileError(const QString &fileName)
{
    // A full disk fails every save of a run: one box per file is enough.
    if (m_unwritten.contains(fileName))
        return;
    // The name is recorded even when the run is unattended, so a later failure of the same file
    // gives no box either.
    m_unwritten << fileName;
    if (!m_run->Unattended())
        OpenBox(QMessageBox::Critical, Str(STR_FileWrite) + QStringLiteral(" ") + fileName, "errorbox");
}

void Ttransform::AskDelete(TUploadJob *, const QString &question)
{
    auto *box = new QMessageBox(QMessageBox::Question, windowTitle(), question, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("deletequestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *ok = box->addButton(Str(STR_OK), QMessageBox::AcceptRole);
    ok->setObjectName(QLatin1String(MessageOkButtonName));
    QPushButton *cancel = box->addButton(Str(STR_CANCEL), QMessageBox::RejectRole);
    cancel->setObjectName(QLatin1String(MessageCancelButtonName));
    QPushButton *abort = box->addButton(Str(STR_ABORT), QMessageBox::DestructiveRole);
    abort->setObjectName(QStringLiteral("msgabort"));
    box->setDefaultButton(ok);
    box->setEscapeButton(cancel);
    QPointer<Ttransform> self(this);
    connect(box, &QMessageBox::finished, this, [self, box, ok, abort] {
        if (!self)
            return;
        self->m_deleteBox = nullptr; // the box goes later, the question now
        const QAbstractButton *clicked = box->clickedButton();
        // OK gives Ok, the abort button Abort, and Cancel, Esc or any other close Cancel.
        const TDeleteAnswer answer = clicked == ok      ? TDeleteAnswer::Ok
                                     : clicked == abort ? TDeleteAnswer::Abort
                                                        : TDeleteAnswer::Cancel;
        self->m_run->AnswerDelete(answer);
    });
    // Kept so DeleteQuestion() can return the open box.
    m_deleteBox = box;
    box->open();
}

void Ttransform::AskCertificate(const TMFtpCertificate &c)
{
    // Asked without waiting: the run goes on from the answer.
    const QString text = StrFormat(STR_CERTQUESTION, {c.Problem, c.Fingerprint, c.Subject, c.Issuer,
                                                      c.NotBefore.toString(Qt::ISODate),
                                                      c.NotAfter.toString(Qt::ISODate)});
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("certificatequestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse); // the fingerprint can be copied
    QPushButton *trust = box->addButton(Str(STR_OK), QMessageBox::AcceptRole);
    trust->setObjectName(QLatin1String(MessageOkButtonName));
    QPushButton *cancel = box->addButton(Str(STR_CANCEL), QMessageBox::RejectRole);
    cancel->setObjectName(QLatin1String(MessageCancelButtonName));
    box->setDefaultButton(cancel); // trusting must be a choice, not a reflex
    box->setEscapeButton(cancel);
    QPointer<Ttransform> self(this);
    // Only the trust button counts as trust; Cancel, Esc or any other close answers false.
    connect(box, &QMessageBox::finished, this, [self, box, trust] {
        if (self)
            self->m_run->AnswerCertificate(box->clickedButton() == trust);
    });
    box->open();
}

void Ttransform::DrawRateValue(double bytesPerSecond)
{
    const TSiteInfo &site = m_run->Site();
    // The rate arrives in bytes per second and is drawn in units of 1024 bytes: 51200 B/s is drawn
    // as 50. The label is given a fresh pixmap after every draw.
    DrawRate(m_rateImage, bytesPerSecond / 1024.0, site.fullspeed, SiteColor(site.backcolor),
             SiteColor(site.frontcolor));
    m_rateLabel->setPixmap(QPixmap::fromImage(m_rateImage));
}

void Ttransform::ClearRateGraph()
{
    // Filled with the site's background colour and shown at once, like a drawn value.
    ClearRate(m_rateImage, SiteColor(m_run->Site().backcolor));
    m_rateLabel->setPixmap(QPixmap::fromImage(m_rateImage));
}

void Ttransform::MonitorsOn(bool on)
{
    // Does nothing without the hook or before the run exists.
    if (!m_hooks.Monitors || !m_run)
        return;
    const TSiteInfo &site = m_run->Site();
    // Monitoring is switched on only when the site has a local path; with an empty one the hook is
    // told off even when on is true.
    m_hooks.Monitors(on && !site.LocalPath().isEmpty(), site.LocalPath(), site.MirrorLocalDir());
}

void Ttransform::StartAutoRun(bool compare)
{
    m_run->StartAutoRun(compare);
}

void Ttransform::LocalDirectoryChanged()
{
    m_run->LocalDirectoryChangedInBackground();
}

// --- actions -------------------------------------------------------------------

void Ttransform::actconnectExecute()
{
    // Each action hands straight to the run; results come back through the events wired in
    // WireRun.
    m_run->Connect();
}

void Ttransform::actcompareupExecute()
{
    m_run->CompareUpInBackground();
}

void Ttransform::actuploadExecute()
{
    m_run->StartUpload();
}

void Ttransform::actabortExecute()
{
    m_run->Abort();
}

void Ttransform::actdisconnectExecute()
{
    m_run->Disconnect();
}

void Ttransform::actsitemanExecute()
{
    if (!m_hooks.EditSite)
        return;
    // Monitors are off while the site dialog is open; SiteEdited turns them back on whether or not
    // the dialog was accepted.
    MonitorsOn(false);
    QPointer<Ttransform> self(this);
    m_hooks.EditSite(this, m_siteName, [self](bool accepted) {
        if (self)
            self->SiteEdited(accepted);
    });
}

void Ttransform::SiteEdited(bool accepted)
{
    if (accepted) {
        // Taken before the site is loaded again; an empty remote directory is then filled with it
        // while logged in.
        const QString loginDir = m_run->LoginDir();
        m_run->Site().Load(m_siteName);
        TSiteInfo &site = m_run->Site();
        if (site.remotedir.isEmpty() && m_run->Ftp().LoggedIn())
            site.remotedir = loginDir;
        // Compared with the values remembered from before the edit; m_remembered is renewed only
        // at the end, after every comparison has used the old values.
        if (site.RemotePath() != m_remembered.RemotePath) {
            UpdateHeaders();
            if (m_run->Ftp().LoggedIn())
                m_run->ListRemoteTree();
        }
        // A change that SettingsChanged sees means a full reload and notice to other windows;
        // otherwise, if only the remote skip list differs, the skips are applied again to the run.
        if (SettingsChanged(m_remembered, site)) {
            FullReload();
            if (m_hooks.SitesChanged)
                m_hooks.SitesChanged();
        } else if (RememberSettings(site).SkipRemoteFiles != m_remembered.SkipRemoteFiles) {
            ApplyRemoteSkips(*m_run);
        }
        m_remembered = RememberSettings(site);
        ClearRateGraph();
    }
    MonitorsOn(true);
}

void Ttransform::actclearlogExecute()
{
    m_run->Messages().Clear();
    m_messages->clear();
}

void Ttransform::actsitemapExecute()
{
    if (m_hooks.ShowSiteList)
        m_hooks.ShowSiteList(this);
}

void Ttransform::actreportExecute()
{
    // The title is the report string followed by the site name in brackets, so site home gives "
    // [home]" after it.
    if (m_hooks.ShowReport)
        m_hooks.ShowReport(m_run->Site().RptFileName(), Str(STR_REPORT) + QStringLiteral(" [") + m_siteName + u']');
}

void Ttransform::RefreshLocal()
{
    m_run->ScanLocalInBackground();
}

void Ttransform::RefreshRemote()
{
    // Listing needs a login; before that the refresh does nothing.
    if (m_run->Ftp().LoggedIn())
        m_run->ListRemoteTree();
}
