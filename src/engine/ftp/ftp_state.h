#pragma once

// The states of TMFtp's reply state machine. A state names the reply the
// component waits for next; the handler of that reply picks the next
// command and state. The numbers are those the component always had, so a
// number in an old trace still reads the same.

#include <QString>

enum class FtpState : int {
    // Login (ftp_login.cpp)
    Greeting = 0,
    User = 1,
    Pass = 2,
    Acct = 3,
    Syst = 5,
    Pwd = 6,
    RestProbe = 110,         // REST 100: can the server resume?
    RestReset = 111,         // REST 0
    InitialCwd = 112,
    ProxyOpen = 900,
    ProxyHost = 901,
    ProxyUser = 910,
    ProxyPass = 911,
    ProxySite = 912,
    Feat = 140,              // after login: which extensions?
    OptsUtf8 = 141,
    AuthTls = 150,           // explicit TLS asked for
    TlsHandshake = 151,      // control connection handshake running
    CertificateWait = 152,   // the front end is asked about the certificate
    Pbsz = 153,
    Prot = 154,

    // Listing (ftp_list.cpp)
    ListCwd = 7,             // into a directory LIST cannot name
    ListType = 8,
    ListDataReady = 10,      // PORT / PASV answered
    List = 12,
    ListCwdBack = 14,

    // Passive data connection (ftp_data_connection.cpp)
    Pasv = 13,
    Epsv = 16,

    // Download (ftp_download.cpp)
    DownloadTypeExisting = 20, // TYPE, the local file exists: resume?
    DownloadStart = 21,        // TYPE, or overwrite decided
    DownloadDataReady = 22,
    Retr = 23,
    DownloadSize = 120,
    DownloadResume = 121,      // resume decided
    DownloadResumeDataReady = 122,
    DownloadRest = 123,

    // Upload (ftp_upload.cpp)
    UploadType = 30,
    UploadStart = 31,          // no resume
    UploadDataReady = 32,
    Stor = 33,
    UploadSize = 130,
    UploadResume = 131,        // resume decided
    UploadResumeDataReady = 132,
    UploadRest = 133,

    // Remote file commands and the session (ftp_commands.cpp)
    RenameFrom = 40,
    RenameTo = 41,
    SimpleCommand = 50,        // MKD, DELE
    Quit = 60,
    KeepAliveNoop = 90,
    Idle = 100,
    RemoveDirectory = 312,
    RemoveDirectoryRecursive = 313,
};

// "Idle", "Stor", ...; "State<n>" for a number that is no state.
QString FtpStateName(FtpState state);

// Which part of the component answers replies in this state.
enum class FtpStateGroup { None, Login, Command, Passive, Listing, Download, Upload };
FtpStateGroup FtpStateGroupOf(FtpState state);
