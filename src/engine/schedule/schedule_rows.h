#pragma once

// The rows of the schedule dialog: which sites it lists, in which order,
// what each row holds, and how OK writes them back.

#include <QString>
#include <QStringList>
#include <vector>

struct TScheduleInfo
{
    QString name;
    QString hour;   // decimal text, e.g. "7" for "07:05"
    QString minute; // decimal text, e.g. "5"
    bool compare = true;
    bool autoupload = false;
    int overtime = 5;
};

// The dialog's order: the names of [upsites] in file order, then the sites
// of the main list that the section lacks (a site made elsewhere can be
// armed too); without the section, the main list's order. A name of
// [upsites] whose site file is gone is left out: saving its row would make
// a site file for a site that no longer exists.
QStringList ScheduleDialogOrder(const QStringList &mainListOrder);

// A row as the site file holds it (LoadSchedule).
TScheduleInfo LoadScheduleRow(const QString &siteName);

// OK's third and fourth steps: each row's schedule into its site file
// (begintime written "%.2d:%.2d"), then [upsites] rewritten in row order.
// False when a file could not be written.
bool SaveScheduleRows(const std::vector<TScheduleInfo> &rows);
