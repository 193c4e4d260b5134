/*
 * Collects a reply body under a size limit, inflating gzip or deflate content with zlib as it
 * arrives. setEncoding must come before the first append and picks plain or compressed handling.
 * append counts wire bytes and sends them to keep directly or through unpack, which inflates into
 * a fixed buffer piece by piece, so the limit applies to unpacked bytes. The first fault is kept,
 * the body and inflater are dropped, and later appends return false.
 */
#include "replybody.h"

#include <zlib.h>

namespace {

// One piece of unpacked output at a time.
constexpr int kOutputPiece = 64 * 1024;

} // namespace

struct ReplyBody::Inflater
{
    // Zero-initialised, so zlib uses its default allocator.
    z_stream stream{};
    bool started = false;
    // "deflate" is sent with the zlib wrapper or, by some servers, without it: the first two
    // bytes tell which.
    bool deflate = false;
    // Gathers the first deflate bytes until two have arrived to test the header.
    QByteArray head;

    ~Inflater()
    {
        if (started)
            inflateEnd(&stream);
    }
};

ReplyBody::ReplyBody(qint64 limit) : maximum(limit) {}

ReplyBody::~ReplyBody() = default;

bool ReplyBody::fail(Fault fault)
{
    // Later faults do not replace the first one.
    if (problem == Fault::None)
        problem = fault;
    body.clear();
    inflater.reset();
    return false;
}

bool ReplyBody::setEncoding(const QByteArray& contentEncoding)
{
    const QByteArray name = contentEncoding.trimmed().toLower();
    encodingName = QString::fromLatin1(name);
    if (name.isEmpty() || name == "identity")
        return true;
    if (name == "gzip" || name == "x-gzip" || name == "deflate") {
        inflater = std::make_unique<Inflater>();
        inflater->deflate = name == "deflate";
        return true;
    }
    return fail(Fault::UnknownEncoding);
}

bool ReplyBody::append(const QByteArray& wire)
{
    if (problem != Fault::None)
        return false;
    received += wire.size();
    if (!inflater)
        return keep(wire.constData(), wire.size());
    return unpack(wire);
}

bool ReplyBody::keep(const char* data, qint64 size)
{
    // Checked before appending. Example: limit 100, body 90, piece 20 gives TooLarge and clears
    // the body.
    if (qint64(body.size()) + size > maximum)
        return fail(Fault::TooLarge);
    body.append(data, int(size));
    return true;
}

bool ReplyBody::unpack(const QByteArray& wire)
{
    Inflater& z = *inflater;
    QByteArray input = wire;
    if (!z.started) {
        // 15 + 16 tells zlib to expect the gzip wrapper.
        int windowBits = 15 + 16; // gzip
        if (z.deflate) {
            z.head += wire;
            if (z.head.size() < 2)
                return true;
            input = z.head;
            z.head.clear();
            const uint first = uchar(input[0]);
            const uint second = uchar(input[1]);
            // The zlib header has method 8 in the low nibble and a big-endian 16-bit value
            // divisible by 31. Example: 0x78 0x9C is 30876, which is 31 × 996, so it is wrapped;
            // otherwise raw deflate with -15.
            const bool wrapped = (first & 0x0f) == 8 && ((first << 8) | second) % 31 == 0;
            windowBits = wrapped ? 15 : -15;
        }
        if (inflateInit2(&z.stream, windowBits) != Z_OK)
            return fail(Fault::Damaged);
        z.started = true;
    }

    z.stream.next_in = reinterpret_cast<Bytef*>(input.data());
    z.stream.avail_in = uInt(input.size());
    char out[kOutputPiece];
    for (;;) {
        if (streamEnded) {
            if (z.stream.avail_in == 0)
                break;
            // gzip may hold several members one after the other; deflate ends at its end.
            if (z.deflate)
                return fail(Fault::Damaged);
            // Starts the next gzip member in the same stream.
            inflateReset(&z.stream);
            streamEnded = false;
        }
        z.stream.next_out = reinterpret_cast<Bytef*>(out);
        z.stream.avail_out = sizeof out;
        const int result = ::inflate(&z.stream, Z_NO_FLUSH);
        const qint64 produced = qint64(sizeof out) - z.stream.avail_out;
        if (produced > 0 && !keep(out, produced))
            return false;
        if (result == Z_STREAM_END) {
            streamEnded = true;
            continue;
        }
        // zlib could make no progress with the input given.
        if (result == Z_BUF_ERROR)
            break; // everything given is used up; more is to come
        if (result != Z_OK)
            return fail(Fault::Damaged);
        // Input used up and output not full means zlib has nothing more yet; a full buffer loops
        // again, since more output may be pending.
        if (z.stream.avail_in == 0 && z.stream.avail_out != 0)
            break;
    }
    return true;
}

bool ReplyBody::finish()
{
    if (problem != Fault::None)
        return false;
    // A compressed reply with no bytes at all is accepted.
    if (inflater && received > 0 && !streamEnded)
        return fail(Fault::CutShort);
    return true;
}

QByteArray ReplyBody::take()
{
    QByteArray taken;
    taken.swap(body);
    return taken;
}
