/*
 * Reads minisign public key and signature files and checks a firmware image against them with
 * libsodium's Ed25519. parseKeys and parseSignature turn the base64 lines into fixed-size fields.
 * verify then settles on a verdict in a fixed order: no keys, no signature, unreadable signature,
 * unknown key id, then the image signature, and finally the global signature over the signature
 * and the trusted comment. Each step that fails ends the check with its own verdict.
 */
#include "firmwaresignature.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <sodium.h>

#include <algorithm>

namespace {

constexpr char kAlgorithmLegacy[] = "Ed";
constexpr char kAlgorithmPrehashed[] = "ED";
// Decoded sizes: a key line is 2 algorithm bytes, 8 id bytes and 32 key bytes, 42 in all; a
// signature line is 2 + 8 + 64 = 74.
constexpr int kIdBytes = 8;
constexpr int kKeyBytes = 32;
constexpr int kSignatureBytes = 64;
constexpr char kUntrustedPrefix[] = "untrusted comment:";
constexpr char kTrustedPrefix[] = "trusted comment: ";
// minisign's own files are a few hundred bytes; a comment may be long, not endless.
constexpr int kMaxSignatureFile = 8192;

// Fails on any invalid base64 character or on a decoded length other than expectedSize, so callers
// can slice fixed offsets without further checks; out is untouched on failure.
bool decodeBase64(const QByteArray& line, int expectedSize, QByteArray* out)
{
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(line.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != expectedSize)
        return false;
    *out = decoded.decoded;
    return true;
}

QList<QByteArray> linesOf(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // Only trailing blank lines are dropped, so a final newline adds no line while a blank line
    // inside the text still counts, which parseSignature's four-line rule relies on.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

bool sodiumReady()
{
    // sodium_init returns 0 on first success, 1 when already done and -1 on failure; the static
    // keeps the first call's result for every later one.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool verifyDetached(const QByteArray& signature, const QByteArray& message,
                    const QByteArray& publicKey)
{
    // Zero from libsodium means the signature matches; the parsers have already fixed the
    // signature at 64 bytes and the key at 32.
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char*>(
                                           publicKey.constData())) == 0;
}

QString idText(const QByteArray& id)
{
    // minisign reads the id as a little-endian number and prints it in hex, without leading
    // zeros: the same digits here, so that the id reads as the vendor's tool shows it.
    QByteArray reversed = id;
    // Example: id bytes 34 12 00 00 00 00 00 00 reverse to hex 0000000000001234, which prints as
    // 1234.
    std::reverse(reversed.begin(), reversed.end());
    QString text = QString::fromLatin1(reversed.toHex().toUpper());
    while (text.size() > 1 && text.startsWith(QLatin1Char('0')))
        text.remove(0, 1);
    return text;
}

} // namespace

QString SigningKey::idText() const
{
    return ::idText(id);
}

namespace FirmwareSignature {

bool parseKeys(const QByteArray& text, const QString& source, QList<SigningKey>* keys,
               QString* error)
{
    int lineNumber = 0;
    int found = 0;
    for (const QByteArray& raw : linesOf(text)) {
        // Counted before skipping, so the number in an error is the line's place in the file,
        // comments and blanks included.
        ++lineNumber;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(kUntrustedPrefix))
            continue;
        QByteArray decoded;
        if (!decodeBase64(line, 2 + kIdBytes + kKeyBytes, &decoded) ||
            !decoded.startsWith(kAlgorithmLegacy)) {
            if (error)
                *error = QCoreApplication::translate("FirmwareSignature", "%1, line %2: not a minisign public key").arg(source)
                             .arg(lineNumber);
            return false;
        }
        // Keys are appended as they are found, so when a later line is bad, those already read
        // remain in keys while false is returned.
        keys->append(SigningKey{decoded.mid(2, kIdBytes), decoded.mid(2 + kIdBytes), source});
        ++found;
    }
    if (found == 0) {
        if (error)
            *error = QCoreApplication::translate("FirmwareSignature", "%1: holds no minisign public key").arg(source);
        return false;
    }
    return true;
}

