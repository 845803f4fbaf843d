#pragma once

// The message pane's content, kept by the engine so the site log can be written
// (and an unattended run traced) without any window. Every line carries the
// colour kind the pane shows it in; the window only mirrors the lines it is
// handed through OnLine and OnCleared.
//
// A password must never reach the pane or the log file: a PASS command line is
// masked here again whatever its sender did.

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

enum class TMessageKind {
    Reply, // a server reply (begins with a digit): green
    Other, // commands, progress, notes: blue
    Error, // failures: red
};

struct TMessageLine {
    QString Text; // "yyyy/MM/dd hh:mm:ss " + message
    TMessageKind Kind = TMessageKind::Other;
};
// The pane keeps every line of a run: its list grows by moving the lines'
// bytes, not line by line.
Q_DECLARE_TYPEINFO(TMessageLine, Q_RELOCATABLE_TYPE);

class TMessageLog {
public:
    // A line was appended / the pane was emptied.
    std::function<void(TMessageLog *sender, const TMessageLine &line)> OnLine;
    std::function<void(TMessageLog *sender)> OnCleared;
    // Clock of the time stamps; tests fix it.
    std::function<QDateTime()> Now;

    // Trims text; appends it with a time stamp unless it is empty.
    void AddMessageLine(const QString &text, TMessageKind kind = TMessageKind::Other);
    // Splits at CR LF; parts beginning with a digit are replies, the rest other.
    void AddMessage(const QString &text);
    void Clear();

    const QList<TMessageLine> &Lines() const { return m_lines; }
    // The pane as plain text, one line per message, each ended by a line feed.
    QString Text() const;
    // Replaces fileName with the pane's text in one step (temporary file, then
    // rename), so a reader never finds half a log.
    bool SaveTo(const QString &fileName) const;

private:
    void AppendLine(QStringView text, TMessageKind kind);

    QList<TMessageLine> m_lines;
};

class TSiteInfo;

// Writes the pane to the site's log file when the site keeps one (uselog);
// true when nothing had to be written or the write succeeded.
bool SaveMessageLog(const TSiteInfo &site, const TMessageLog &log);

// "PASS " followed by one "*" per remaining character when text is a PASS
// command line (any case); text unchanged otherwise.
QString MaskPasswordCommand(const QString &text);
