/*
 * Checks how ParseListingLine turns one directory-listing line into a TMFtpListEntry, using tables
 * of lines from many server families, each paired with the entry it must give or marked as
 * refused. Each table runs line by line as its own suite, then as one CR LF listing whose accepted
 * entries AddListingEntry sorts into directory and file lists with matching info rows. A VMS test
 * joins each line with the raw line before it through JoinedListingLine. The no-crash tests only
 * require that any name accepted under any server type passes IsAcceptableListingName.
 */
#include "ftp/ftp_file_info_list.h"
#include "ftp/listing_parser.h"

#include <QDate>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

// Listing lines of every server family, each with the entry it must give.
// Every line is parsed alone, each family as one listing, and every line
// again with control characters inserted everywhere (that pass only asks
// for no crash and no unsafe name).

namespace {

// Holds one table row: the line, the server type to parse it as, whether parsing must succeed, and
// the entry fields expected on success. Expected fields default to empty strings, so refused lines
// list only type, line and ok. Every field is compared after decoding as UTF-8.
struct ListingCase
{
    TMFtpServerType type;
    const char *line; // UTF-8
    bool ok;
    const char *name = "";
    bool isDirectory = false;
    const char *attributes = "";
    // Expected dates take the form year/month/day hour:minute, with 12:00 when the line gives no
    // time. An unreadable date gives "1/1/80 12:00". DOS lines instead keep their own field order
    // with slashes, for example "06/29/95 03:05 PM".
    const char *date = "";
    const char *size = "";
    // For Unix symlinks this holds "-> target". For EPLF lines it holds the i fact, for example
    // "8388621.29609".
    const char *link = "";
};

// Pinning today makes year-less dates deterministic. A month and day after 12 December goes to the
// previous year, so "Dec 24 18:00" becomes 2025/12/24 and "12-20 13:45" becomes 2025/12/20. "Dec
// 12 14:51" is today, so it stays in 2026.
const QDate Today(2026, 12, 12);

// A year without a time gives 12:00, and a time without a year gives this year or the last. For
// links, targets with a dotted extension are expected as files; "/var/www/html", "sub" and a link
// without an arrow are expected as directories. A plain file named "a -> b" keeps the arrow in its
// name. Refused lines include a "total" line, bare attributes, a line with no name, and a device
// line whose size is a "1,   3" pair.
const std::vector<ListingCase> UnixCases = {
    {ftpstUNIX, "drwxr-xr-x   2 ftp      ftp           512 Jan  5  1998 pub", true,
     "pub", true, "drwxr-xr-x", "1998/01/05 12:00", "512"},
    {ftpstUNIX, "-rw-r--r--   1 ftp      ftp          1234 Sep  1 09:05 my  file.txt", true,
     "my  file.txt", false, "-rw-r--r--", "2026/09/01 09:05", "1234"},
    {ftpstUNIX, "-rw-r--r--   1 ftp      ftp          1234 Sep  1  9:05 early.txt", true,
     "early.txt", false, "-rw-r--r--", "2026/09/01 09:05", "1234"},
    // A time of day later in the year than today is last year's file.
    {ftpstUNIX, "-rw-r--r--   1 ftp      ftp            10 Dec 24 18:00 xmas.txt", true,
     "xmas.txt", false, "-rw-r--r--", "2025/12/24 18:00", "10"},
    {ftpstUNIX, "lrwxrwxrwx   1 ftp      ftp            10 Mar  3  2003 notes -> notes.txt", true,
     "notes", false, "lrwxrwxrwx", "2003/03/03 12:00", "10", "-> notes.txt"},
    {ftpstUNIX, "lrwxrwxrwx   1 ftp      ftp            13 Mar  3  2003 www -> /var/www/html", true,
     "www", true, "lrwxrwxrwx", "2003/03/03 12:00", "13", "-> /var/www/html"},
    {ftpstUNIX, "lrwxrwxrwx   1 ftp      ftp            13 Mar  3  2003 pkg -> pkg-1.0.TAR.GZ", true,
     "pkg", false, "lrwxrwxrwx", "2003/03/03 12:00", "13", "-> pkg-1.0.TAR.GZ"},
    {ftpstUNIX, "lrwxrwxrwx   1 ftp      ftp            13 Mar  3  2003 nolink", true,
     "nolink", true, "lrwxrwxrwx", "2003/03/03 12:00", "13"},
    {ftpstUNIX, "frw-r--r--   1 ftp      ftp             7 Oct  1  2019 flagged", true,
     "flagged", false, "frw-r--r--", "2019/10/01 12:00", "7"},
    // A plain file whose name holds "->" is not a link.
    {ftpstUNIX, "-rw-r--r--   1 ftp      ftp             2 Mar  4  2026 a -> b", true,
     "a -> b", false, "-rw-r--r--", "2026/03/04 12:00", "2"},
    // Owner longer than eight characters, a missing group, an ACL mark.
    {ftpstUNIX, "-rw-r--r--    1 verylongowner  staff   2048 Feb 28  2001 report.pdf", true,
     "report.pdf", false, "-rw-r--r--", "2001/02/28 12:00", "2048"},
    {ftpstUNIX, "-rw-r--r--   1 owner       7 Apr 10  2020 nogroup.txt", true,
     "nogroup.txt", false, "-rw-r--r--", "2020/04/10 12:00", "7"},
    {ftpstUNIX, "-rw-r--r--+  1 owner    group       100 Aug  1  2019 acl.txt", true,
     "acl.txt", false, "-rw-r--r--+", "2019/08/01 12:00", "100"},
    // Fields that repeat in the name do not confuse where the name starts.
    {ftpstUNIX, "-rw-r--r--   1 2020     2020         2020 Jan 02  2020 2020 report", true,
     "2020 report", false, "-rw-r--r--", "2020/01/02 12:00", "2020"},
    {ftpstBSD, "drwxr-xr-x  3 root  wheel  512 Jul 15 2004 usr", true,
     "usr", true, "drwxr-xr-x", "2004/07/15 12:00", "512"},
    {ftpstSunOS, "-rw-r--r--   1 root     other        964 Jun 30  1999 motd", true,
     "motd", false, "-rw-r--r--", "1999/06/30 12:00", "964"},
    {ftpstDefault, "-rw-r--r--   1 root     other        964 May 30  1999 motd", true,
     "motd", false, "-rw-r--r--", "1999/05/30 12:00", "964"},
    {ftpstWFTPD, "-rw-rw-rw-   1 user     group      12 Nov 11  2011 w.txt", true,
     "w.txt", false, "-rw-rw-rw-", "2011/11/11 12:00", "12"},
    {ftpstUNIX, "total 24", false},
    {ftpstUNIX, "drwxr-xr-x", false},
    {ftpstUNIX, "-rw-r--r--   1 ftp      ftp          1234 Sep  1", false},
    {ftpstUNIX, "crw-rw-rw-   1 root     root       1,   3 Jan  1  2000 null", false},
    {ftpstUNIX, "", false},
};

// Captured from vsftpd, pure-ftpd, proftpd and pyftpdlib, each
// listing one test directory on 127.0.0.1.
const std::vector<ListingCase> ServerCases = {
    {ftpstUNIX, "-rw-r--r--    1 1001     1001            2 Mar 04  2026 a -> b", true,
     "a -> b", false, "-rw-r--r--", "2026/03/04 12:00", "2"},
    {ftpstUNIX, "-rw-r--r--    1 1001     1001      1263616 Dec 12 14:51 big.bin", true,
     "big.bin", false, "-rw-r--r--", "2026/12/12 14:51", "1263616"},
    {ftpstUNIX, "drwxr-xr-x    2 1001     1001         4096 Dec 12 14:51 dir with space", true,
     "dir with space", true, "drwxr-xr-x", "2026/12/12 14:51", "4096"},
    {ftpstUNIX, "lrwxrwxrwx    1 1001     1001           11 Dec 12 14:51 link.txt -> my file.txt", true,
     "link.txt", false, "lrwxrwxrwx", "2026/12/12 14:51", "11", "-> my file.txt"},
    {ftpstUNIX, "lrwxrwxrwx    1 1001     1001            3 Dec 12 14:51 linkdir -> sub", true,
     "linkdir", true, "lrwxrwxrwx", "2026/12/12 14:51", "3", "-> sub"},
    {ftpstUNIX, "-rw-r--r--    1 1001     1001            4 Jan 02  2020 old.tar.gz", true,
     "old.tar.gz", false, "-rw-r--r--", "2020/01/02 12:00", "4"},
    {ftpstUNIX, "-rw-r--r--    1 1001     1001            2 Dec 12 14:51 首页.html", true,
     "首页.html", false, "-rw-r--r--", "2026/12/12 14:51", "2"},
    {ftpstUNIX, "-rw-r--r--    1 ftptest    ftptest             4 Jan  2  2020 old.tar.gz", true,
     "old.tar.gz", false, "-rw-r--r--", "2020/01/02 12:00", "4"},
    {ftpstUNIX, "drwxr-xr-x    2 ftptest    ftptest          4096 Dec 12 14:51 dir with space", true,
     "dir with space", true, "drwxr-xr-x", "2026/12/12 14:51", "4096"},
    {ftpstUNIX, "lrwxrwxrwx    1 ftptest    ftptest            11 Dec 12 14:51 link.txt -> my file.txt", true,
     "link.txt", false, "lrwxrwxrwx", "2026/12/12 14:51", "11", "-> my file.txt"},
    {ftpstUNIX, "-rw-r--r--   1 ftptest  ftptest         2 Mar  4  2026 a -> b", true,
     "a -> b", false, "-rw-r--r--", "2026/03/04 12:00", "2"},
    {ftpstUNIX, "lrwxrwxrwx   1 ftptest  ftptest         3 Dec 12 14:51 linkdir -> sub", true,
     "linkdir", true, "lrwxrwxrwx", "2026/12/12 14:51", "3", "-> sub"},
    {ftpstUNIX, "-rw-r--r--   1 ftptest  ftptest   1263616 Dec 12 14:51 big.bin", true,
     "big.bin", false, "-rw-r--r--", "2026/12/12 14:51", "1263616"},
    {ftpstUNIX, "-rw-r--r--   1 ftptest  ftptest         4 Jan 02  2020 old.tar.gz", true,
     "old.tar.gz", false, "-rw-r--r--", "2020/01/02 12:00", "4"},
    {ftpstUNIX, "-rw-r--r--   1 ftptest  ftptest         2 Dec 12 14:51 首页.html", true,
     "首页.html", false, "-rw-r--r--", "2026/12/12 14:51", "2"},
    {ftpstUNIX, "lrwxrwxrwx    1 ftptest    ftptest             3 Dec 12 14:51 linkdir -> sub", true,
     "linkdir", true, "lrwxrwxrwx", "2026/12/12 14:51", "3", "-> sub"},
    {ftpstUNIX, "-rw-r--r--    1 ftptest    ftptest             2 Dec 12 14:51 首页.html", true,
     "首页.html", false, "-rw-r--r--", "2026/12/12 14:51", "2"},
    {ftpstUNIX, "-rw-r--r--    1 ftptest    ftptest             6 Jan  2  2020 my file.txt", true,
     "my file.txt", false, "-rw-r--r--", "2020/01/02 12:00", "6"},
};

// Lines from servers whose ls prints another time style or locale, and one
// made-up line per date shape. The name starts after the date, however many
// words the date takes; a date of no known shape is unknown, and the name
// still starts after the classic three words.
const std::vector<ListingCase> DateShapeCases = {
    {ftpstUNIX, "-rw-r-----   1 neeme neeme   346 2005-04-08 11:22 services.vsp", true,
     "services.vsp", false, "-rw-r-----", "2005/04/08 11:22", "346"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 2005-06-07 21:22 07-unix-date file", true,
     "07-unix-date file", false, "-rw-r--r--", "2005/06/07 21:22", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 1999/10/12 17:12 slashes", true,
     "slashes", false, "-rw-r--r--", "1999/10/12 17:12", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 24-04-2003 17:12 day first", true,
     "day first", false, "-rw-r--r--", "2003/04/24 17:12", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 04-05-2003 17:12 dm", true,
     "dm", false, "-rw-r--r--", "2003/05/04 17:12", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 10/21/1997 08:00 us order", true,
     "us order", false, "-rw-r--r--", "1997/10/21 08:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 15.07.2004 dotted", true,
     "dotted", false, "-rw-r--r--", "2004/07/15 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 09-26 13:45 recent iso", true,
     "recent iso", false, "-rw-r--r--", "2026/09/26 13:45", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 12-20 13:45 last year", true,
     "last year", false, "-rw-r--r--", "2025/12/20 13:45", "531"},
    {ftpstUNIX, "drwxr-xr-x   2 root     other        512 2004.07.15 no time", true,
     "no time", true, "drwxr-xr-x", "2004/07/15 12:00", "512"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 2004-07-15 long iso old", true,
     "long iso old", false, "-rw-r--r--", "2004/07/15 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 2005-04-08 11:22:33.123456789 +0200 full", true,
     "full", false, "-rw-r--r--", "2005/04/08 11:22", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 Tue Apr  8 11:22:33 2003 weekday", true,
     "weekday", false, "-rw-r--r--", "2003/04/08 11:22", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 Apr  8 11:22:33 2003 seconds", true,
     "seconds", false, "-rw-r--r--", "2003/04/08 11:22", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 Oct 08, 2002 09:47 comma", true,
     "comma", false, "-rw-r--r--", "2002/10/08 09:47", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 Oct 08, 2002 comma no time", true,
     "comma no time", false, "-rw-r--r--", "2002/10/08 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 01 oct 2004 day month", true,
     "day month", false, "-rw-r--r--", "2004/10/01 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 8. Okt 12:34 deutsch", true,
     "deutsch", false, "-rw-r--r--", "2026/10/08 12:34", "531"},
    // Month names of other languages, month first as ls prints them.
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 Mär  3  2004 de.txt", true,
     "de.txt", false, "-rw-r--r--", "2004/03/03 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 Dez 24  2004 de2.txt", true,
     "de2.txt", false, "-rw-r--r--", "2004/12/24 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 févr.  3  2004 fr.txt", true,
     "fr.txt", false, "-rw-r--r--", "2004/02/03 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 juil. 14 10:00 fr2.txt", true,
     "fr2.txt", false, "-rw-r--r--", "2026/07/14 10:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 juin  1  2010 fr3.txt", true,
     "fr3.txt", false, "-rw-r--r--", "2010/06/01 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 ene 15  2009 es.txt", true,
     "es.txt", false, "-rw-r--r--", "2009/01/15 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 dic 31  2009 es2.txt", true,
     "es2.txt", false, "-rw-r--r--", "2009/12/31 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 giu  5  2011 it.txt", true,
     "it.txt", false, "-rw-r--r--", "2011/06/05 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 ott  5  2011 it2.txt", true,
     "it2.txt", false, "-rw-r--r--", "2011/10/05 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 mrt  5  2012 nl.txt", true,
     "nl.txt", false, "-rw-r--r--", "2012/03/05 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 mei  5  2012 nl2.txt", true,
     "nl2.txt", false, "-rw-r--r--", "2012/05/05 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 maj  5  2013 sv.txt", true,
     "sv.txt", false, "-rw-r--r--", "2013/05/05 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 des.  5  2013 no.txt", true,
     "no.txt", false, "-rw-r--r--", "2013/12/05 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 paź  5  2014 pl.txt", true,
     "pl.txt", false, "-rw-r--r--", "2014/10/05 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 wrz  5 08:15 pl2.txt", true,
     "pl2.txt", false, "-rw-r--r--", "2026/09/05 08:15", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 окт  5  2015 ru.txt", true,
     "ru.txt", false, "-rw-r--r--", "2015/10/05 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 февр.  5  2015 ru2.txt", true,
     "ru2.txt", false, "-rw-r--r--", "2015/02/05 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 out  5  2016 pt.txt", true,
     "pt.txt", false, "-rw-r--r--", "2016/10/05 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 10月  5 09:30 zh.txt", true,
     "zh.txt", false, "-rw-r--r--", "2026/10/05 09:30", "531"},
    // Long owner and a missing group, with a date of another shape.
    {ftpstUNIX, "-rw-r--r--    1 verylongowner  staff   2048 2001-02-28 10:00 long.pdf", true,
     "long.pdf", false, "-rw-r--r--", "2001/02/28 10:00", "2048"},
    {ftpstUNIX, "-rw-r--r--   1 owner       7 2020-04-10 08:00 nogroup.txt", true,
     "nogroup.txt", false, "-rw-r--r--", "2020/04/10 08:00", "7"},
    // A date of no known shape: unknown, and the name after three words.
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 Xyz 1 2000 odd", true,
     "odd", false, "-rw-r--r--", "1/1/80 12:00", "531"},
    {ftpstUNIX, "-rw-r--r--   1 root     other        531 Feb 30 2000 impossible", true,
     "impossible", false, "-rw-r--r--", "1/1/80 12:00", "531"},
    // No number where the size should be and no date: nothing to read.
    {ftpstUNIX, "-rw-r--r--   1 root     other        abc def ghi jkl name", false},
    {ftpstUNIX, "drwxr-xr-x   2 root     other        512 2004.07.15", false},
};

