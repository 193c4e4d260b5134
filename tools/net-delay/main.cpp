// A TCP relay that adds a round trip: every byte is passed on half of it later, each way. Stands
// for a slow network between upgrader-cli and a serial port server. Prints the port it listens
// on first.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQueue>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

// One direction of one connection: what `from` sends reaches `to` after `delayMs`.
class DelayedPipe : public QObject
{
public:
    // Both sockets must outlive the pipe. It only reads `from` and writes `to`, so a connection
    // needs two pipes, one each way.
    DelayedPipe(QTcpSocket* from, QTcpSocket* to, int delayMs, QObject* parent) :
        QObject(parent), from(from), to(to), delayMs(delayMs)
    {
        clock.start();
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, &DelayedPipe::passOn);
        // Each chunk that arrives is stamped with its due time (now + delayMs) and queued. The
        // delay is fixed, so the queue stays sorted by due time.
        connect(from, &QTcpSocket::readyRead, this, [this] {
            pending.enqueue({clock.elapsed() + this->delayMs, this->from->readAll()});
            // The timer is started only when idle, because restarting it on every chunk would keep
            // pushing the first chunk back. With a delay of 50 and chunks at 0 and 30 ms, it fires
            // at 50, and passOn sends the first chunk and rearms for 30.
            if (!timer.isActive())
                timer.start(this->delayMs);
        });
    }

private:
    // Writes every chunk that is due in arrival order, then rearms the one-shot timer for the next
    // chunk still waiting.
    void passOn()
    {
        while (!pending.isEmpty() && pending.head().first <= clock.elapsed())
            to->write(pending.dequeue().second);
        to->flush();
        // qMax keeps the wait at zero or above when the next chunk fell due while this one was
        // being written.
        if (!pending.isEmpty())
            timer.start(int(qMax<qint64>(0, pending.head().first - clock.elapsed())));
    }

    QTcpSocket* from;
    QTcpSocket* to;
    int delayMs;
    QElapsedTimer clock;
    QTimer timer;
    // Due time in ms on `clock`, paired with the bytes read.
    QQueue<QPair<qint64, QByteArray>> pending;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Relays TCP connections on loopback to HOST:PORT, adding a round trip of <ms>."));
    parser.addHelpOption();
    parser.addOptions({
        {"to", "Where to relay to.", "host:port"},
        {"rtt-ms", "Round trip added, in milliseconds (half each way).", "ms", "0"},
        {"listen", "Port to listen on (default: a free one).", "port", "0"},
    });
    parser.process(app);
    const QString to = parser.value("to");
    // The last colon splits the value, so a host that holds colons keeps them. A result of -1 (no
    // colon) or 0 (empty host) is refused below.
    const int colon = to.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const int rtt = parser.value("rtt-ms").toInt(&ok);
    if (colon <= 0 || !ok || rtt < 0) {
        std::fprintf(stderr, "net-delay: give --to HOST:PORT and --rtt-ms MS\n");
        return 2;
    }
    const QString host = to.left(colon);
    const quint16 port = quint16(to.mid(colon + 1).toUInt());

    QTcpServer server;
    // Loopback only. Port 0 lets the system pick a free one.
    if (!server.listen(QHostAddress::LocalHost, quint16(parser.value("listen").toUInt()))) {
        std::fprintf(stderr, "net-delay: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    // The port is flushed at once so a parent reading this output learns it before any connection
    // is made.
    std::printf("%u\n", unsigned(server.serverPort()));
    std::fflush(stdout);

    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* client = server.nextPendingConnection()) {
            // Parented to the client, so the upstream socket and both pipes go when the client is
            // deleted.
            auto* upstream = new QTcpSocket(client);
            for (QTcpSocket* socket : {client, upstream})
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // The round trip is split so both halves add up to it exactly. For example, an rtt of
            // 5 gives 2 ms toward upstream and 3 ms back.
            new DelayedPipe(client, upstream, rtt / 2, client);
            new DelayedPipe(upstream, client, rtt - rtt / 2, client);
            // Either end going ends the other: a server that vanishes is seen as one.
            QObject::connect(upstream, &QTcpSocket::disconnected, client,
                             [client] { client->disconnectFromHost(); });
            // Deleting the client later also frees the upstream socket and both pipes, since all
            // are its children.
            QObject::connect(client, &QTcpSocket::disconnected, client, [client, upstream] {
                upstream->disconnectFromHost();
                client->deleteLater();
            });
            upstream->connectToHost(host, port);
        }
    });
    return app.exec();
}
