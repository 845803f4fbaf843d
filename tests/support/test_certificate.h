#pragma once

// Certificates made by a test: a private authority and certificates it signs
// (or that sign themselves), with any name and any dates, written as PEM
// files for a server to use. SSL_CERT_FILE pointed at the authority's file
// makes the client's verification trust it (trustAuthorityForClient).

#include <QString>
#include <QTemporaryDir>

#include <memory>

class TestCertificates
{
public:
    TestCertificates();
    ~TestCertificates();

    struct Pair
    {
        QString certFile;
        QString keyFile;
        QString fingerprint; // SHA-256, "AB:CD:..."
    };

    enum class Kind { SignedByAuthority, SelfSigned };
    // name goes into the subject's CN and the subjectAltName (as an IP
    // address when it is one); the validity runs from now + fromDays to
    // now + toDays.
    Pair make(const QString &fileBase, const QString &name, Kind kind = Kind::SignedByAuthority,
              int fromDays = -1, int toDays = 30);

    QString authorityFile() const;
    // Points SSL_CERT_FILE at the authority (for every TLS context made
    // afterwards in this process).
    void trustAuthorityForClient() const;

    // The process's one authority the client trusts (made, and SSL_CERT_FILE
    // pointed at it, on first use): every test of a process shares it, as
    // SSL_CERT_FILE can name only one.
    static TestCertificates &Trusted();

private:
    struct Authority;
    QTemporaryDir m_dir;
    std::unique_ptr<Authority> m_authority;
};
