// The pure pieces of the FTP dialogue and the published codes and defaults.

#include "ftp/ftp_protocol.h"
#include "ftp/tm_ftp.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

TEST(FtpProtocol, PassiveRepliesAreValidated)
{
    struct Case { const char *reply; bool valid; const char *address; int port; };
    // The last two numbers give the port as high*256+low: (4,1) is 4*256+1=1025, (1,0) is 256,
    // (0,255) is 255 and (255,255) is 65535. The cases require exactly six fields of 0 to 255 in
    // ASCII digits, at most three digits each, with spaces around numbers but not inside them.
    // They also require a closing parenthesis, and when several groups appear, the first complete
    // one is used.
    const Case cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,4,1).", true, "127.0.0.1", 1025},
        {"227 Entering Passive Mode ( 10, 0, 0, 9, 255, 255 )", true, "10.0.0.9", 65535},
        {"227 =127,0,0,1,4,1", false, "", 0},
        {"227 (127,0,0,1,4)", false, "", 0},
        {"227 (127,0,0,1,4,1,7)", false, "", 0},
        {"227 (127,0,0,256,4,1)", false, "", 0},
        {"227 (127,0,0,1,4,-1)", false, "", 0},
        {"227 (127,0,0,1,x,1)", false, "", 0},
        {"227 (127,0,0,1,4,1", false, "", 0},
        {"227 (1277,0,0,1,4,1)", false, "", 0},
        {"227 (127,0,0,1,,1)", false, "", 0},
        {"227 (127,0,0,1,4,1 2)", false, "", 0},
        {"227 (127,0,0,1,4,1,)", false, "", 0},
        {"227 ()", false, "", 0},
        {"227 (127,000,0,01,004,001)", true, "127.0.0.1", 1025},
        {"227 (0,0,0,0,0,0)", true, "0.0.0.0", 0},
        {"227 (255,255,255,255,0,255)", true, "255.255.255.255", 255},
        {"227 (192,168,10,100,1,0)", true, "192.168.10.100", 256},
        {"227 \t(\t127 ,0 ,0 ,1 ,4 ,1\t) x", true, "127.0.0.1", 1025},
        {"227 (\u3000127,0,0,1,4,1\u00a0)", true, "127.0.0.1", 1025},
        {"227 ) (127,0,0,1,4,1)", true, "127.0.0.1", 1025},
        {"227 (127,0,0,1,4,1) (10,0,0,1,4,1)", true, "127.0.0.1", 1025},
        {"227 (10,0,0,1,4,1)(", true, "10.0.0.1", 1025},
        {"227 ((127,0,0,1,4,1)", false, "", 0},
        {"227 (,127,0,0,1,4)", false, "", 0},
        {"227 (127,0,0,1,4,1,999)", false, "", 0},
        {"227 (127,0,0,1,4,0001)", false, "", 0},
        {"227 (127,0,0,1,4,\u0661)", false, "", 0},
        {"227 (127,0,0,1,4,1 ", false, "", 0},
        {"227 (", false, "", 0},
        {"", false, "", 0},
    };
    // Address and port are compared only for valid cases; the values for invalid ones are not
    // checked.
    for (const Case &c : cases) {
        const TMFtpPassiveTarget target = ParsePassiveReply(s(c.reply));
        EXPECT_EQ(target.Valid, c.valid) << c.reply;
        if (c.valid) {
            EXPECT_EQ(target.Address, s(c.address)) << c.reply;
            EXPECT_EQ(target.Port, c.port) << c.reply;
        }
    }
}

