// Reply bytes as they arrive: the trace reports each chunk (or, with commands
// sent ahead, each reply of it) converted as it came, while a handler gets
// each line whole, converted once it is complete, however the bytes were
// cut. Odd bytes (broken UTF-8, a byte order mark, lone CR or LF) must come
// through both paths exactly as before.

#include "ftp/tm_ftp.h"

#include "ftp_scripted_fixture.h"
#include "support/qt_printers.h"
#include "support/scripted_ftp_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Logs in against a ScriptedFtpServer whose PWD or TYPE reply is written raw, sometimes split into
// chunks, and compares the reply texts the event log traced with what the component parsed.
// ReplyChunks checks that the trace keeps each chunk as it arrived, decoded on its own, while
// CurrentDirectory comes from the whole reassembled line. ReplyPieces writes the TYPE and PASV
// replies in one write and checks that the trace still gives one entry per reply. s and u build
// QStrings from UTF-8 and UTF-16 literals.
QString s(const char *text) { return QString::fromUtf8(text); }
QString u(const char16_t *text) { return QString::fromUtf16(text); }

struct ChunkCase
{
    const char *name;
    std::vector<QByteArray> chunks; // the PWD reply, written apart
    QStringList traced;             // the reply events for them
    QString directory;              // what the handler took from the line
};

// Lets GoogleTest print a failing case by its name instead of its bytes.
void PrintTo(const ChunkCase &c, std::ostream *os) { *os << c.name; }

// In SequenceCutInTwo each chunk holds half of a two-byte sequence, so the trace shows two U+FFFD
// while the handler, seeing the whole line, gets ø; in BytesAfterTheReply the trailing "2" stays
// in the trace without touching the directory.
std::vector<ChunkCase> chunkCases()
{
    return {
        {"OneLine", {"257 \"/home/bob\" is current\r\n"}, {s("257 \"/home/bob\" is current\r\n")}, s("/home/bob")},
        {"Utf8Name", {"257 \"/home/b\xc3\xb8" "b\"\r\n"}, {u(u"257 \"/home/b\u00f8b\"\r\n")}, u(u"/home/b\u00f8b")},
        {"BrokenSequenceInTheName", {"257 \"/b\xc3\" ok\r\n"}, {u(u"257 \"/b\ufffd\" ok\r\n")}, u(u"/b\ufffd")},
        {"UnfinishedSequenceBeforeTheLineEnd", {"257 \"/x\" \xe2\x82\r\n"}, {u(u"257 \"/x\" \ufffd\ufffd\r\n")},
         s("/x")},
        {"ByteOrderMarkOpensTheChunk", {"\xef\xbb\xbf" "257 \"/home/b\xc3\xb8" "b\"\r\n"},
         {u(u"257 \"/home/b\u00f8b\"\r\n")}, u(u"/home/b\u00f8b")},
        {"LineCutInTwo", {"257 \"/ho", "me/bob\"\r\n"}, {s("257 \"/ho"), s("me/bob\"\r\n")}, s("/home/bob")},
        {"SequenceCutInTwo", {"257 \"/home/b\xc3", "\xb8" "b\"\r\n"},
         {u(u"257 \"/home/b\ufffd"), u(u"\ufffdb\"\r\n")}, u(u"/home/b\u00f8b")},
        {"LineEndCutInTwo", {"257 \"/home/bob\"\r", "\n"}, {s("257 \"/home/bob\"\r"), s("\n")}, s("/home/bob")},
        {"MultiLineInOneChunk", {"257-first\r\n257 \"/home/bob\"\r\n"}, {s("257-first\r\n257 \"/home/bob\"\r\n")},
         s("/home/bob")},
        {"MultiLineCutInTwo", {"257-first\r\n257 \"/ho", "me/bob\"\r\n"},
         {s("257-first\r\n257 \"/ho"), s("me/bob\"\r\n")}, s("/home/bob")},
        {"EmptyLinesAndLoneBreaks", {"\r\n\r\n257 \"/a\rb\nc\"\r\n"}, {s("\r\n\r\n257 \"/a\rb\nc\"\r\n")},
         s("/a\rb\nc")},
        {"BytesAfterTheReply", {"257 \"/home/bob\"\r\n2"}, {s("257 \"/home/bob\"\r\n2")}, s("/home/bob")},
    };
}