// For NetWare, attributes keep only the leading "d" or "-", and the same NetWare line is also
// accepted under ftpstUNIX. In the NetPresenz file line, "1392298", the last number before the
// date, is the size. NetTerm lines have no group column.
const std::vector<ListingCase> NetFamilyCases = {
    {ftpstNetware, "d [R----F--] supervisor            512       Jan 16 18:53    login", true,
     "login", true, "d", "2026/01/16 18:53", "512"},
    {ftpstNetware, "- [R----F--] rhesus             214059       Oct 20 15:27    cx.exe", true,
     "cx.exe", false, "-", "2026/10/20 15:27", "214059"},
    {ftpstUNIX, "d [R----F--] supervisor            512       Jan 16 18:53    login", true,
     "login", true, "d", "2026/01/16 18:53", "512"},
    {ftpstNetPresenz, "drwxrwxr-x               folder        2 May 10  1996 network", true,
     "network", true, "drwxrwxr-x", "1996/05/10 12:00", "2"},
    {ftpstNetPresenz, "-------r--         326  1391972  1392298 Nov 22  1995 MegaPhone.sit", true,
     "MegaPhone.sit", false, "-------r--", "1995/11/22 12:00", "1392298"},
    {ftpstNetTerm, "-rw-rw-rw-   1 5120 Jan 05 1998 index.htm", true,
     "index.htm", false, "-rw-rw-rw-", "1998/01/05 12:00", "5120"},
};

