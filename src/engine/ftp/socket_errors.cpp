/*
 * Turns an errno value into the WinSock-style numbers of SocketError: several errno values share
 * one code, and those without a counterpart are shifted past UnmappedBase.
 */
#include "ftp/socket_errors.h"

#include <cerrno>

quint16 socketErrorFromErrno(int err)
{
    using namespace SocketError;
    switch (err) {
    case 0: return None;
    case EINTR: return Interrupted;
    case EACCES:
    case EPERM: return AccessDenied;
    case EFAULT: return Fault;
    case EINVAL: return InvalidArgument;
    case EMFILE:
    case ENFILE: return TooManyOpen;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where EWOULDBLOCK equals EAGAIN a second label would be a duplicate case and fail to
    // compile.
    case EWOULDBLOCK:
#endif
    // A nonblocking connect still under way also counts as WouldBlock, so isWouldBlock treats it
    // as "try again later".
    case EINPROGRESS: return WouldBlock;
    case EALREADY: return AlreadyInProgress;
    case EBADF:
    case ENOTSOCK: return NotASocket;
    case EMSGSIZE: return MessageTooLong;
    case EPROTONOSUPPORT: return ProtocolNotSupported;
    case EOPNOTSUPP: return OperationNotSupported;
    case EAFNOSUPPORT: return FamilyNotSupported;
    case EADDRINUSE: return AddressInUse;
    case EADDRNOTAVAIL: return AddressNotAvailable;
    case ENETDOWN: return NetworkDown;
    case ENETUNREACH: return NetworkUnreachable;
    case ENETRESET: return NetworkReset;
    case ECONNABORTED: return ConnectionAborted;
    case ECONNRESET: return ConnectionReset;
    case ENOBUFS:
    case ENOMEM: return NoBufferSpace;
    case EISCONN: return AlreadyConnected;
    case ENOTCONN: return NotConnected;
    case EPIPE: return Shutdown;
    case ETIMEDOUT: return TimedOut;
    case ECONNREFUSED: return ConnectionRefused;
    case EHOSTDOWN: return HostDown;
    case EHOSTUNREACH: return HostUnreachable;
    default:
        // Errno 5 gives 20005; the bound keeps the sum below 65535, so negative or oversized
        // values all fall to 65535 rather than wrapping.
        if (err > 0 && err < 65535 - UnmappedBase)
            return quint16(UnmappedBase + err);
        return 65535;
    }
}
