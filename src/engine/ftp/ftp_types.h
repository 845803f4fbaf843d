#pragma once

// Codes passed with the FTP component's events. Their ordinals are part of
// the contract with every handler (the transfer window picks its messages by
// number), so each enumerator carries its number explicitly; gaps are codes
// that are reserved and never raised.

#include <QString>

enum FtpInfo {
    ftpiConnected = 0,
    ftpiNotConnected = 1,
    ftpiResolving = 2,
    ftpiReply = 3,
    ftpiCommand = 4,
    ftpiBusy = 5,
    ftpiCanResume = 6,
    ftpiResumeFailed = 7,
    ftpiProgress = 8,
    // 9 is not used
    ftpiTransferDone = 10,
    ftpiListingReady = 11,
    ftpiInvalidSyntax = 12,
    ftpiLoggedIn = 13,
    ftpiFileSize = 14,
    ftpiAccessDenied = 15,
    ftpiListingLine = 16,
    ftpiCannotResume = 17,
    ftpiRetrying = 18,
    ftpiResolved = 19,
    ftpiListSizeMismatch = 20,
    ftpiNothingToDo = 21,
};

enum FtpError {
    ftpeNone = 0,
    ftpeNetworkDown = 1,
    ftpeInvalidAddress = 2,
    ftpeInternalError = 3,
    ftpeGeneralWinsockError = 4,
    ftpeConnectionAborted = 5,
    ftpeConnectionReset = 6,
    ftpeTimedOut = 7,
    ftpeOutOfSockets = 8,
    ftpeNetworkUnreachable = 9,
    ftpeAddressNotAvailable = 10,
    ftpeConnectionRefused = 11,
    ftpeUnexpectedReply = 12,
    ftpeCanceled = 13,             // reserved, never raised
    ftpeReserved14 = 14,           // reserved, never raised
    ftpeAddressResolutionError = 15,
    ftpeReserved16 = 16,           // reserved, never raised
    ftpeHostUnreachable = 17,
    ftpeNoServer = 18,
    ftpeNoProxyServer = 19,        // reserved, never raised
    ftpeNoLocalFile = 20,
    ftpeWriteFailed = 21,
    ftpeReadFailed = 22,
    ftpeNoRemoteFile = 23,
    ftpeTimeOut = 24,              // reserved, never raised
    ftpeGreetingRefused = 25,
    ftpeLoginFailed = 26,
    ftpeDataConnection = 27,
    ftpeTlsFailed = 28,            // handshake, record or PBSZ/PROT failure
    ftpeTlsRefused = 29,           // the server refused AUTH TLS (text: its reply)
    ftpeCertificateRefused = 30,   // not trusted (unverified and not accepted, or changed)
};

enum TMFtpInfoNeeded {
    niAccount = 0,
    niServer = 1,
    niIndexFile = 2,
    niLocalFile = 3,
    niResume = 4,
    niPassword = 5,
    niUsername = 6,
};

enum TMFtpProxyType {
    proxyNone = 0,
    proxyHost = 1,
    proxyHostUser = 2,
    proxyOpen = 3,
    proxySite = 4,
    proxyUserSite = 5,
};

// How a session is protected: plain FTP, explicit TLS (AUTH TLS on the
// usual port) or implicit TLS (TLS from the first byte, usually port 990).
enum TMFtpTlsMode {
    tlsNone = 0,
    tlsExplicit = 1,
    tlsImplicit = 2,
};

enum TTransferType {
    AsciiTransfer = 0,
    BinaryTransfer = 1,
};

// Which completion event the next ready notification raises.
enum TMFtpPendingEvent {
    peNone = 0,
    peLoggedIn = 1,
    peDirectoryChanged = 2,
    peDirectoryCreated = 3,
    peDirectoryDeleted = 4,
    peFileDeleted = 5,
    peIndexFileReceived = 6,
    peFileReceived = 7,
    peFileStored = 8,
    peListingDone = 9,
    peFileRenamed = 10,
};

// The text an info event carries when the component gives none; empty for
// codes whose text is always supplied (replies, commands, progress, ...).
QString defaultFtpInfoText(FtpInfo info);

// Second fixed texts of the codes that have two.
inline constexpr const char *kTextDisconnected = "Disconnected";
inline constexpr const char *kTextResumeDownloadFailed = "Failed in resuming downloading file";
inline constexpr const char *kTextResumeUploadFailed = "Failed in resuming uploading file";
inline constexpr const char *kTextWillOverwrite = "I don't know how to resume this file, I will overwrite it.";
