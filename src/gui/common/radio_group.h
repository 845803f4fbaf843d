#pragma once

// A titled group of radio buttons whose choice is an item index, as the
// site file stores it (0 for the first item).

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

class TRadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    TRadioGroup(const QString &title, const QStringList &items, QWidget *parent = nullptr);

    int Count() const;
    QRadioButton *Button(int index) const;
    int ItemIndex() const; // -1 when none is checked
    void SetItemIndex(int index);

Q_SIGNALS:
    void ItemIndexChanged(int index);

private:
    QButtonGroup *m_group;
};
