#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>

// A timestamped record of what crossed the line, for support: every frame sent and received
// (in hex, with its direction and the session state) and every timer event and question.
// Session keys and image bytes never appear: a frame carrying them is written as its head, its
// block index and the number of bytes left out. One trace may serve several links; each line
// names its port.
class LinkTrace
{
public:
    enum class Direction { Sent, Received };

    // Starts a new trace in `path`, replacing what was there. On failure `error` says why.
    bool open(const QString& path, QString* error);
    bool isOpen() const { return file.isOpen(); }
    // Where writing the trace failed and why ("12.345 s (No space left on device)"); empty
    // while every line went in. The trace ends there.
    QString failure() const { return lostAt; }
    QString path() const { return tracePath; }

    void frame(const QString& port, Direction direction, const uchar* bytes, int count,
               const char* state);
    void event(const QString& port, const QString& text, const char* state);

    // A frame as the trace writes it: hex, with the key or image part of a sent bootloader
    // frame replaced by its length.
    static QString describeSent(const uchar* bytes, int count);
    static QString hex(const uchar* bytes, int count);

private:
    void write(const QString& port, const char* state, const QString& text);

    QFile file;
    QElapsedTimer clock;
    QString lostAt;
    QString tracePath;
};
