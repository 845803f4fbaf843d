/*
 * Maps each FtpState to the name used in state traces and to the group of handlers that answers
 * replies in that state. A single table, kStates, lists each known state with its name and group.
 * A second array, built at compile time and indexed by the state's number, holds each state's row
 * in that table. A lookup is therefore one bounds check and two loads. Both public functions go
 * through Find, so a number with no row gets the fallback name and FtpStateGroup::None.
 */
#include "ftp/ftp_state.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <iterator>

namespace {

struct StateInfo
{
    FtpState State;
    const char *Name;
    FtpStateGroup Group;
};

using G = FtpStateGroup;

// Rows may be in any order. If a state were listed twice, kRowOf would keep the later row, since
// the filling loop overwrites.
constexpr StateInfo kStates[] = {
    {FtpState::Greeting, "Greeting", G::Login},
    {FtpState::User, "User", G::Login},
    {FtpState::Pass, "Pass", G::Login},
    {FtpState::Acct, "Acct", G::Login},
    {FtpState::Syst, "Syst", G::Login},
    {FtpState::Pwd, "Pwd", G::Login},
    {FtpState::RestProbe, "RestProbe", G::Login},
    {FtpState::RestReset, "RestReset", G::Login},
    {FtpState::InitialCwd, "InitialCwd", G::Login},
    {FtpState::ProxyOpen, "ProxyOpen", G::Login},
    {FtpState::ProxyHost, "ProxyHost", G::Login},
    {FtpState::ProxyUser, "ProxyUser", G::Login},
    {FtpState::ProxyPass, "ProxyPass", G::Login},
    {FtpState::ProxySite, "ProxySite", G::Login},
    {FtpState::Feat, "Feat", G::Login},
    {FtpState::OptsUtf8, "OptsUtf8", G::Login},
    {FtpState::AuthTls, "AuthTls", G::Login},
    {FtpState::TlsHandshake, "TlsHandshake", G::Login},
    {FtpState::CertificateWait, "CertificateWait", G::Login},
    {FtpState::Pbsz, "Pbsz", G::Login},
    {FtpState::Prot, "Prot", G::Login},
    {FtpState::ListCwd, "ListCwd", G::Listing},
    {FtpState::ListType, "ListType", G::Listing},
    {FtpState::ListDataReady, "ListDataReady", G::Listing},
    {FtpState::List, "List", G::Listing},
    {FtpState::ListCwdBack, "ListCwdBack", G::Listing},
    {FtpState::Pasv, "Pasv", G::Passive},
    {FtpState::Epsv, "Epsv", G::Passive},
    {FtpState::DownloadTypeExisting, "DownloadTypeExisting", G::Download},
    {FtpState::DownloadStart, "DownloadStart", G::Download},
    {FtpState::DownloadDataReady, "DownloadDataReady", G::Download},
    {FtpState::Retr, "Retr", G::Download},
    {FtpState::DownloadSize, "DownloadSize", G::Download},
    {FtpState::DownloadResume, "DownloadResume", G::Download},
    {FtpState::DownloadResumeDataReady, "DownloadResumeDataReady", G::Download},
    {FtpState::DownloadRest, "DownloadRest", G::Download},
    {FtpState::UploadType, "UploadType", G::Upload},
    {FtpState::UploadStart, "UploadStart", G::Upload},
    {FtpState::UploadDataReady, "UploadDataReady", G::Upload},
    {FtpState::Stor, "Stor", G::Upload},
    {FtpState::UploadSize, "UploadSize", G::Upload},
    {FtpState::UploadResume, "UploadResume", G::Upload},
    {FtpState::UploadResumeDataReady, "UploadResumeDataReady", G::Upload},
    {FtpState::UploadRest, "UploadRest", G::Upload},
    {FtpState::RenameFrom, "RenameFrom", G::Command},
    {FtpState::RenameTo, "RenameTo", G::Command},
    {FtpState::SimpleCommand, "SimpleCommand", G::Command},
    {FtpState::Quit, "Quit", G::Command},
    {FtpState::KeepAliveNoop, "KeepAliveNoop", G::Command},
    {FtpState::Idle, "Idle", G::None},
    {FtpState::RemoveDirectory, "RemoveDirectory", G::Command},
    {FtpState::RemoveDirectoryRecursive, "RemoveDirectoryRecursive", G::Command},
};

// Row of each state number in kStates (or NoRow), so that a lookup costs one
// load: the group is asked for every reply.
constexpr int HighestState = [] {
    // Sizes kRowOf: the largest number here is ProxySite's 912, so kRowOf has 913 one-byte
    // entries, mostly NoRow.
    int highest = 0;
    for (const StateInfo &info : kStates)
        highest = std::max(highest, int(info.State));
    return highest;
}();
constexpr quint8 NoRow = 0xff;
// Keeps every row index below NoRow, so a real row can never be read as "no row" and each index
// fits in a quint8.
static_assert(std::size(kStates) < NoRow);

constexpr auto kRowOf = [] {
    std::array<quint8, HighestState + 1> rows{};
    rows.fill(NoRow);
    for (std::size_t row = 0; row < std::size(kStates); ++row)
        rows[std::size_t(kStates[row].State)] = quint8(row);
    return rows;
}();

const StateInfo *Find(FtpState state)
{
    // Converting to unsigned turns a negative number into a huge one, so the single comparison
    // also rejects it: FtpState(-1) becomes 4294967295, which is greater than 912.
    const auto number = static_cast<unsigned>(state);
    if (number > unsigned(HighestState) || kRowOf[number] == NoRow)
        return nullptr;
    return &kStates[kRowOf[number]];
}

} // namespace

QString FtpStateName(FtpState state)
{
    const StateInfo *info = Find(state);
    // A number between states, such as 4, gives "State4".
    return info ? QString::fromLatin1(info->Name) : QStringLiteral("State%1").arg(int(state));
}

FtpStateGroup FtpStateGroupOf(FtpState state)
{
    const StateInfo *info = Find(state);
    // With None, Dispatch passes the reply to no handler.
    return info ? info->Group : FtpStateGroup::None;
}
