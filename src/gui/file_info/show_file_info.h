#pragma once

// The file-information popup: name, size, date and path of the tree entry
// under the mouse. It has no frame, never takes the focus from the tree,
// and grows to fit its longest value (FileInfoWidth). One popup lives for
// the whole program; the transfer windows fill, move and hide it.

#include <QWidget>

class QLabel;

class Tshowfileinfo : public QWidget
{
    Q_OBJECT

public:
    explicit Tshowfileinfo(QWidget *parent = nullptr);

    // Fills the popup and shows it beside mouse (screen coordinates).
    void ShowInfo(const QString &name, qint64 size, const QString &date, const QString &path,
                  QPoint mouse);
    // Fills the popup and sizes it, without showing it.
    void Fill(const QString &name, qint64 size, const QString &date, const QString &path);
    // Takes the language's captions and font, then fits the labels again.
    void ApplyLanguage();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Arrange();

    QLabel *m_captions[4];
    QLabel *m_name;
    QLabel *m_size;
    QLabel *m_date;
    QLabel *m_path;
};