// DOS entries have empty attributes, and directories get size "0". Dashes or dots in the date
// become slashes, and "9:09 PM" becomes "09:09 PM". The thousands separators in "9,730" and
// "1.234.567" are dropped, and a 27-digit size stays text. A line must have a valid time, a size
// or <DIR>, and a name; "big" in the size place or "later" in the time place is refused.
const std::vector<ListingCase> DosCases = {
    {ftpstMSFTP, "01-16-02  11:14AM       <DIR>          epsgroup", true,
     "epsgroup", true, "", "01/16/02 11:14 AM", "0"},
    {ftpstMSFTP, "06-29-95  03:05PM                 2828 readme.txt", true,
     "readme.txt", false, "", "06/29/95 03:05 PM", "2828"},
    {ftpstMSFTP, "10-19-98  09:34PM                 1024 name with  spaces.doc", true,
     "name with  spaces.doc", false, "", "10/19/98 09:34 PM", "1024"},
    {ftpstMSFTP, "01-16-2002  11:14AM       <DIR>          epsgroup", true,
     "epsgroup", true, "", "01/16/2002 11:14 AM", "0"},
    {ftpstMSFTP, "04-27-00  09:09PM 123456789012345678901234567 huge.iso", true,
     "huge.iso", false, "", "04/27/00 09:09 PM", "123456789012345678901234567"},
    {ftpstUNIX, "06-29-95  03:05PM                 2828 readme.txt", true,
     "readme.txt", false, "", "06/29/95 03:05 PM", "2828"},
    {ftpstMSFTP, "12", false},
    {ftpstMSFTP, "01-16-02  11:14AM       <DIR>", false},
    // Columns aligned otherwise: the name is the text after the size.
    {ftpstMSFTP, "01-01-98  05:00       <DIR>          Network", true,
     "Network", true, "", "01/01/98 05:00", "0"},
    {ftpstMSFTP, "03-10-21 11:12       <DIR> System Volume Information", true,
     "System Volume Information", true, "", "03/10/21 11:12", "0"},
    {ftpstMSFTP, "04-27-00  09:09PM 12 short", true,
     "short", false, "", "04/27/00 09:09 PM", "12"},
    {ftpstMSFTP, "04-27-00  9:09 PM          512 split mark", true,
     "split mark", false, "", "04/27/00 09:09 PM", "512"},
    {ftpstMSFTP, "11-24-2005  01:29PM                9,730 separated.txt", true,
     "separated.txt", false, "", "11/24/2005 01:29 PM", "9730"},
    {ftpstMSFTP, "24.11.2005  13:29            1.234.567 punkte.txt", true,
     "punkte.txt", false, "", "24/11/2005 13:29", "1234567"},
    // A digit first, but no DOS line: no entry.
    {ftpstMSFTP, "01-16-02  11:14AM  big  name", false},
    {ftpstMSFTP, "01-16-02  later       <DIR>          name", false},
    {ftpstUNIX, "1 2 3 4 5", false},
    {ftpstUNIX, "2005-04-08 11:22 346 name", true,
     "name", false, "", "2005/04/08 11:22", "346"},
    {ftpstUNIX, "123456 some text here", false},
};

