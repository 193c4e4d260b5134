#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The body of a service reply as it arrives, unpacked when the service compressed it
// (Content-Encoding gzip or deflate), and never more than a limit. The unpacked bytes are
// counted while they are read: a small reply that would unpack to gigabytes ends at the limit,
// and no more than the limit and one piece of input is ever held.
class ReplyBody
{
public:
    enum class Fault {
        None,
        TooLarge,        // more than the limit, unpacked
        Damaged,         // the compressed stream is not one
        UnknownEncoding, // compressed in a way this tool does not read
        CutShort,        // the compressed stream ended before its end
    };

    explicit ReplyBody(qint64 limit);
    ~ReplyBody();
    ReplyBody(const ReplyBody&) = delete;
    ReplyBody& operator=(const ReplyBody&) = delete;

    // The reply's Content-Encoding, before its first bytes; empty or "identity" for none.
    bool setEncoding(const QByteArray& contentEncoding);
    // Bytes as they came over the wire; false once the body has a fault.
    bool append(const QByteArray& wire);
    // Every byte has come: false when a compressed stream stopped short of its end.
    bool finish();

    Fault fault() const { return problem; }
    bool ok() const { return problem == Fault::None; }
    qint64 limit() const { return maximum; }
    qint64 wireBytes() const { return received; }
    const QByteArray& bytes() const { return body; }
    QByteArray take();
    QString encoding() const { return encodingName; }

private:
    struct Inflater;

    bool fail(Fault fault);
    bool keep(const char* data, qint64 size);
    bool unpack(const QByteArray& wire);

    qint64 maximum;
    qint64 received = 0;
    QByteArray body;
    QString encodingName;
    Fault problem = Fault::None;
    std::unique_ptr<Inflater> inflater;
    bool streamEnded = false;
};
