/*
 * Builds the bytes the client sends (the greeting, the line settings, escaped data) and reads the
 * server's stream one byte at a time. The reader is a state machine whose state lasts between
 * feed() calls, so a command split across two reads is finished by the next call. Option requests
 * go to onOption(), which answers from the four per-option state arrays. COM port subnegotiations
 * become answers keyed by the client's command code. greeting() should come before feed(): it
 * marks the offered options as asked, so the server's agreement draws no second reply.
 */
#include "telnetcomport.h"

#include <QList>

namespace {

// Three bytes: IAC, the verb, the option.
QByteArray command(quint8 verb, quint8 option)
{
    QByteArray bytes;
    bytes.append(char(TelnetComPortCodec::Iac)).append(char(verb)).append(char(option));
    return bytes;
}

// IAC SB 44, the code, the value, IAC SE; the value is escaped so that a 0xFF in it, such as in a
// rate, is not read as the IAC of the closing IAC SE.
QByteArray comPortCommand(quint8 code, const QByteArray& value)
{
    QByteArray bytes;
    bytes.append(char(TelnetComPortCodec::Iac)).append(char(TelnetComPortCodec::Sb));
    bytes.append(char(TelnetComPortCodec::OptionComPort)).append(char(code));
    bytes.append(TelnetComPortCodec::escape(value));
    bytes.append(char(TelnetComPortCodec::Iac)).append(char(TelnetComPortCodec::Se));
    return bytes;
}

} // namespace

QByteArray TelnetComPortCodec::greeting()
{
    for (quint8 option : {OptionComPort, OptionBinary, OptionSuppressGoAhead})
        weWill[option] = true;
    for (quint8 option : {OptionBinary, OptionSuppressGoAhead})
        serverDoes[option] = true;
    return command(Will, OptionComPort) + command(Will, OptionBinary) + command(Do, OptionBinary) +
           command(Will, OptionSuppressGoAhead) + command(Do, OptionSuppressGoAhead);
}

QByteArray TelnetComPortCodec::lineSettings(quint32 baudRate)
{
    // Most significant byte first: 115200 is 0x0001C200, sent as 00 01 C2 00.
    QByteArray rate(4, '\0');
    for (int i = 0; i < 4; ++i)
        rate[i] = char((baudRate >> (8 * (3 - i))) & 0xFF); // network byte order
    return comPortCommand(SetBaudRate, rate) +
           comPortCommand(SetDataSize, QByteArray(1, char(kDataSize8))) +
           comPortCommand(SetParity, QByteArray(1, char(kParityNone))) +
           comPortCommand(SetStopSize, QByteArray(1, char(kStopSize1))) +
           comPortCommand(SetControl, QByteArray(1, char(kControlNoFlowControl))) +
           comPortCommand(PurgeData, QByteArray(1, char(kPurgeBoth)));
}

const QList<quint8>& TelnetComPortCodec::settingsCommands()
{
    static const QList<quint8> commands{SetBaudRate, SetDataSize, SetParity,
                                        SetStopSize, SetControl,  PurgeData};
    return commands;
}

// Data without 0xFF comes back as it is; the 8 extra bytes reserved are only a guess at how many
// get doubled.
QByteArray TelnetComPortCodec::escape(const QByteArray& data)
{
    if (!data.contains(char(Iac)))
        return data;
    QByteArray escaped;
    escaped.reserve(data.size() + 8);
    for (const char byte : data) {
        escaped.append(byte);
        if (quint8(byte) == Iac)
            escaped.append(byte);
    }
    return escaped;
}

bool TelnetComPortCodec::weUse(quint8 option)
{
    return option == OptionComPort || option == OptionBinary || option == OptionSuppressGoAhead;
}

bool TelnetComPortCodec::serverMayUse(quint8 option)
{
    return option == OptionBinary || option == OptionSuppressGoAhead;
}

void TelnetComPortCodec::feed(const char* bytes, int count, QByteArray* data, QByteArray* replies)
{
    for (int i = 0; i < count; ++i) {
        const quint8 byte = quint8(bytes[i]);
        switch (reading) {
        case Reading::Data:
            // A lone IAC switches to a command; the byte after it decides what it means.
            if (byte == Iac)
                reading = Reading::Command;
            else
                data->append(char(byte));
            break;
        case Reading::Command:
            // IAC IAC is one data byte of value 0xFF.
            if (byte == Iac) {
                data->append(char(byte));
                reading = Reading::Data;
            } else if (byte >= Will && byte <= Dont) {
                verb = byte;
                reading = Reading::Option;
            } else if (byte == Sb) {
                subnegotiation.clear();
                reading = Reading::Subnegotiation;
            } else
                reading = Reading::Data; // NOP, go-ahead and the like carry nothing here
            break;
        case Reading::Option:
            onOption(verb, byte, replies);
            reading = Reading::Data;
            break;
        case Reading::Subnegotiation:
            if (byte == Iac)
                reading = Reading::SubnegotiationCommand;
            else
                subnegotiation.append(char(byte));
            break;
        // Inside a subnegotiation, IAC IAC is a 0xFF value byte and IAC SE ends it; after any
        // other byte the subnegotiation is dropped unrecorded.
        case Reading::SubnegotiationCommand:
            if (byte == Iac) {
                subnegotiation.append(char(byte));
                reading = Reading::Subnegotiation;
            } else {
                if (byte == Se)
                    onSubnegotiation();
                reading = Reading::Data;
            }
            break;
        }
    }
}

void TelnetComPortCodec::onOption(quint8 request, quint8 option, QByteArray* replies)
{
    switch (request) {
    // For an option we use, WILL is sent only when we had not agreed yet. Any other option gets
    // WONT once; a repeated DO is then ignored.
    case Do:
        if (weUse(option)) {
            if (!weWill[option])
                replies->append(command(Will, option));
            weWill[option] = true;
            if (option == OptionComPort)
                comPortState = ComPortState::Accepted;
        } else if (!weRefused[option]) {
            replies->append(command(Wont, option));
            weRefused[option] = true;
        }
        break;
    // WONT goes out only if we had agreed; DONT for the COM port option marks it refused even when
    // we had not agreed.
    case Dont:
        if (option == OptionComPort)
            comPortState = ComPortState::Refused;
        if (weWill[option])
            replies->append(command(Wont, option));
        weWill[option] = false;
        break;
    // Mirrors DO for the server's side: only binary and suppress go-ahead are accepted from it,
    // and every other option is refused once.
    case Will:
        if (serverMayUse(option)) {
            if (!serverDoes[option])
                replies->append(command(Do, option));
            serverDoes[option] = true;
        } else if (!serverRefused[option]) {
            replies->append(command(Dont, option));
            serverRefused[option] = true;
        }
        break;
    case Wont:
        if (serverDoes[option])
            replies->append(command(Dont, option));
        serverDoes[option] = false;
        break;
    }
}

void TelnetComPortCodec::onSubnegotiation()
{
    // Subnegotiations for other options, or with no command code, are ignored.
    if (subnegotiation.size() < 2 || quint8(subnegotiation.at(0)) != OptionComPort)
        return;
    const quint8 code = quint8(subnegotiation.at(1));
    // The server's code 101 is stored as SetBaudRate (1); a later answer to the same command
    // replaces the earlier one.
    if (code >= kServerOffset)
        answers.insert(quint8(code - kServerOffset), subnegotiation.mid(2));
}
