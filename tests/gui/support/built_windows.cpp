/*
 * Holds the table of windows that the form-text walk and the screenshot program use. Each row
 * pairs a language-file section and a screenshot stem with a factory. A factory writes any sample
 * files it needs under the caller's data directory or into SiteDir(), then returns a filled window
 * that is not yet shown. The table is a function-static vector built on the first call, but each
 * factory runs again every time its make is called. Windows that need a site-dialog owner or a
 * tree source share the one static owner from SampleOwner. PrintTo lets gtest name a parameter row
 * by its section.
 */
#include "gui/support/built_windows.h"

#include <QTest>

#include "about/about_form.h"
#include "entry_editor/modi_form.h"
#include "extension_import/extension_import_dialog.h"
#include "file_info/show_file_info.h"
#include "dial/dial_form.h"
#include "finished/finished_form.h"
#include "lang/string_table.h"
#include "sync/run/upload_run.h"
#include "main_window/main_window.h"
#include "gui/support/sample_site.h"
#include "password_prompt/password_dlg.h"
#include "platform/program_paths.h"
#include "report_viewer/report_form.h"
#include "schedule/schedule_form.h"
#include "settings/site_info.h"
#include "site_dialog/site_dialog.h"
#include "skip_select/skip_select_dialog.h"
#include "sync/jobs/job.h"
#include "transfer_window/transfer_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QWidget>

