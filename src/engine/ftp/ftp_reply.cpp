// Reply assembly on the control connection, the multi-line filter and the
// dispatch of a final reply line to the handler of the current state.

#include "ftp/tm_ftp.h"

#include "util/line_text.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

void TMFtp::ControlRead()
{
    if (m_wire.InReply || m_wire.InControlRead)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_wire.InControlRead = true;
    m_wire.RearmAfterRead = false;
    ControlReadReplies();
    if (alive.expired())
        return;
    m_wire.InControlRead = false;
    if (!m_wire.RearmAfterRead)
        return;
    m_wire.RearmAfterRead = false;
    // A command sent from a reply handler armed the countdown for its reply;
    // should anything have ended it since, it is armed again here, at once
    // rather than from a posted event (one more wake-up of the loop per
    // command).
    if (m_state != FtpState::Idle && m_control.SocketConnected && !m_control.CountdownRunning()
        && m_control.TimeOutConnect > 0)
        m_control.SetTimeOut(m_control.TimeOutConnect);
}

namespace {

// Where the first CR LF of bytes starts; -1 without one.
qsizetype FindLineEnd(QByteArrayView bytes)
{
    const char *const begin = bytes.data();
    const char *const end = begin + bytes.size();
    for (const char *at = begin; at < end;) {
        const auto *feed = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
        if (!feed)
            return -1;
        if (feed > begin && feed[-1] == '\r')
            return feed - 1 - begin;
        at = feed + 1;
    }
    return -1;
}

} // namespace

void TMFtp::ControlReadReplies()
{
    std::weak_ptr<bool> alive = m_alive;
    char buffer[BlockSize];
    for (;;) {
        const int received = m_control.Receive(buffer, BlockSize);
        if (CheckSocketError())
            return;
        const QByteArrayView chunk(buffer, qMax(received, 0));
        // With commands sent ahead the chunk may hold the replies of several:
        // it is then reported in pieces, each up to the end of a reply, so
        // that a command's trace (raised as its turn comes) still follows
        // the reply before it.
        const bool inPieces = !m_wire.SentAhead.isEmpty() && !chunk.isEmpty();
        // Most chunks are one reply line: its text is made once, for the
        // trace and the handler alike. (Converting the bytes with their CR
        // LF gives the line's text and CR LF: an ASCII byte ends an
        // unfinished sequence before it just as the end of the bytes does.)
        QString firstLine;
        if (!inPieces) {
            // The trace's buffer is held here while its handlers run: they
            // may destroy the component.
            QString text = std::move(m_wire.TraceText);
            const qsizetype lineSize = chunk.size() - 2;
            if (lineSize >= 0 && lineSize <= MaxReplyLine && m_wire.ReplyBuffer.isEmpty()
                && FindLineEnd(chunk) == lineSize) {
                firstLine = std::move(m_wire.LineText);
                SetFromUtf8(firstLine, chunk.first(lineSize));
                SetLineWithCrLf(text, firstLine);
            } else {
                text = QString::fromUtf8(chunk);
            }
            Info(ftpiReply, text);
            if (alive.expired())
                return;
            m_wire.TraceText = std::move(text);
        }
        if (chunk.isEmpty())
            return;
        ++m_wire.ReplyChunks;
        // Bytes of the chunk reported so far, and of it taken as lines.
        qsizetype reported = inPieces ? 0 : chunk.size();
        qsizetype taken = -m_wire.ReplyBuffer.size();
        // The lines are read where they lie: in the chunk, from `from` on,
        // while nothing was left over from the last one; else in
        // ReplyBuffer. Whenever a handler runs, the bytes not yet taken are
        // in ReplyBuffer, where one that starts the dialogue afresh (a new
        // connection, TLS) drops them.
        bool buffered = !m_wire.ReplyBuffer.isEmpty();
        if (buffered)
            m_wire.ReplyBuffer.append(chunk);
        qsizetype from = 0;
        const auto keepRest = [&] {
            if (!buffered && from < chunk.size()) {
                m_wire.ReplyBuffer.append(chunk.sliced(from));
                buffered = true;
            }
        };
        qsizetype end;
        for (;;) {
            const QByteArrayView rest = buffered ? QByteArrayView(m_wire.ReplyBuffer) : chunk.sliced(from);
            end = FindLineEnd(rest);
            if (end < 0)
                break;
            const bool tooLong = end > MaxReplyLine;
            // The line's buffer is that of the last line when its handler
            // kept no copy.
            QString text;
            if (!firstLine.isNull()) {
                text = std::exchange(firstLine, QString());
            } else if (!tooLong) {
                text = std::move(m_wire.LineText);
                SetFromUtf8(text, rest.first(end));
            }
            if (buffered)
                m_wire.ReplyBuffer.remove(0, end + 2);
            else
                from += end + 2;
            taken += end + 2;
            if (tooLong)
                break;
            if (!TakeReplyLine(text))
                continue;
            keepRest();
            if (taken > reported) {
                const qsizetype size = taken - reported;
                QString piece = std::move(m_wire.TraceText);
                // A piece that is this line alone: its text is at hand.
                if (size == end + 2)
                    SetLineWithCrLf(piece, text);
                else
                    piece = QString::fromUtf8(chunk.sliced(reported, size));
                Info(ftpiReply, piece);
                reported = taken;
                if (alive.expired())
                    return;
                m_wire.TraceText = std::move(piece);
            }
            m_wire.InReply = true;
            Dispatch(text);
            if (alive.expired())
                return;
            m_wire.InReply = false;
            // The reply's lines were for its handler; let go of them so the
            // line's buffer serves the next.
            m_wire.ReplyLines.clear();
            m_wire.LineText = std::move(text);
            // A reply that ended the connection leaves the rest unread.
            if (!m_control.SocketConnected)
                return;
        }
        keepRest();
        if (reported < chunk.size()) {
            Info(ftpiReply, QString::fromUtf8(chunk.sliced(reported)));
            if (alive.expired())
                return;
        }
        if (m_wire.ReplyBuffer.size() > MaxReplyLine || end > MaxReplyLine) {
            // A line without end is not a reply; holding it would let a
            // server grow this buffer without limit.
            m_wire.ReplyBuffer.clear();
            m_errorText = QStringLiteral("Reply line too long");
            Fail(ftpeUnexpectedReply);
            return;
        }
        // Less than a full buffer: the socket had no more. Its notification
        // (level-triggered, armed again by Receive) tells of the next bytes,
        // so the read that would only find nothing is spared.
        if (received < BlockSize)
            return;
    }
}