bool parseSignature(const QByteArray& text, Signature* signature, QString* error)
{
    auto refuse = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Checked before splitting, so an oversized file is refused without being parsed.
    if (text.size() > kMaxSignatureFile)
        return refuse(QCoreApplication::translate("FirmwareSignature", "it is longer than %1 bytes; a signature file is a few "
                                     "hundred")
                          .arg(kMaxSignatureFile));
    const QList<QByteArray> lines = linesOf(text);
    if (lines.size() != 4)
        return refuse(QCoreApplication::translate("FirmwareSignature", "it is not the 4 lines of a minisign signature (it has "
                                     "%1)")
                          .arg(lines.size()));
    if (!lines[0].startsWith(kUntrustedPrefix))
        return refuse(QCoreApplication::translate("FirmwareSignature", "its first line is not an untrusted comment"));
    QByteArray head;
    if (!decodeBase64(lines[1], 2 + kIdBytes + kSignatureBytes, &head))
        return refuse(QCoreApplication::translate("FirmwareSignature", "its second line is not a signature"));
    const QByteArray algorithm = head.left(2);
    if (algorithm != kAlgorithmLegacy && algorithm != kAlgorithmPrehashed)
        return refuse(QCoreApplication::translate("FirmwareSignature", "its signature algorithm is not Ed25519"));
    if (!lines[2].startsWith(kTrustedPrefix))
        return refuse(QCoreApplication::translate("FirmwareSignature", "its third line is not a trusted comment"));
    QByteArray global;
    if (!decodeBase64(lines[3], kSignatureBytes, &global))
        return refuse(QCoreApplication::translate("FirmwareSignature", "its fourth line is not the comment's signature"));
    signature->prehashed = algorithm == kAlgorithmPrehashed;
    signature->keyId = head.mid(2, kIdBytes);
    signature->signature = head.mid(2 + kIdBytes);
    // sizeof counts the terminating zero, so 18 - 1 = 17 bytes of prefix are cut, leaving the
    // comment as signed.
    signature->trustedCommentBytes = lines[2].mid(int(sizeof kTrustedPrefix) - 1);
    // Shown to operators, on terminals too: control characters (escape sequences) are left out
    // of the text; the bytes as signed are kept for the check.
    QString comment = QString::fromUtf8(signature->trustedCommentBytes);
    // Removes C0 controls, DEL and the C1 range U+0080 to U+009F.
    comment.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f-\\x9f]")));
    signature->trustedComment = comment;
    signature->globalSignature = global;
    return true;
}

Check verify(const QByteArray& image, bool haveSignature, const QByteArray& signatureFile,
             const QList<SigningKey>& keys)
{
    Check check;
    check.signedAtAll = haveSignature;
    Signature signature;
    bool readable = false;
    if (haveSignature) {
        readable = parseSignature(signatureFile, &signature, &check.detail);
        if (readable) {
            check.keyId = ::idText(signature.keyId);
            check.trustedComment = signature.trustedComment;
        }
    }
    // The signature was parsed before this return, so with no keys its key id, comment or parse
    // error are still reported under the Unchecked verdict.
    if (keys.isEmpty())
        return check; // Unchecked: nothing is required, and nothing is vouched for
    if (!haveSignature) {
        check.verdict = Verdict::Missing;
        return check;
    }
    if (!readable) {
        check.verdict = Verdict::Malformed;
        return check;
    }
    // Matched by key id alone; the first key with that id is the one used.
    const auto key = std::find_if(keys.cbegin(), keys.cend(), [&](const SigningKey& k) {
        return k.id == signature.keyId;
    });
    if (key == keys.cend()) {
        check.verdict = Verdict::UntrustedKey;
        return check;
    }
    if (!sodiumReady()) {
        check.verdict = Verdict::BadSignature;
        check.detail = QCoreApplication::translate("FirmwareSignature", "the signature library could not start");
        return check;
    }
    QByteArray message = image;
    if (signature.prehashed) {
        // For "ED" the signed message is the unkeyed BLAKE2b hash of the image at
        // crypto_generichash_BYTES_MAX, 64 bytes, not the image itself.
        message = QByteArray(crypto_generichash_BYTES_MAX, '\0');
        crypto_generichash(reinterpret_cast<unsigned char*>(message.data()),
                           size_t(message.size()),
                           reinterpret_cast<const unsigned char*>(image.constData()),
                           static_cast<unsigned long long>(image.size()), nullptr, 0);
    }
    if (!verifyDetached(signature.signature, message, key->publicKey)) {
        check.verdict = Verdict::BadSignature;
        return check;
    }
    // The global signature covers the 64 signature bytes followed by the trusted comment bytes, so
    // a comment edited after signing fails here even when the image is good.
    if (!verifyDetached(signature.globalSignature,
                        signature.signature + signature.trustedCommentBytes, key->publicKey)) {
        check.verdict = Verdict::BadComment;
        return check;
    }
    check.verdict = Verdict::Good;
    return check;
}

QString keyIds(const QList<SigningKey>& keys)
{
    QStringList ids;
    for (const SigningKey& key : keys)
        ids << key.idText();
    // Example: two keys give "1234, ABCD"; no keys give an empty string.
    return ids.join(QStringLiteral(", "));
}

} // namespace FirmwareSignature