// EPLF lines start with "+" and carry comma-separated facts, then a tab, then the name. "/" marks
// a directory, s gives the size (or "0" when absent), and i goes to Link. The m fact counts
// seconds: 824255902 is 9539 days plus 86302 seconds, which is 1996/02/13 23:58 in UTC. A line
// missing m or with an unreadable m gets "1/1/80 12:00". A comma inside the name is kept, and a
// line with no tab and name is refused.
const std::vector<ListingCase> EplfCases = {
    {ftpstUNIX, "+i8388621.29609,m824255902,/,\tdev", true,
     "dev", true, "", "1996/02/13 23:58", "0", "8388621.29609"},
    {ftpstUNIX, "+i8388621.48594,m825718503,r,s280,\tdjb.html", true,
     "djb.html", false, "", "1996/03/01 22:15", "280", "8388621.48594"},
    {ftpstVmsUcx, "+r,s10376,\tRFCEPLF", true,
     "RFCEPLF", false, "", "1/1/80 12:00", "10376"},
    {ftpstUNIX, "+mnever,r,\tbad date", true,
     "bad date", false, "", "1/1/80 12:00", "0"},
    {ftpstUNIX, "+i8388621.48594,m825718503,r,s280\tno comma", true,
     "no comma", false, "", "1996/03/01 22:15", "280", "8388621.48594"},
    {ftpstUNIX, "+r,s5,\ta,b.txt", true, "a,b.txt", false, "", "1/1/80 12:00", "5"},
    {ftpstUNIX, "+r,s5,", false},
    {ftpstUNIX, "+r", false},
};

