#pragma once

// Text of the control connection's lines, written without temporaries:
// every command and reply of a publish passes here, and a temporary
// QString or QByteArray per line was a fair part of its cost.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// target becomes line followed by CR LF. Its own buffer is written when no
// one else holds it and it is large enough; otherwise it gets a new one.
void SetLineWithCrLf(QString &target, QStringView line);

// Writes text to out (room for text.size() bytes) when every character of
// it is ASCII, one byte each, and says whether it was: the UTF-8 of an
// ASCII text is the text itself. After false, out holds part of it.
bool NarrowAscii(QStringView text, char *out);

// Appends the UTF-8 bytes of text to out: the same bytes as text.toUtf8(),
// an ASCII text narrowed straight into out's room.
void AppendUtf8(QByteArray &out, QStringView text);

// target becomes the text of QString::fromUtf8(bytes). A line of ASCII
// bytes is widened into target's own buffer when no one else holds it and
// it is large enough; any other line is decoded into a new one.
void SetFromUtf8(QString &target, QByteArrayView bytes);