bool TMFtp::TakeReplyLine(const QString &line)
{
    // Lines of a reply kept for the handlers that read them all (FEAT);
    // bounded, as a server could send lines for ever.
    constexpr qsizetype MaxReplyLines = 1000;
    if (line.isEmpty())
        return false;
    // The code is that of the reply's first line, three characters.
    if (m_wire.MultiLine
        && !(line.size() >= 4 && line.at(3) == u' ' && QStringView(line).first(3) == m_wire.MultiLineCode)) {
        if (m_wire.ReplyLines.size() < MaxReplyLines)
            m_wire.ReplyLines << line;
        return false;
    }
    if (line.size() >= 4 && line.at(3) == QLatin1Char('-')) {
        m_wire.MultiLine = true;
        m_wire.MultiLineCode = line.left(3);
        m_wire.ReplyLines = QStringList{line};
        return false;
    }
    if (!m_wire.MultiLine)
        m_wire.ReplyLines.clear();
    m_wire.ReplyLines << line;
    m_wire.MultiLine = false;
    return true;
}

void TMFtp::SetState(FtpState next)
{
    if (next == m_state)
        return;
    if (m_stateTrace)
        m_stateTrace(FtpStateName(m_state) + QStringLiteral(" -> ") + FtpStateName(next));
    else if (StateTraceFromEnvironment())
        std::fprintf(stderr, "ftp state: %s -> %s\n", qPrintable(FtpStateName(m_state)),
                     qPrintable(FtpStateName(next)));
    m_state = next;
}

bool TMFtp::StateTraceFromEnvironment()
{
    static const bool on = qEnvironmentVariableIntValue("SITEWARD_FTP_TRACE") != 0;
    return on;
}

void TMFtp::MadeUp(FtpState state, const char *reply)
{
    SetState(state);
    // A step that needs no command answers itself, once or twice per
    // transfer, with one of these: their texts are static.
    static const QString ok = QStringLiteral("299");
    static const QString refused = QStringLiteral("500");
    if (std::strcmp(reply, "299") == 0)
        Dispatch(ok);
    else if (std::strcmp(reply, "500") == 0)
        Dispatch(refused);
    else
        Dispatch(QString::fromLatin1(reply));
}

void TMFtp::Dispatch(const QString &reply)
{
    // After an ABOR the server owes one reply more than the aborted command
    // needs; it is taken here so it cannot answer the next command.
    if (m_abort.RepliesOwed > 0 && !reply.startsWith(QLatin1Char('1'))) {
        if (m_abort.TransferReplyOwed) {
            m_abort.TransferReplyOwed = false;
        } else {
            --m_abort.RepliesOwed;
            if (m_abort.RepliesOwed == 0) {
                m_heldReleaseTimer.stop();
                ReleaseHeldCommands();
            }
            return;
        }
    }
    switch (FtpStateGroupOf(m_state)) {
    case FtpStateGroup::Login:
        HandleLoginReply(reply);
        break;
    case FtpStateGroup::Command:
        HandleCommandReply(reply);
        break;
    case FtpStateGroup::Passive:
        HandlePassiveReply(reply);
        break;
    case FtpStateGroup::Listing:
        HandleListReply(reply);
        break;
    case FtpStateGroup::Download:
        HandleDownloadReply(reply);
        break;
    case FtpStateGroup::Upload:
        HandleUploadReply(reply);
        break;
    case FtpStateGroup::None:
        break; // idle: unsolicited replies are only traced
    }
}
