#include "gui/support/built_windows.h"

#include "extension_import/extension_import_dialog.h"
#include "gui/support/sample_site.h"
#include "site_dialog/site_dialog.h"
#include "skip_select/skip_select_dialog.h"

#include <QWidget>

namespace {

// Owners and sources outlive every window made here.
TFakeSiteDialogOwner &SampleOwner()
{
    static TFakeSiteDialogOwner owner;
    owner.transfer = true;
    owner.siteNames = {QStringLiteral("home"), QStringLiteral("sample"), QStringLiteral("shop")};
    return owner;
}

} // namespace

const std::vector<TBuiltWindow> &BuiltWindows()
{
    static const std::vector<TBuiltWindow> windows = {
        {"site_form", "site-dialog",
         [](const QString &dir) -> std::unique_ptr<QWidget> {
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
             dialog->InitialDir = dir + QStringLiteral("/web/");
             return dialog;
         }},
        {"select_form", "skip-select",
         [](const QString &dir) -> std::unique_ptr<QWidget> {
             auto dialog = std::make_unique<TSkipSelectDialog>();
             dialog->Fill(&SampleOwner().source, false, dir + QStringLiteral("/web/"), QString());
             return dialog;
         }},
    };
    return windows;
}
