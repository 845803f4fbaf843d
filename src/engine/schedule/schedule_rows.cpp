/*
 * Builds and writes back the schedule dialog's rows. ScheduleDialogOrder takes the sites and their
 * order from the settings file's [upsites] section, then adds the main list's sites.
 * LoadScheduleRow turns a site file's schedule keys into a row, splitting the start time into hour
 * and minute text. SaveScheduleRows writes each row back to its site file, then rewrites [upsites]
 * in row order, so the next opening shows the rows as they were saved.
 */
#include "schedule/schedule_rows.h"

#include "platform/ini_file.h"
#include "platform/program_paths.h"
#include "settings/site_family.h"
#include "settings/site_info.h"

namespace {
const QString UpSitesSection = QStringLiteral("upsites");

// The integer in a two-character slice of "hh:nn" as decimal text; a slice
// that is no number reads as 0 (such a time never fires anyway).
QString Part(const QString &time, int from)
{
    bool ok = false;
    // Example: "07:05" gives the slices "07" and "05", read as 7 and 5. A shorter text such as "7"
    // gives an empty slice at position 3, which fails to convert and reads as 0.
    const int value = time.mid(from, 2).trimmed().toInt(&ok);
    return QString::number(ok ? value : 0);
}
} // namespace

QStringList ScheduleDialogOrder(const QStringList &mainListOrder)
{
    const TIniFile settings(SettingsFile());
    if (!settings.SectionExists(UpSitesSection))
        return mainListOrder;
    QStringList order;
    // A name listed twice in the section still gets only one row.
    for (const QString &name : settings.ReadSection(UpSitesSection))
        if (SiteExists(name) && !order.contains(name))
            order << name;
    for (const QString &name : mainListOrder)
        if (!order.contains(name))
            order << name;
    return order;
}

TScheduleInfo LoadScheduleRow(const QString &siteName)
{
    TSiteInfo site;
    site.LoadSchedule(siteName);
    TScheduleInfo row;
    row.name = siteName;
    row.hour = Part(site.begintime, 0);
    row.minute = Part(site.begintime, 3);
    row.compare = site.compare;
    row.autoupload = site.autoupload;
    row.overtime = site.overtime;
    return row;
}

bool SaveScheduleRows(const std::vector<TScheduleInfo> &rows)
{
    bool ok = true;
    for (const TScheduleInfo &row : rows) {
        TSiteInfo site;
        // LoadSchedule sets the record's name, which SaveSchedule uses to find the site file; the
        // four schedule values read here are all replaced from the row.
        site.LoadSchedule(row.name);
        site.compare = row.compare;
        // Hour "7" and minute "5" are written "07:05"; text that is no number converts to 0.
        site.begintime = QString::asprintf("%.2d:%.2d", row.hour.toInt(), row.minute.toInt());
        site.autoupload = row.autoupload;
        site.overtime = row.overtime;
        // The call comes before the && so every row is saved even after one has failed; the result
        // only remembers the failure.
        ok = site.SaveSchedule() && ok;
    }
    TIniFile settings(SettingsFile());
    // Erasing first leaves the section holding exactly the saved rows, in row order, so a site no
    // longer listed drops out.
    settings.EraseSection(UpSitesSection);
    for (const TScheduleInfo &row : rows)
        settings.WriteString(UpSitesSection, row.name, QString());
    return settings.SaveAlways() && ok;
}
