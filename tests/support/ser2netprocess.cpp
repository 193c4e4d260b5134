#include "ser2netprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <vector>

namespace {

// Free ports on loopback, all different: each is held until every one is found.
QList<quint16> freePorts(int count)
{
    std::vector<std::unique_ptr<QTcpServer>> holders;
    QList<quint16> found;
    for (int i = 0; i < count; ++i) {
        holders.push_back(std::make_unique<QTcpServer>());
        if (!holders.back()->listen(QHostAddress::LocalHost, 0))
            return {};
        found << holders.back()->serverPort();
    }
    return found;
}

// Whether a socket listens on `port`, as the kernel lists them. Looked up rather than tried:
// binding the port to find out would take it from ser2net for that moment.
bool somebodyListens(quint16 port)
{
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            // "sl local_address rem_address st ...": the local port in hex, state 0A is LISTEN.
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() < 4 || fields.at(3) != "0A")
                continue;
            bool ok = false;
            if (fields.at(1).split(':').value(1).toUShort(&ok, 16) == port && ok)
                return true;
        }
    }
    return false;
}

} // namespace

QString Ser2netProcess::program()
{
    return QStandardPaths::findExecutable(
        QStringLiteral("ser2net"),
        {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/local/sbin")});
}

Ser2netProcess::Ser2netProcess(const QList<Served>& devices) : served(devices)
{
    start();
}

void Ser2netProcess::start()
{
    const QList<Served>& devices = served;
    process.reset();
    addresses.clear();
    ports = freePorts(devices.size());
    if (ports.size() != devices.size() || !dir.isValid())
        return;
    QByteArray config;
    for (int i = 0; i < devices.size(); ++i) {
        const bool rfc2217 = devices.at(i).scheme == Scheme::Rfc2217;
        // Without chardelay ser2net passes each byte on as it comes, as a rack would be set up.
        config += QStringLiteral("connection: &port%1\n"
                                 "  accepter: %2tcp,127.0.0.1,%3\n"
                                 "  connector: serialdev,%4,%5,local\n"
                                 "  options:\n"
                                 "    chardelay: false\n")
                      .arg(i)
                      .arg(rfc2217 ? QStringLiteral("telnet(rfc2217),") : QString())
                      .arg(ports.at(i))
                      .arg(devices.at(i).device, devices.at(i).line)
                      .toUtf8();
        addresses << QStringLiteral("%1://127.0.0.1:%2")
                         .arg(rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("socket"))
                         .arg(ports.at(i));
    }
    QFile file(dir.filePath(QStringLiteral("ser2net.yaml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
        return;
    file.close();
    process = std::make_unique<HelperProcess>(
        program(), QStringList{"-n", "-c", file.fileName(), "-P", dir.filePath("ser2net.pid")});
}

bool Ser2netProcess::waitListening(int ms)
{
    // A port found free can be taken by another program before ser2net binds it (an outgoing
    // connection's local port, say): then ser2net is started again on other ports.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            start();
        if (!process || ports.isEmpty())
            return false;
        // ser2net says nothing when it is ready: its ports taken tell.
        QElapsedTimer clock;
        clock.start();
        int ready = 0;
        while (ready < ports.size() && clock.elapsed() < ms &&
               process->process.state() == QProcess::Running) {
            if (somebodyListens(ports.at(ready)))
                ++ready;
            else
                QThread::msleep(10);
        }
        if (ready == ports.size())
            return true;
    }
    return false;
}