namespace {

std::unique_ptr<QWidget> ReportViewer(const QString &dir)
{
    // The report file sits in the caller's directory, so it is removed together with that
    // directory.
    const QString file = QDir(dir).filePath(QStringLiteral("sample.rpt"));
    QFile f(file);
    if (f.open(QIODevice::WriteOnly)) // closed before the viewer reads it
        f.write("1,upload,2026/12/13 10:22:31,2026/12/13 10:22:35,/home/me/web/index.htm,/www/index.htm,"
                "226 Transfer complete.,\r\n"
                "0,delete,2026/12/13 10:22:36,2026/12/13 10:22:36,/home/me/web/old.htm,/www/old.htm,"
                "550 No such file.,\r\n");
    f.close();
    // ReportFile must be set before Load, which reads the file named there.
    auto form = std::make_unique<Treportform>();
    form->setWindowTitle(QStringLiteral("sample"));
    form->ReportFile = file;
    form->Load();
    return form;
}

std::unique_ptr<QWidget> EntryEditor(const QString &)
{
    // Needs no files: the edit mode and both path fields are set directly.
    auto form = std::make_unique<Tmodiform>();
    form->SetEditMode(JobPutBinary);
    form->SetLocalText(QStringLiteral("/home/me/web/index.htm"));
    form->SetRemoteText(QStringLiteral("/www/index.htm"));
    return form;
}

std::unique_ptr<QWidget> PasswordPrompt(const QString &)
{
    auto dlg = std::make_unique<TPasswordDlg>(nullptr);
    dlg->Fill(QStringLiteral("webmaster"), QStringLiteral("secret"), true);
    return dlg;
}

std::unique_ptr<QWidget> FileInfo(const QString &)
{
    auto popup = std::make_unique<Tshowfileinfo>();
    popup->Fill(QStringLiteral("index.htm"), 12345, QStringLiteral("2026/12/13 10:22"),
                QStringLiteral("/home/me/web/"));
    return popup;
}

std::unique_ptr<QWidget> About(const QString &) { return std::make_unique<Taboutform>(); }

std::unique_ptr<QWidget> ScheduleDialog(const QString &)
{
    // Three sites, two of them armed, in the program's site folder.
    QDir().mkpath(SiteDir());
    // Each row holds a site name and the body of its [options] section. The loop writes these to
    // SiteDir()/<name>.ini.
    const char *files[][2] = {{"blog", "autoupload=1\nbegintime=07:05\n"},
                              {"docs", "autoupload=0\nbegintime=00:00\n"},
                              {"shop", "autoupload=1\nbegintime=23:30\ncompare=0\n"}};
    for (const auto &f : files) {
        QFile file(SiteDir() + QLatin1String(f[0]) + QStringLiteral(".ini"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray("[options]\n") + f[1]);
    }
    // The second argument supplies the connection names. It ignores its QString* argument and
    // always returns the same two names.
    auto form = std::make_unique<TScheduleForm>(QStringList({"blog", "docs", "shop"}), [](QString *) {
        return QStringList({QStringLiteral("Mobile broadband"), QStringLiteral("Office VPN")});
    });
    form->Fill();
    // Makes the first site, blog, the current row of the "sites" list.
    form->findChild<QListWidget *>(QStringLiteral("sites"))->setCurrentRow(0);
    return form;
}

std::unique_ptr<QWidget> Countdown(const QString &)
{
    // Built with ShutDown and an empty Actions, with no data files.
    return std::make_unique<TFinishedForm>(TFinishedForm::ShutDown, TFinishedForm::Actions{});
}

// Owners and sources outlive every window made here.
TFakeSiteDialogOwner &SampleOwner()
{
    // Static, so it outlives every window that keeps a pointer to it. Its fields are set again on
    // every call, which undoes any change a window made to them. Because transfer is true,
    // SelectTreeSource returns the fixture source.
    static TFakeSiteDialogOwner owner;
    owner.transfer = true;
    owner.siteNames = {QStringLiteral("home"), QStringLiteral("sample"), QStringLiteral("shop")};
    return owner;
}

// A site with a small local tree and two queued jobs.
std::unique_ptr<QWidget> MakeTransferWindow(const QString &dir)
{
    const QString web = dir + QStringLiteral("/web/");
    // WriteSample creates web/, web/img/ and web/css/ as it writes each file.
    WriteSample(web + QStringLiteral("index.htm"), "<html>hello</html>\n");
    WriteSample(web + QStringLiteral("img/logo.gif"), QByteArray(2048, 'g'));
    WriteSample(web + QStringLiteral("css/site.css"), "body{}\n");
    QDir().mkpath(SiteDir());
    TSiteInfo site;
    site.name = QStringLiteral("sample");
    site.host = QStringLiteral("127.0.0.1");
    site.port = 21;
    site.user = QStringLiteral("webmaster");
    site.localdir = web;
    site.remotedir = QStringLiteral("/www/");
    // Save writes the site to SiteDir(), and LstFileName then gives where its job list is
    // expected.
    site.Save();
    // Two CRLF-terminated job rows, keyed 1= and 2=, each carrying a local path under web/ and a
    // remote path under /www/.
    WriteSample(site.LstFileName(),
                "1=0,10,logo.gif,2048,0%," + (web + QStringLiteral("img/logo.gif")).toUtf8()
                    + ",/www/img/logo.gif\r\n2=9,7,index.htm,19,40%," + (web + QStringLiteral("index.htm")).toUtf8()
                    + ",/www/index.htm\r\n");
    auto window = std::make_unique<Ttransform>(site.name);
    // The local tree and the list are read by a worker: shown once read.
    QTest::qWaitFor([&window] { return !window->Run().Busy(); }, 15000);
    return window;
}

// Three sites in details view, one selected.
std::unique_ptr<QWidget> MakeMainWindow(const QString &dir)
{
    QDir().mkpath(SiteDir());
    const char *sites[][3] = {{"blog", "web/blog/", "/htdocs/blog/"},
                              {"shop", "web/shop/", "/htdocs/shop/"},
                              {"docs", "web/docs/", "/htdocs/docs/"}};
    // Each site gets localdir under the caller's dir and its remotedir. Only shop also gets
    // mirrorsite=blog.
    for (const auto &s : sites)
        WriteSample(SiteDir() + QLatin1String(s[0]) + QStringLiteral(".ini"),
                    "[options]\nlocaldir=" + (dir + u'/' + QLatin1String(s[1])).toUtf8() + "\nremotedir=" + s[2] + "\n"
                        + (qstrcmp(s[0], "shop") == 0 ? "mirrorsite=blog\n" : ""));
    auto w = std::make_unique<TForm1>();
    w->SetViewStyle(3);
    w->SelectSite(QStringLiteral("blog"));
    return w;
}

} // namespace

const std::vector<TBuiltWindow> &BuiltWindows()
{
    // Built once on the first call. The make functions in it run again for every window built.
    static const std::vector<TBuiltWindow> windows = {
        {"site_form", "site-dialog",
         [](const QString &dir) -> std::unique_ptr<QWidget> {
             // The sample site is saved first so that the dialog named by SetOldName has a stored
             // site to show.
             SaveSampleSite(QStringLiteral("sample"), dir);
             auto dialog = std::make_unique<TSiteDialog>(&SampleOwner());
             dialog->SetOldName(QStringLiteral("sample"));
             dialog->ShowSite();
             return dialog;
         }},
        {"filter_form", "extension-import",
         [](const QString &dir) -> std::unique_ptr<QWidget> {
             SaveSampleSite(QStringLiteral("sample"), dir);
             auto dialog = std::make_unique<TExtensionImportDialog>();
             // Points at the web folder that SaveSampleSite has just made.
             dialog->InitialDir = dir + QStringLiteral("/web/");
             return dialog;
         }},
        {"select_form", "skip-select",
         [](const QString &dir) -> std::unique_ptr<QWidget> {
             auto dialog = std::make_unique<TSkipSelectDialog>();
             // Local mode with an empty rdr path. The tree comes from SampleOwner's fixture
             // source, not from the disk.
             dialog->Fill(&SampleOwner().source, false, dir + QStringLiteral("/web/"), QString());
             return dialog;
         }},
        {"report_form", "report-viewer", ReportViewer},
        {"modi_form", "entry-editor", EntryEditor},
        {"passwd_form", "password-prompt", PasswordPrompt},
        {"fileinfo_form", "file-info", FileInfo},
        {"about_form", "about", About},
        {"schedule_form", "schedule-dialog", ScheduleDialog},
        {"finished_form", "end-of-run-countdown", Countdown},
        {"dial_form", "dial-window",
         [](const QString &) -> std::unique_ptr<QWidget> {
             auto form = std::make_unique<TDialForm>();
             // Only the label text is set, to the dialing message.
             form->findChild<QLabel *>(QStringLiteral("lbl"))->setText(Str(STR_DIALING));
             return form;
         }},
        {"transfer_form", "transfer-window", MakeTransferWindow},
        {"main_form", "main-window", MakeMainWindow},
    };
    return windows;
}

void PrintTo(const TBuiltWindow &window, std::ostream *os) { *os << window.section; }
