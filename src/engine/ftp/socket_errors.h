#pragma once

#include <QtGlobal>

// Socket failures are kept as the classic WinSock numbers: the FTP layer's
// message table and the logs speak in them, and they stay stable whatever the
// C library calls an error. One table maps errno onto them.
namespace SocketError {

inline constexpr quint16 None = 0;
inline constexpr quint16 Interrupted = 10004;        // EINTR
inline constexpr quint16 AccessDenied = 10013;       // EACCES, EPERM
inline constexpr quint16 Fault = 10014;              // EFAULT
inline constexpr quint16 InvalidArgument = 10022;    // EINVAL
inline constexpr quint16 TooManyOpen = 10024;        // EMFILE, ENFILE
inline constexpr quint16 WouldBlock = 10035;         // EWOULDBLOCK, EAGAIN, EINPROGRESS
inline constexpr quint16 AlreadyInProgress = 10037;  // EALREADY
inline constexpr quint16 NotASocket = 10038;         // EBADF, ENOTSOCK (also: handle not open)
inline constexpr quint16 MessageTooLong = 10040;     // EMSGSIZE
inline constexpr quint16 ProtocolNotSupported = 10043; // EPROTONOSUPPORT
inline constexpr quint16 OperationNotSupported = 10045; // EOPNOTSUPP
inline constexpr quint16 FamilyNotSupported = 10047; // EAFNOSUPPORT
inline constexpr quint16 AddressInUse = 10048;       // EADDRINUSE
inline constexpr quint16 AddressNotAvailable = 10049; // EADDRNOTAVAIL
inline constexpr quint16 NetworkDown = 10050;        // ENETDOWN
inline constexpr quint16 NetworkUnreachable = 10051; // ENETUNREACH
inline constexpr quint16 NetworkReset = 10052;       // ENETRESET
inline constexpr quint16 ConnectionAborted = 10053;  // ECONNABORTED
inline constexpr quint16 ConnectionReset = 10054;    // ECONNRESET
inline constexpr quint16 NoBufferSpace = 10055;      // ENOBUFS, ENOMEM
inline constexpr quint16 AlreadyConnected = 10056;   // EISCONN
inline constexpr quint16 NotConnected = 10057;       // ENOTCONN
inline constexpr quint16 Shutdown = 10058;           // EPIPE (send after the connection went down)
inline constexpr quint16 TimedOut = 10060;           // ETIMEDOUT
inline constexpr quint16 ConnectionRefused = 10061;  // ECONNREFUSED
inline constexpr quint16 HostDown = 10064;           // EHOSTDOWN
inline constexpr quint16 HostUnreachable = 10065;    // EHOSTUNREACH

// Host-name lookup failures.
inline constexpr quint16 HostNotFound = 11001;       // the name does not exist
inline constexpr quint16 TryAgain = 11002;           // temporary failure of the resolver
inline constexpr quint16 NoRecovery = 11003;         // the resolver failed for good
inline constexpr quint16 NoData = 11004;             // the name exists but has no IPv4 address

// A TLS handshake or record that failed (the socket's TlsErrorText says why).
inline constexpr quint16 TlsFailed = 12001;

// Errno values without a WinSock counterpart keep a code of their own:
// UnmappedBase + errno, so two different failures never share a number.
inline constexpr quint16 UnmappedBase = 20000;

} // namespace SocketError

// The WinSock number for an errno value; 0 stays 0.
quint16 socketErrorFromErrno(int err);

// True for the codes that mean "try again later" rather than failure.
inline bool isWouldBlock(quint16 code) { return code == SocketError::WouldBlock; }
