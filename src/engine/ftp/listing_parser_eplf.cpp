#include "ftp/listing_parser_forms.h"

// "+fact,fact,...,<TAB>name": facts are a letter and a value; the name
// follows the tab, even when no comma ends the last fact. Without a tab
// it follows the last comma.
bool ParseEplfLine(QStringView line, TMFtpListEntry &entry)
{
    entry.Size = QStringLiteral("0");
    entry.Date = QString::fromLatin1(UnknownListingDate);

    qsizetype end = line.indexOf(u'\t');
    if (end < 0)
        end = line.lastIndexOf(u',');
    if (end < 0)
        return false;
    entry.Name = line.mid(end + 1).trimmed().toString();

    const QStringView facts = line.left(end);
    for (QStringView fact : facts.split(u',')) {
        if (fact.isEmpty())
            continue;
        const QStringView value = fact.mid(1);
        switch (fact.front().unicode()) {
        case 'r': entry.IsDirectory = false; break;
        case '/': entry.IsDirectory = true; break;
        case 's': entry.Size = value.toString(); break;
        case 'm': entry.Date = UnixTimeToText(value); break;
        case 'i': entry.Link = value.toString(); break;
        default: break;
        }
    }
    return !entry.Name.isEmpty();
}