// The ";version" suffix is dropped from the name, and a ".DIR" suffix is dropped too and marks a
// directory. The size keeps its used/allocated form such as "213/216", and seconds are cut from
// the time. A name alone, header and total lines, and lines with an error message where the size
// should be give no entry. An unreadable date such as "yesterday" is still accepted with "1/1/80
// 12:00".
const std::vector<ListingCase> VmsCases = {
    {ftpstVmsMultinet,
     "CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS]   (RWED,RWED,,)", true,
     "CII-MANUAL.TEX", false, "", "1996/01/29 03:33", "213/216"},
    {ftpstVmsMultinet, "SUBDIR.DIR;1      1/3      12-JAN-1998 10:00:00  [SYSTEM]  (RWE,RWE,RE,RE)", true,
     "SUBDIR", true, "", "1998/01/12 10:00", "1/3"},
    {ftpstVmsUcx, "README.TXT;2      4        5-MAR-2001 17:45  [USER]  (RWED,RWED,R,R)", true,
     "README.TXT", false, "", "2001/03/05 17:45", "4"},
    {ftpstVmsMultinet, "LONGNAME_OF_A_FILE.TXT;1", false},
    {ftpstVmsMultinet, "Directory DISK$USER:[ANONYMOUS]", false},
    {ftpstVmsMultinet, "Total of 2 files, 214/219 blocks.", false},
    {ftpstVmsMultinet, "EA95_0PS.GZ;1      No privilege for attempted operation", false},
    {ftpstVmsUcx, "BAD.TXT;1  %RMS-E-PRV, insufficient privilege", false},
    // A wrapped entry as the session joins it.
    {ftpstVmsMultinet, "FILE123.DAT;1 64   4-MAR-2019 00:04 [USR,USRGROUP] (RWED,RWED,RWED,R)", true,
     "FILE123.DAT", false, "", "2019/03/04 00:04", "64"},
    {ftpstVmsMultinet, "ODD.TXT;1  12  yesterday [USR]  (RWED,RWED,RWED,R)", true,
     "ODD.TXT", false, "", "1/1/80 12:00", "12"},
};

// Name and type are joined with a dot. The size is "1422" in the first ftpstVM line and "2048",
// the third column, in the ftpstVMVPS line. A two-digit year "97" becomes 1997, and "01/05/98"
// reads month first. A lone word, a totals line and a separator line give no entry.
const std::vector<ListingCase> VmCases = {
    {ftpstVM, "PROFILE  EXEC     A1  1422  V  80  1998-01-12 10:00:00  TCP291", true,
     "PROFILE.EXEC", false, "", "1998/01/12 10:00", "1422"},
    {ftpstVM, "README   FTPINFO  A1  88    F  80  10/21/97 13:15:22  -", true,
     "README.FTPINFO", false, "", "1997/10/21 13:15", "88"},
    {ftpstVM, "LONELY", false},
    {ftpstVMVPS, "ABC      DATA     2048  F  80  25  01/05/98 12:30 VOL1", true,
     "ABC.DATA", false, "", "1998/01/05 12:30", "2048"},
    {ftpstVMVPS, "Totals: 12 files 4410 tracks", false},
    {ftpstVMVPS, "======== ====", false},
};

