#pragma once

// The About box: the program's banner and two links to the documentation
// shipped with it (the README and the docs folder), each opened with the
// desktop's handler for files; each link's hint is its target.

#include <QDialog>

class QLabel;

class Taboutform : public QDialog
{
    Q_OBJECT

public:
    explicit Taboutform(QWidget *parent = nullptr);

    // The files the two links open; "" when the document is not shipped.
    QString HomeTarget() const { return m_homeTarget; }
    QString DocsTarget() const { return m_docsTarget; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *Link(const char *name, const QString &target, const QString &text);

    QString m_homeTarget;
    QString m_docsTarget;
};

// Shows the About box modally.
void ShowAbout(QWidget *parent);
