#include "gui/support/built_windows.h"

#include "platform/program_paths.h"
#include "settings/site_info.h"
#include "transfer_window/transfer_window.h"

#include <QDir>
#include <QFile>
#include <QWidget>

namespace {

void WriteSample(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// A site with a small local tree and two queued jobs.
std::unique_ptr<QWidget> MakeTransferWindow(const QString &dir)
{
    const QString web = dir + QStringLiteral("/web/");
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
    site.Save();
    WriteSample(site.LstFileName(),
                "1=0,10,logo.gif,2048,0%," + (web + QStringLiteral("img/logo.gif")).toUtf8()
                    + ",/www/img/logo.gif\r\n2=9,7,index.htm,19,40%," + (web + QStringLiteral("index.htm")).toUtf8()
                    + ",/www/index.htm\r\n");
    return std::make_unique<Ttransform>(site.name);
}

} // namespace

const std::vector<TBuiltWindow> &BuiltWindows()
{
    static const std::vector<TBuiltWindow> windows = {
        // {"site_form", "site-dialog", [](const QString &dir) { ... }},
        {"transfer_form", "transfer-window", MakeTransferWindow},
    };
    return windows;
}