// Names a server must never be able to plant in the tree.
const std::vector<ListingCase> HostileCases = {
    {ftpstUNIX, "drwxr-xr-x   2 ftp      ftp           512 Jan  5  1998 .", false},
    {ftpstUNIX, "drwxr-xr-x   2 ftp      ftp           512 Jan  5  1998 ..", false},
    {ftpstUNIX, "drwxr-xr-x   2 ftp      ftp           512 Jan  5  1998   ", false},
    {ftpstUNIX, "-rw-r--r--   1 ftp      ftp           512 Jan  5  1998 ../../etc/passwd", false},
    {ftpstUNIX, "-rw-r--r--   1 ftp      ftp           512 Jan  5  1998 a/b", false},
    {ftpstUNIX, "-rw-r--r--   1 ftp      ftp           512 Jan  5  1998 bell\x07name", false},
    {ftpstUNIX, "-rw-r--r--   1 ftp      ftp           512 Jan  5  1998 tab\tname", false},
    {ftpstUNIX, "-rw-r--r--   1 ftp      ftp           512 Jan  5  1998 esc\x1b[2Jname", false},
    {ftpstUNIX, "-rw-r--r--   1 ftp      ftp           512 Jan  5  1998 del\x7fname", false},
    {ftpstUNIX, "-rw-r--r--   1 ftp      ftp           512 Jan  5  1998 c1\xc2\x85name", false},
    {ftpstUNIX, "lrwxrwxrwx   1 ftp      ftp           512 Jan  5  1998 -> /etc", false},
    {ftpstMSFTP, "01-16-02  11:14AM       <DIR>          ..", false},
    {ftpstMSFTP, "01-16-02  11:14AM       <DIR>          .", false},
    {ftpstMSFTP, "01-16-02  11:14AM                   12 dir\\..\\/x", false},
    {ftpstUNIX, "+/,\t..", false},
    {ftpstUNIX, "+r,\tsub/file", false},
    {ftpstVmsMultinet, "../X.TXT;1  1/1  1-JAN-2000 00:00", false},
    {ftpstVM, "A/B  EXEC  A1  1  V  80  1998-01-12 10:00:00  X", false},
};

// The no-crash tests only use the line text, so all tables are merged, including the refused and
// hostile lines.
std::vector<ListingCase> AllCases()
{
    std::vector<ListingCase> all;
    for (const auto *table : {&UnixCases, &ServerCases, &DateShapeCases, &NetFamilyCases, &DosCases, &EplfCases,
                              &VmsCases, &VmCases, &HostileCases})
        all.insert(all.end(), table->begin(), table->end());
    return all;
}

// Decoding the UTF-8 expectations lets names such as "首页.html" match exactly.
void ExpectEntry(const ListingCase &c, const TMFtpListEntry &e)
{
    EXPECT_EQ(e.Name, QString::fromUtf8(c.name));
    EXPECT_EQ(e.IsDirectory, c.isDirectory);
    EXPECT_EQ(e.Attributes, QString::fromUtf8(c.attributes));
    EXPECT_EQ(e.Date, QString::fromUtf8(c.date));
    EXPECT_EQ(e.Size, QString::fromUtf8(c.size));
    EXPECT_EQ(e.Link, QString::fromUtf8(c.link));
}

// Each test instance receives one ListingCase as its parameter.
class ListingLine : public ::testing::TestWithParam<ListingCase>
{
};

TEST_P(ListingLine, ParsesAlone)
{
    const ListingCase &c = GetParam();
    SCOPED_TRACE(c.line);
    TMFtpListEntry entry;
    // The entry is fresh for every case, so fields cannot carry over from an earlier line.
    const bool ok = ParseListingLine(c.type, QString::fromUtf8(c.line), Today, entry);
    ASSERT_EQ(ok, c.ok);
    // A refused line must also leave the name empty, so a half-parsed name never reaches the
    // caller.
    if (ok)
        ExpectEntry(c, entry);
    else
        EXPECT_TRUE(entry.Name.isEmpty());
}

// One suite per table puts the family into each failing test's name, and SCOPED_TRACE adds the
// line itself.
INSTANTIATE_TEST_SUITE_P(ListingUnix, ListingLine, ::testing::ValuesIn(UnixCases));
INSTANTIATE_TEST_SUITE_P(ListingServers, ListingLine, ::testing::ValuesIn(ServerCases));
INSTANTIATE_TEST_SUITE_P(ListingDateShapes, ListingLine, ::testing::ValuesIn(DateShapeCases));
INSTANTIATE_TEST_SUITE_P(ListingNetFamilies, ListingLine, ::testing::ValuesIn(NetFamilyCases));
INSTANTIATE_TEST_SUITE_P(ListingDos, ListingLine, ::testing::ValuesIn(DosCases));
INSTANTIATE_TEST_SUITE_P(ListingEplf, ListingLine, ::testing::ValuesIn(EplfCases));
INSTANTIATE_TEST_SUITE_P(ListingVms, ListingLine, ::testing::ValuesIn(VmsCases));
INSTANTIATE_TEST_SUITE_P(ListingVm, ListingLine, ::testing::ValuesIn(VmCases));
INSTANTIATE_TEST_SUITE_P(ListingHostile, ListingLine, ::testing::ValuesIn(HostileCases));

