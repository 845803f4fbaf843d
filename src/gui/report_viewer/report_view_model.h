#pragma once

// The report model with its pictures: a line's status picks the icon of
// its first column (0 failure, 1 success), as in the viewer's tool bar.

#include "sync/models/report_model.h"

#include <QIcon>

class TReportViewModel : public TReportModel
{
    Q_OBJECT

public:
    explicit TReportViewModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The pictures by image index: 0 failure, 1 success, 2 all.
    static QIcon Image(int index);

private:
    QIcon m_images[2]; // made once: a view asks for them on every paint
};
