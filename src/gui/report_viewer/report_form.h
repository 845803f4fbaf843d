#pragma once

// The report viewer: a site's transfer report (or the program log) as a
// list, filtered to successes, failures or everything. Each filter change
// and each refresh reads the file again, so the list follows a run that is
// still writing. A line the reader cannot use is left out and named below
// the list; the rest of the report is shown.

#include <QDialog>

class QButtonGroup;
class QLabel;
class QToolButton;
class QTreeView;
class TReportViewModel;

class Treportform : public QDialog
{
    Q_OBJECT

public:
    explicit Treportform(QWidget *parent = nullptr);
    ~Treportform() override;

    QString ReportFile;
    int FilterMode = 2; // TReportFilter: 0 successes, 1 failures, 2 all

    // Reads ReportFile again under FilterMode.
    void Load();
    // The filter buttons: a different filter reloads, the current one does nothing.
    void SetFilter(int mode);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QToolButton *AddTool(const char *name, const QString &hint, const QIcon &icon);
    void ClearReport();
    void FitColumns();

    QButtonGroup *m_filters;
    QTreeView *m_list;
    QLabel *m_skipped;
    TReportViewModel *m_model;
};

// Opens the report viewer on file with caption, modally.
void ShowReport(QWidget *parent, const QString &file, const QString &caption);