// A whole listing collected the way the session does: CR LF separated lines,
// each parsed and appended to the directory or the file lists.
TEST(ListingStream, EveryFamilyAsOneListing)
{
    // HostileCases is included. None of its lines is ok, so its directory and file lists must stay
    // empty, which the size checks below enforce.
    for (const auto *table : {&UnixCases, &ServerCases, &DateShapeCases, &NetFamilyCases, &DosCases, &EplfCases,
                              &VmsCases, &VmCases, &HostileCases}) {
        QString text;
        for (const ListingCase &c : *table)
            text += QString::fromUtf8(c.line) + QStringLiteral("\r\n");

        QStringList directories, files;
        TMFtpFileInfoList directoryInfos, fileInfos;
        // Because each line ends with CR LF, splitting leaves one empty piece after the last
        // separator. For 6 lines this gives 7 pieces.
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), qsizetype(table->size()) + 1);
        // The loop stops before that trailing piece, and each line is parsed with its own row's
        // type, because some tables mix types.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            TMFtpListEntry entry;
            // Refused lines are skipped here, so the lists receive only accepted entries, in
            // listing order.
            if (ParseListingLine(table->at(i).type, lines.at(i), Today, entry))
                AddListingEntry(entry, directories, directoryInfos, files, fileInfos);
        }

        // Directories and files are numbered separately, so the n-th accepted directory in the
        // table must sit at row n of the directory list and of its info table.
        int dirRow = 0;
        int fileRow = 0;
        for (const ListingCase &c : *table) {
            if (!c.ok)
                continue;
            SCOPED_TRACE(c.line);
            const QStringList &names = c.isDirectory ? directories : files;
            const TMFtpFileInfoList &infos = c.isDirectory ? directoryInfos : fileInfos;
            const int row = c.isDirectory ? dirRow++ : fileRow++;
            ASSERT_LT(row, names.size());
            EXPECT_EQ(names.at(row), QString::fromUtf8(c.name));
            EXPECT_EQ(infos.Cell(row, ficAttributes), QString::fromUtf8(c.attributes));
            EXPECT_EQ(infos.Cell(row, ficDate), QString::fromUtf8(c.date));
            EXPECT_EQ(infos.Cell(row, ficSize), QString::fromUtf8(c.size));
            EXPECT_EQ(infos.Cell(row, ficLink), QString::fromUtf8(c.link));
            // AddListingEntry fills only the attributes, date, size and link columns from the
            // entry.
            EXPECT_TRUE(infos.Cell(row, ficDescription).isEmpty());
            EXPECT_TRUE(infos.Cell(row, ficSpare).isEmpty());
        }
        // Exact counts catch an extra row, such as a refused line that slipped in or an entry
        // added twice, which the per-row checks alone would miss.
        EXPECT_EQ(directories.size(), dirRow);
        EXPECT_EQ(files.size(), fileRow);
        EXPECT_EQ(directoryInfos.Count(), dirRow);
        EXPECT_EQ(fileInfos.Count(), fileRow);
    }
}

// VMS servers put the details of a long name on the next line; each line is
// joined with the one received before it, as the session does.
TEST(ListingStream, VmsDetailsOnTheNextLineBelongToTheNameAbove)
{
    // The expected results are as follows. FILE123.DAT is complete only when joined with its
    // detail line. SHORT.TXT is whole on one line. The long directory name takes size "1/3" from
    // the line after it. LONELY.TXT gives nothing, since it is followed by a full entry. The
    // header, blank and total lines give nothing.
    const char *const lines[] = {
        "Directory DISK$USER:[ANONYMOUS]",
        "",
        "FILE123.DAT;1",
        "                    64   4-MAR-2019 00:04 [USR,USRGROUP] (RWED,RWED,RWED,R)",
        "SHORT.TXT;2         2   5-MAR-2019 10:00 [USR,USRGROUP] (RWED,RWED,RWED,R)",
        "A_VERY_LONG_DIRECTORY_NAME.DIR;1",
        "  1/3  12-JAN-1998 10:00:00  [SYSTEM]  (RWE,RWE,RE,RE)",
        "LONELY.TXT;1",
        "NEXT.TXT;1          7   6-MAR-2019 11:00 [USR,USRGROUP] (RWED,RWED,RWED,R)",
        "",
        "Total of 4 files, 74/80 blocks.",
    };
    // Both VMS types must handle the same wrapped listing identically.
    for (TMFtpServerType type : {ftpstVmsMultinet, ftpstVmsUcx}) {
        QStringList directories, files, sizes;
        // Holds the raw previous line rather than the joined one, so each line is joined only with
        // the line received just before it.
        QString previous;
        for (const char *raw : lines) {
            const QString line = QString::fromLatin1(raw);
            TMFtpListEntry entry;
            // A name-only line is refused on its own, so it adds nothing. Its entry appears when
            // the detail line that follows is joined with it.
            if (ParseListingLine(type, JoinedListingLine(type, previous, line), Today, entry)) {
                (entry.IsDirectory ? directories : files) << entry.Name;
                sizes << entry.Size;
            }
            // This is updated after parsing, even for refused lines, because the next line may be
            // the details of this name.
            previous = line;
        }
        EXPECT_EQ(directories, QStringList{QStringLiteral("A_VERY_LONG_DIRECTORY_NAME")});
        EXPECT_EQ(files.join(u'|'), QStringLiteral("FILE123.DAT|SHORT.TXT|NEXT.TXT"));
        // Sizes are collected in acceptance order across both lists, so "1/3" lands third, between
        // SHORT.TXT and NEXT.TXT.
        EXPECT_EQ(sizes.join(u'|'), QStringLiteral("64|2|1/3|7"));
    }
    // Other families never join lines.
    EXPECT_EQ(JoinedListingLine(ftpstUNIX, u"FILE123.DAT;1", u"  64  4-MAR-2019 00:04"),
              QStringLiteral("  64  4-MAR-2019 00:04"));
}

