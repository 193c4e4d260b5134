// A telnet server's stream, anything it may send: the reader must hold up, and line data that
// went through escape() must come out of it as it went in, with nothing to answer.
#include "telnetcomport.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int chunk = 1 + data[0] % 16;
    const QByteArray input(reinterpret_cast<const char*>(data + 1), int(size - 1));

    TelnetComPortCodec server;
    server.greeting();
    QByteArray lineData, replies;
    for (int at = 0; at < input.size(); at += chunk)
        server.feed(input.constData() + at, qMin(chunk, input.size() - at), &lineData, &replies);

    TelnetComPortCodec roundTrip;
    roundTrip.greeting();
    const QByteArray escaped = TelnetComPortCodec::escape(input);
    QByteArray back, none;
    for (int at = 0; at < escaped.size(); at += chunk)
        roundTrip.feed(escaped.constData() + at, qMin(chunk, escaped.size() - at), &back, &none);
    if (back != input || !none.isEmpty())
        std::abort();
    return 0;
}
