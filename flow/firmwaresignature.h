#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Firmware signed by its vendor: detached Ed25519 signatures in minisign's format, checked
// against the public keys this computer trusts. With no key configured nothing is checked and
// every image is unsigned as far as this tool knows; once a key is configured, only an image
// whose signature verifies with one of them may be written.

// A trusted public key: minisign's "Ed" key, its 8-byte key id and the 32-byte Ed25519 key.
struct SigningKey
{
    QByteArray id;
    QByteArray publicKey;
    QString source; // where it was read, for messages

    // The key id as minisign prints it: up to 16 hex digits, upper case, no leading zeros.
    QString idText() const;
};

namespace FirmwareSignature {

// The keys in a minisign public key file: one or more keys, each a base64 line, optionally
// after an "untrusted comment:" line; blank lines and lines starting with '#' are skipped.
// False with `error` when a line is not a key, or the file holds none.
bool parseKeys(const QByteArray& text, const QString& source, QList<SigningKey>* keys,
               QString* error);

// A minisign signature file, as read.
struct Signature
{
    bool prehashed = false; // "ED": the BLAKE2b-512 hash of the file is signed; "Ed": the file
    QByteArray keyId;       // 8 bytes
    QByteArray signature;   // 64 bytes
    QString trustedComment;
    QByteArray trustedCommentBytes; // as signed
    QByteArray globalSignature;     // 64 bytes: the signature and the trusted comment, signed
};
// False with `error` saying what is wrong when `text` is not a signature file.
bool parseSignature(const QByteArray& text, Signature* signature, QString* error);

enum class Verdict {
    Unchecked,    // no key configured: nothing is required
    Good,         // signed by a trusted key, the image and the trusted comment as signed
    Missing,      // no signature
    Malformed,    // the signature file is not one
    UntrustedKey, // signed by a key that is not trusted
    BadSignature, // the signature does not fit the image: changed, or another image's
    BadComment,   // the trusted comment was changed after signing
    KeysUnusable, // a key file configured cannot be used: nothing can be vouched for
};

struct Check
{
    Verdict verdict = Verdict::Unchecked;
    QString keyId;          // of the signature, when it could be read
    QString trustedComment; // when it could be read
    QString detail;         // what the parser found wrong, for Malformed
    bool signedAtAll = false; // a signature came, whatever became of it

    bool ok() const { return verdict == Verdict::Good || verdict == Verdict::Unchecked; }
};

// Checks `image` against its signature file (`haveSignature` false: none came) with `keys`.
// Without keys the verdict is Unchecked; the signature, when there is one, is still read so
// that its key id and comment can be shown.
Check verify(const QByteArray& image, bool haveSignature, const QByteArray& signatureFile,
             const QList<SigningKey>& keys);

// The key ids of `keys`, joined for a message.
QString keyIds(const QList<SigningKey>& keys);

} // namespace FirmwareSignature