// Parses the line under every server type, from 0 up to TMFtpServerTypeCount minus 1. Acceptance
// does not matter here; any accepted name must pass IsAcceptableListingName.
void ExpectSafeUnderEveryType(const QString &line)
{
    for (int type = 0; type < TMFtpServerTypeCount; ++type) {
        TMFtpListEntry entry;
        if (ParseListingLine(TMFtpServerType(type), line, Today, entry)) {
            ASSERT_TRUE(IsAcceptableListingName(entry.Name))
                << "type " << type << " line " << qPrintable(line);
        }
    }
}

TEST(ListingNoCrash, ControlCharactersAtEveryPosition)
{
    // Positions run up to line.size() inclusive, so each character is also appended at the end. A
    // line of n characters gives 4 times (n + 1) variants, each parsed under every type.
    const QChar inserts[] = {QChar(u'\r'), QChar(u'\n'), QChar(u'\t'), QChar(u'\0')};
    for (const ListingCase &c : AllCases()) {
        const QString line = QString::fromUtf8(c.line);
        for (qsizetype pos = 0; pos <= line.size(); ++pos) {
            for (QChar ch : inserts) {
                QString changed = line;
                changed.insert(pos, ch);
                ExpectSafeUnderEveryType(changed);
            }
        }
    }
}

// The left and mid parts cover every prefix and suffix, including the empty string and the whole
// line.
TEST(ListingNoCrash, EveryTruncation)
{
    for (const ListingCase &c : AllCases()) {
        const QString line = QString::fromUtf8(c.line);
        for (qsizetype length = 0; length <= line.size(); ++length) {
            ExpectSafeUnderEveryType(line.left(length));
            ExpectSafeUnderEveryType(line.mid(length));
        }
    }
}

// A 1000-character name is accepted in full. Lines of 1 << 20, that is 1048576, extra characters
// must be refused under every type.
TEST(ListingNoCrash, OverlongLinesAreRefused)
{
    const QString name(1000, u'n');
    TMFtpListEntry entry;
    const QString line = QStringLiteral("-rw-r--r-- 1 a b 5 Jan 5 1998 ") + name;
    ASSERT_TRUE(ParseListingLine(ftpstUNIX, line, Today, entry));
    EXPECT_EQ(entry.Name, name);

    const QString huge = QStringLiteral("-rw-r--r-- 1 a b 5 Jan 5 1998 ") + QString(1 << 20, u'x');
    // This line is one "d" and one "x" separated by 1048576 blanks, so it is oversized through
    // separators alone.
    const QString blanks = QStringLiteral("d") + QString(1 << 20, u' ') + QStringLiteral("x");
    for (int type = 0; type < TMFtpServerTypeCount; ++type) {
        EXPECT_FALSE(ParseListingLine(TMFtpServerType(type), huge, Today, entry));
        EXPECT_FALSE(ParseListingLine(TMFtpServerType(type), blanks, Today, entry));
    }
}

TEST(ListingNoCrash, ManyBlanksAndArrows)
{
    // Lines made mostly of separators and arrows, just under the length limit.
    const QString fields = QStringLiteral("l ") + QStringLiteral("1 ").repeated(8000);
    // The field line is 2 + 16000 = 16002 characters, and the arrow line is 23 + 16000 = 16023.
    // Either may be accepted or refused, as long as it doesn't crash and yields no unsafe name.
    const QString arrows = QStringLiteral("-rw 1 a b 5 Jan 5 1998 ") + QStringLiteral("->").repeated(8000);
    ExpectSafeUnderEveryType(fields);
    ExpectSafeUnderEveryType(arrows);
}

TEST(ListingNames, AcceptableNames)
{
    EXPECT_TRUE(IsAcceptableListingName(u"index.html"));
    // A name made only of dots is refused only as "." or "..", the two that step within a path.
    EXPECT_TRUE(IsAcceptableListingName(u"...")); // an odd name, but no path step
    EXPECT_TRUE(IsAcceptableListingName(u"with space"));
    EXPECT_TRUE(IsAcceptableListingName(QString::fromUtf8("首页.html")));
    // The rejected set covers empty names, "." and "..", slashes, CR, LF, the C0 control U+0001,
    // DEL and the C1 control U+009B.
    for (const char16_t *bad : {u"", u".", u"..", u"a/b", u"/", u"a\nb", u"a\rb", u"a\u0001b",
                                u"a\u007fb", u"a\u009bb"})
        EXPECT_FALSE(IsAcceptableListingName(QStringView(bad))) << QString::fromUtf16(bad).toStdString();
    // NUL is tested separately because QStringView built from a char16_t pointer ends at the first
    // NUL, so u"\0" would be read as the empty name.
    EXPECT_FALSE(IsAcceptableListingName(QString(QChar(u'\0'))));
}

} // namespace
