#pragma once

// Blank-separated fields of a listing line, kept as positions in the line
// so a name can be cut out of the original text (runs of blanks inside a
// name survive). Field n counts from 0 and is present only when a blank
// follows it; a line that starts with a blank has an empty field 0.

#include <QList>
#include <QStringView>

class TListingFields
{
public:
    explicit TListingFields(QStringView line);

    // Empty when the field is not present.
    QStringView Field(int n) const;
    bool Has(int n) const { return n >= 0 && n < m_present; }
    // Position just past field n; -1 when the field is not present.
    qsizetype End(int n) const;

private:
    struct Span
    {
        qsizetype start;
        qsizetype end;
    };
    QStringView m_line;
    QList<Span> m_spans;
    int m_present = 0;
};