TEST(FtpProtocol, LineBreakCharactersAnywhereAreFound)
{
    struct Case { QString text; bool breaks; };
    // Only CR, LF and NUL count as breaks. Other control characters do not, nor do characters such
    // as U+0D0A, U+0A0D and U+010D whose UTF-16 values contain 0x0D or 0x0A as a byte.
    const Case cases[] = {
        {s(""), false},
        {s("STOR index.html"), false},
        {s("STOR a\tb\x0b\x0c\x0e\x1f \u0d0a\u0a0d\u010d"), false},
        {s("\rSTOR"), true},
        {s("STOR a\nDELE b"), true},
        {s("STOR a\r"), true},
        {QStringView(u"STOR a\0b", 8).toString(), true},
        {QString(1, QChar(0)), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HasLineBreakCharacters(c.text), c.breaks) << c.text.toStdString();
    // Each break at each place of lines of several lengths.
    for (const QChar breakChar : {QChar(u'\r'), QChar(u'\n'), QChar(0)}) {
        for (qsizetype size = 1; size <= 11; ++size) {
            for (qsizetype at = 0; at < size; ++at) {
                QString text(size, u'\x0e');
                text[at] = breakChar;
                EXPECT_TRUE(HasLineBreakCharacters(text)) << size << " " << at;
            }
        }
    }
}

TEST(FtpProtocol, ServerTypeFromSyst)
{
    struct Case { const char *reply; TMFtpServerType current; TMFtpServerType expected; };
    // The cases fix the order of matching: "VMS MULTINET" before "VMS", and "VM/VPS" before "VM".
    // A non-215 reply resets a UNIX setting to ftpstDefault, while a current ftpstMSFTP is kept
    // even for a UNIX reply.
    const Case cases[] = {
        {"215 UNIX Type: L8", ftpstAutoDetect, ftpstUNIX},
        {"215 NetBSD", ftpstAutoDetect, ftpstBSD},
        {"215 VMS MULTINET", ftpstAutoDetect, ftpstVmsMultinet},
        {"215 VMS", ftpstAutoDetect, ftpstVmsUcx},
        {"215 VM/VPS", ftpstAutoDetect, ftpstVMVPS},
        {"215 VM", ftpstAutoDetect, ftpstVM},
        {"215 Windows_NT", ftpstAutoDetect, ftpstDefault},
        {"215 WINDWOS_NT", ftpstAutoDetect, ftpstMSFTP},
        {"215 MVS is the operating system", ftpstAutoDetect, ftpstMVS},
        {"500 no", ftpstUNIX, ftpstDefault},
        {"215 UNIX", ftpstMSFTP, ftpstMSFTP},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DetectServerType(s(c.reply), c.current), c.expected) << c.reply;
}

TEST(FtpProtocol, PasswordIsMaskedInTheTrace)
{
    // The password is replaced and the CR LF dropped as well; other commands come back unchanged,
    // line ending included.
    EXPECT_EQ(MaskedCommandTrace(s("PASS secret\r\n")), s("PASS ********"));
    EXPECT_EQ(MaskedCommandTrace(s("USER bob\r\n")), s("USER bob\r\n"));
}

TEST(FtpProtocol, DosDirectoryForms)
{
    // The drive letter is removed and backslashes become slashes, with or without a leading slash.
    EXPECT_EQ(ConvertDosDirectory(s("/C:/web")), s("/web"));
    EXPECT_EQ(ConvertDosDirectory(s("C:\\web\\a")), s("/web/a"));
}

TEST(FtpTypes, OrdinalsAndDefaultTexts)
{
    // The ordinal values are pinned because they appear as numbers, e.g. in event-log lines built
    // from int(info).
    EXPECT_EQ(int(ftpiResolved), 19);
    EXPECT_EQ(int(ftpiNothingToDo), 21);
    EXPECT_EQ(int(ftpeDataConnection), 27);
    EXPECT_EQ(int(ftpeNoServer), 18);
    EXPECT_EQ(int(niUsername), 6);
    EXPECT_EQ(int(proxyUserSite), 5);
    EXPECT_EQ(defaultFtpInfoText(ftpiInvalidSyntax), s("Invalid sytax"));
    EXPECT_EQ(defaultFtpInfoText(ftpiListSizeMismatch), s("The size of Source/Destination lists don't equal"));
    EXPECT_TRUE(defaultFtpInfoText(ftpiReply).isEmpty());
    // Each mapping gives a text, an FTP error code and whether the code is an error at all. An
    // unknown code gets a generic text that includes the number.
    EXPECT_EQ(MapSocketError(10061).Text, s("Connection Refused"));
    EXPECT_EQ(MapSocketError(10061).Code, ftpeConnectionRefused);
    EXPECT_FALSE(MapSocketError(10038).IsError);
    EXPECT_EQ(MapSocketError(12345).Text, s("Unexpected internal error in component (WinSock Error Code: 12345)"));
}

TEST(FtpTypes, PublishedDefaults)
{
    // The values a newly built component reports before any setting is made.
    TMFtp ftp;
    EXPECT_EQ(ftp.Port(), 21);
    EXPECT_EQ(ftp.ProxyPort(), 21);
    EXPECT_EQ(ftp.ProxyType(), proxyNone);
    EXPECT_FALSE(ftp.Passive());
    EXPECT_EQ(ftp.TransferMode(), AsciiTransfer);
    EXPECT_EQ(ftp.ServerType(), ftpstAutoDetect);
    EXPECT_TRUE(ftp.Cache());
    EXPECT_EQ(ftp.CacheExpire(), 7);
    EXPECT_EQ(ftp.Retries(), 3);
    EXPECT_EQ(ftp.RetryInterval(), 15);
    EXPECT_EQ(ftp.NoopInterval(), 30);
    EXPECT_EQ(ftp.TimeOutConnect(), 30);
    EXPECT_EQ(ftp.TimeOutArp(), 15);
    EXPECT_EQ(ftp.Version(), s("Vozodaz IDI Revuvu 0.3.3"));
    EXPECT_FALSE(ftp.Busy());
    EXPECT_FALSE(ftp.LoggedIn());
    // SetServer trims surrounding spaces from the host name.
    ftp.SetServer(s("  10.1.2.3 "));
    EXPECT_EQ(ftp.Server(), s("10.1.2.3"));
}

} // namespace
