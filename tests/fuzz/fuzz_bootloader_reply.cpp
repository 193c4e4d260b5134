// Bytes from the line in every state of the session: the reply evaluation, the query readers
// and the state changes they cause must hold up to anything.
#include "flightcontrollerlink.h"

#include <QCoreApplication>
#include <cstdint>

namespace {
class AlternatingAnswerer : public LinkQuestionAnswerer
{
public:
    int asked = 0;
    LinkAnswer ask(LinkQuestion) override { return ++asked % 2 ? LinkAnswer::Yes : LinkAnswer::No; }
};

QByteArray smallImage()
{
    QByteArray file(48 + 700, '\x11');
    file.replace(0, 48, QByteArray(48, '\0'));
    file[16] = char(700 & 0xFF);
    file[17] = char(700 >> 8);
    file[22] = 23;
    return file;
}
} // namespace

// The application object lives for the whole run: made before the leak checks start.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    FlightControllerLink warmUp;
    warmUp.image().load(smallImage());
    warmUp.startKeyExchange();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const SessionState states[] = {SessionState::Idle,         SessionState::Restarting,
                                          SessionState::Querying,     SessionState::KeyExchange,
                                          SessionState::Transferring, SessionState::Completed,
                                          SessionState::ReadingId};
    FlightControllerLink link;
    AlternatingAnswerer answers;
    link.setAnswerer(&answers);
    link.image().load(smallImage());
    const SessionState state = states[data[0] % 7];
    if (state == SessionState::KeyExchange || state == SessionState::Transferring)
        link.startKeyExchange();
    if (state == SessionState::Querying)
        link.queryDeviceVersion();
    link.setState(state);
    const int chunk = 1 + data[1] % 32;
    for (size_t at = 2; at < size; at += chunk) {
        const int n = int(std::min<size_t>(chunk, size - at));
        link.routeSerialBytes(data + at, n);
    }
    return 0;
}
