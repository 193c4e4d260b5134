// A signature file and a key file as they come from a service or a disk: read, and checked
// against a fixed key, without ever taking a bad one for good.
#include "firmwaresignature.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The key that signed the corpus's seeds, over other bytes than the image checked below: no input
// may pass as a good signature of that image.
const char kKey[] = "untrusted comment: minisign public key\n"
                    "RWRFctGgOttpk6eudHaxcvMYCOfo6xTOdpLSjdC1QsrvfqvDTZHm+J20\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    QList<SigningKey> keys;
    QString why;
    if (!FirmwareSignature::parseKeys(QByteArray(kKey), QStringLiteral("fuzz"), &keys, &why))
        abort();
    FirmwareSignature::Signature signature;
    const bool parsed = FirmwareSignature::parseSignature(input, &signature, &why);
    if (parsed && (signature.keyId.size() != 8 || signature.signature.size() != 64 ||
                   signature.globalSignature.size() != 64))
        abort();
    // The input as the signature of a small image: never good, whatever it holds.
    const FirmwareSignature::Check check =
        FirmwareSignature::verify(QByteArray("image"), true, input, keys);
    if (check.verdict == FirmwareSignature::Verdict::Good)
        abort();
    // And as a key file: whatever is read is a whole key.
    QList<SigningKey> read;
    if (FirmwareSignature::parseKeys(input, QStringLiteral("fuzz"), &read, &why)) {
        for (const SigningKey& key : read) {
            if (key.id.size() != 8 || key.publicKey.size() != 32)
                abort();
        }
    }
    return 0;
}
