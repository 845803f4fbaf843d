#include "ftp/listing_parser_fields.h"

TListingFields::TListingFields(QStringView line)
    : m_line(line)
{
    qsizetype start = 0;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        if (line[i] != u' ') {
            ++i;
            continue;
        }
        m_spans.append({start, i});
        while (i < n && line[i] == u' ')
            ++i;
        start = i;
    }
    // Every span so far was followed by a blank; what is left is not a field.
    m_present = int(m_spans.size());
}

QStringView TListingFields::Field(int n) const
{
    if (!Has(n))
        return QStringView();
    const Span &s = m_spans.at(n);
    return m_line.mid(s.start, s.end - s.start);
}

qsizetype TListingFields::End(int n) const
{
    return Has(n) ? m_spans.at(n).end : -1;
}
