#pragma once

#include <QByteArray>
#include <QHash>

// The client's side of telnet with the COM port control option (RFC 854, RFC 2217): the bytes it
// sends to set the line, and a reader that takes the server's stream apart into the line's data,
// the answers to its option requests and its replies to the line settings. No I/O.
class TelnetComPortCodec
{
public:
    // Telnet commands and options used here.
    enum : quint8 {
        Se = 240,
        Sb = 250,
        Will = 251,
        Wont = 252,
        Do = 253,
        Dont = 254,
        Iac = 255,
        OptionBinary = 0,
        OptionEcho = 1,
        OptionSuppressGoAhead = 3,
        OptionComPort = 44,
    };
    // COM port option commands, client to server; the server answers each with the code + 100.
    enum ComPortCommand : quint8 {
        SetBaudRate = 1,
        SetDataSize = 2,
        SetParity = 3,
        SetStopSize = 4,
        SetControl = 5,
        PurgeData = 12,
    };
    static constexpr quint8 kServerOffset = 100;
    static constexpr quint8 kDataSize8 = 8;
    static constexpr quint8 kParityNone = 1;
    static constexpr quint8 kStopSize1 = 1;
    static constexpr quint8 kControlNoFlowControl = 1;
    static constexpr quint8 kPurgeBoth = 3;

    enum class ComPortState { Unknown, Accepted, Refused };

    // What the client sends first: it offers the COM port option, binary both ways and no
    // go-ahead, and counts them as asked.
    QByteArray greeting();
    // The line at `baudRate` 8N1 without flow control, then both of the server's buffers purged.
    static QByteArray lineSettings(quint32 baudRate);
    // The commands lineSettings() sends, each answered by the server once.
    static const QList<quint8>& settingsCommands();
    // Data for the line, with every 0xFF doubled.
    static QByteArray escape(const QByteArray& data);

    // Reads what the server sent: the line's data is appended to `data`, the answers the server's
    // option requests call for to `replies`.
    void feed(const char* bytes, int count, QByteArray* data, QByteArray* replies);

    ComPortState comPort() const { return comPortState; }
    // The server's answer to a COM port command (its value bytes), once it came.
    bool answered(quint8 command) const { return answers.contains(command); }
    QByteArray answer(quint8 command) const { return answers.value(command); }

private:
    enum class Reading { Data, Command, Option, Subnegotiation, SubnegotiationCommand };

    void onOption(quint8 verb, quint8 option, QByteArray* replies);
    void onSubnegotiation();
    static bool weUse(quint8 option);
    static bool serverMayUse(quint8 option);

    Reading reading = Reading::Data;
    quint8 verb = 0;
    QByteArray subnegotiation;
    // RFC 1143's rule against loops, in short: answer only a request that changes the state.
    bool weWill[256] = {};
    bool weRefused[256] = {};
    bool serverDoes[256] = {};
    bool serverRefused[256] = {};
    ComPortState comPortState = ComPortState::Unknown;
    QHash<quint8, QByteArray> answers;
};