class ReplyChunks : public testing::TestWithParam<ChunkCase>
{
};

TEST_P(ReplyChunks, AreTracedAsTheyCameAndHandledAsWholeLines)
{
    const ChunkCase &c = GetParam();
    ScriptedFtpServer server;
    server.expect(s("USER bob")).reply(s("331 Password required"));
    server.expect(s("PASS pw")).reply(s("230 Logged in"));
    server.expect(s("SYST")).reply(s("215 UNIX Type: L8"));
    server.expect(s("REST 100")).reply(s("350 Restarting at 100"));
    // The reply to REST 0 is checked below as the trace entry just before PWD's chunks.
    server.expect(s("REST 0")).reply(s("350 Restarting at 0"));
    ScriptedFtpServer::Row &pwd = server.expect(s("PWD"));
    // A delay before every chunk but the first keeps the chunks in separate writes.
    for (size_t i = 0; i < c.chunks.size(); ++i) {
        if (i > 0)
            pwd.delay(60);
        pwd.raw(c.chunks[i]);
    }
    ScriptedClient client(server);
    ASSERT_TRUE(client.login()) << client.log.transcript();

    EXPECT_EQ(client.ftp.CurrentDirectory(), c.directory);
    const QStringList &replies = client.log.replies;
    ASSERT_GE(replies.size(), c.traced.size());
    // The last traced entries must be exactly the chunk texts; everything before them belongs to
    // the login.
    EXPECT_EQ(replies.mid(replies.size() - c.traced.size()), c.traced);
    EXPECT_EQ(replies[replies.size() - c.traced.size() - 1], s("350 Restarting at 0\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Scripted, ReplyChunks, testing::ValuesIn(chunkCases()),
                         [](const testing::TestParamInfo<ChunkCase> &info) { return std::string(info.param.name); });

struct PieceCase
{
    const char *name;
    const char *typeReply; // lines of the TYPE reply, in one write with the PASV reply
    QString firstPiece;
};

void PrintTo(const PieceCase &c, std::ostream *os) { *os << c.name; }

class ReplyPieces : public testing::TestWithParam<PieceCase>
{
};

TEST_P(ReplyPieces, OneChunkOfTwoRepliesIsTracedOneReplyAtATime)
{
    const PieceCase &c = GetParam();
    ScriptedFtpServer server;
    scriptLogin(server);
    server.expect(s("TYPE A"));
    // TYPE has no reply row of its own; its lines travel in the PASV write, and the expected trace
    // shows {addr} replaced with the local address.
    server.expect(s("PASV")).pasv(s(c.typeReply) + s("\n227 Entering Passive Mode ({addr})."));
    server.expect(s("LIST")).reply(s("150 here")).dataSend(kListing).waitData().reply(s("226 done"));
    ScriptedClient client(server);
    ASSERT_TRUE(client.login()) << client.log.transcript();
    const qsizetype before = client.log.replies.size();
    client.ftp.List();
    ASSERT_TRUE(client.log.waitFor(s("ListingDone"))) << client.log.transcript();

    const QStringList replies = client.log.replies.mid(before);
    ASSERT_GE(replies.size(), 2);
    // The first entry is the TYPE reply alone, ending its lines with CRLF even though the script
    // wrote \n.
    EXPECT_EQ(replies[0], c.firstPiece);
    EXPECT_TRUE(replies[1].startsWith(s("227 Entering Passive Mode (127,0,0,1,"))) << replies[1].toStdString();
    EXPECT_TRUE(replies[1].endsWith(s(").\r\n"))) << replies[1].toStdString();
    // The listing still parses to two files after the merged replies.
    EXPECT_EQ(client.ftp.Files().size(), 2);
}

// The Utf8 case checks that the UTF-8 "ø" decodes correctly when it shares a write with the next
// reply.
INSTANTIATE_TEST_SUITE_P(Scripted, ReplyPieces,
                         testing::Values(PieceCase{"OneLine", "200 ok", s("200 ok\r\n")},
                                         PieceCase{"MultiLine", "200-switching\n200 ok", s("200-switching\r\n200 ok\r\n")},
                                         PieceCase{"Utf8", "200 \xc3\xb8k", u(u"200 \u00f8k\r\n")}),
                         [](const testing::TestParamInfo<PieceCase> &info) { return std::string(info.param.name); });

} // namespace
