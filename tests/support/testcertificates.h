#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>

// A throwaway certificate authority made at run time, and the server certificates it signs,
// written as PEM files. Keys are P-256: quick to make, and taken by both OpenSSL and Qt.
class TestAuthority
{
public:
    // A certificate and its key, as PEM files.
    struct Issued
    {
        QString certificate;
        QString key;
    };
    // What the certificate file of an issued certificate holds: the certificate alone, or it
    // followed by the intermediate authorities' certificates up to the root, as a server sends
    // them.
    enum class Chain { LeafOnly, WithIntermediates };

    // The authority "<name>" in <dir>/<name>-ca.pem (the file to trust) and its key.
    TestAuthority(const QString& dir, const QString& name);

    QString certificatePath() const { return caPath; }
    QString name() const { return caName; }

    // A server certificate for `commonName` with the subject alternative names `altNames`
    // ("DNS:host", "IP:127.0.0.1"), valid from `fromDays` to `toDays` days from now.
    Issued issue(const QString& stem, const QString& commonName, const QStringList& altNames,
                 int fromDays = -1, int toDays = 30, Chain chain = Chain::LeafOnly) const;

    // An intermediate authority "<name>" signed by this one, in <dir>/<name>-ca.pem; the
    // certificates it issues chain up to this authority's root.
    TestAuthority intermediate(const QString& name) const;

    // A server certificate that signs itself: no authority stands behind it.
    static Issued selfSigned(const QString& dir, const QString& stem, const QString& commonName,
                             const QStringList& altNames);

private:
    TestAuthority(const QString& dir, const QString& name, const TestAuthority* issuer);

    QString folder;
    QString caName;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key;
    std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};
    QString caPath;
    // PEM of the certificates from this authority up to, not including, the root: empty for
    // a root.
    QByteArray intermediatesPem;
};

// What the tests serve: a certificate that is right once its authority is trusted, and one for
// each way a certificate is refused. The authority "trusted" is the one a test trusts.
struct ServiceCertificates
{
    explicit ServiceCertificates(const QString& dir);

    // fw-service's arguments to serve `issued`.
    static QStringList serve(const TestAuthority::Issued& issued);
    // fw-service's arguments to serve the certificate of that name; "none" serves plain http.
    QStringList serve(const QString& name) const;

    TestAuthority trusted;
    TestAuthority unknown;
    TestAuthority::Issued good;
    TestAuthority::Issued wrongName;
    TestAuthority::Issued expired;
    TestAuthority::Issued unknownAuthority;
    TestAuthority::Issued selfSigned;
    // A chain root -> intermediate -> server, with "trusted" as the root: the server sends the
    // intermediate with its own certificate, or leaves it out.
    TestAuthority trustedIntermediate;
    TestAuthority::Issued chainComplete;
    TestAuthority::Issued chainMissingIntermediate;
    // Its common name is the address, its alternative name another host: refused, as the
    // alternative names alone count once there are any.
    TestAuthority::Issued commonNameOnly;
};
