/*
 * Puts the cached failure or success icon on the first column of each report row, chosen by the
 * row's StatusRole value; every other role and column is passed through to TReportModel unchanged.
 */
#include "report_viewer/report_view_model.h"

#include <QApplication>
#include <QStyle>

TReportViewModel::TReportViewModel(QObject *parent)
    : TReportModel(parent)
    , m_images{Image(0), Image(1)}
{
}

QVariant TReportViewModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::DecorationRole && index.column() == 0) {
        // Any status other than 0 or 1 gets no icon at all.
        const int status = TReportModel::data(index, StatusRole).toInt();
        if (status == 0 || status == 1)
            return m_images[status];
        return {};
    }
    return TReportModel::data(index, role);
}

QIcon TReportViewModel::Image(int index)
{
    QStyle *style = QApplication::style();
    switch (index) {
    case 0: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case 1: return style->standardIcon(QStyle::SP_DialogApplyButton);
    default: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    }
}
