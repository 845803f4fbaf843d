#pragma once

// The TLS state of one TMSocket connection (private to tm_socket*.cpp).
//
// OpenSSL works on two memory BIOs: bytes read from the socket go into
// In, records it writes come out of Out and wait in Cipher until the
// socket takes them. So OpenSSL never touches the descriptor, never blocks
// and never asks for a call to be repeated with the same arguments: the
// socket's own readiness events drive everything.

#include <QByteArray>

#include <openssl/bio.h>
#include <openssl/ssl.h>

struct TMSocketTls
{
    SSL *Ssl = nullptr;
    BIO *In = nullptr;   // owned by Ssl
    BIO *Out = nullptr;  // owned by Ssl
    QByteArray Plain;    // decrypted, from PlainPos on not yet received
    qsizetype PlainPos = 0;
    QByteArray Cipher;   // records, from CipherPos on not yet sent
    qsizetype CipherPos = 0;
    bool Handshaking = true;
    bool Eof = false;              // the peer closed (close_notify or end of stream)
    int RawError = 0;              // errno of a failed receive or send, reported once the data is out
    bool Failed = false;           // a record could not be read
    bool ShutdownPending = false;  // half-close once Cipher is out
    bool DeliverPosted = false;

    ~TMSocketTls() { SSL_free(Ssl); }
    qsizetype PlainLeft() const { return Plain.size() - PlainPos; }
    qsizetype CipherLeft() const { return Cipher.size() - CipherPos; }
};
