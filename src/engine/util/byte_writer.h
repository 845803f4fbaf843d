#pragma once

// TByteWriter: builds the bytes of a file written line by line (records,
// upload list, report) straight into one buffer.
//
// Those writers turn thousands of names into UTF-8 on every save.
// QString::toUtf8 and QByteArray::number make a heap block per field, and
// appending to a QByteArray checks sharing and capacity per call; together
// they cost many times what the text itself does. Here a line first asks
// for Room (an upper bound of its size: Utf8Room per text, DecimalRoom per
// number), and the Put functions then write without any check. Take trims
// the buffer to what was written.
//
// The text is looked at once: PutUtf8 tells which of the characters a line
// format cares about (",", CR, LF) it met, so that a writer can write the
// plain line and, in the rare case it holds one, go back (Rewind) and write
// it in another form.
//
// The bytes are exactly those of QString::toUtf8 and QByteArray::number:
// the files are read by older versions and by peers.

#include <QByteArray>
#include <QStringView>

// What a text put by TByteWriter held.
enum TTextMarks : unsigned {
    TextHeldComma = 1u << 0,
    TextHeldLineBreak = 1u << 1, // CR or LF
};

class TByteWriter
{
public:
    explicit TByteWriter(qsizetype expected = 0);

    // Makes sure bytes more can be Put.
    void Room(qsizetype bytes)
    {
        if (end_ - at_ < bytes)
            grow(bytes);
    }
    static constexpr qsizetype Utf8Room(QStringView text) { return 3 * text.size(); }
    static constexpr qsizetype DecimalRoom = 20;

    void Put(char c) { *at_++ = c; }
    void Put(const char *bytes, qsizetype size);
    // text as UTF-8, the bytes text.toUtf8() gives; returns TTextMarks.
    unsigned PutUtf8(QStringView text) { return putText(text, false); }
    // The same with CR and LF written as blanks, so that the text stays on
    // its line.
    unsigned PutUtf8OneLine(QStringView text) { return putText(text, true); }
    // n in decimal, the bytes QByteArray::number(n) gives.
    void PutDecimal(qint64 n)
    {
        // Levels, states, kinds and most percentages: one digit, in place.
        if (n >= 0 && n < 10)
            *at_++ = char('0' + n);
        else
            putDecimal(n);
    }

    qsizetype Size() const { return at_ - begin_; }
    const char *Data() const { return begin_; }
    // Drops what was written after the first size bytes.
    void Rewind(qsizetype size) { at_ = begin_ + size; }
    // The bytes written; the writer is empty afterwards.
    QByteArray Take();

private:
    void grow(qsizetype bytes);
    unsigned putText(QStringView text, bool oneLine);
    void putDecimal(qint64 n);

    QByteArray buffer_; // sized to its capacity; the bytes up to at_ are written
    char *begin_ = nullptr;
    char *at_ = nullptr;
    char *end_ = nullptr;
};
