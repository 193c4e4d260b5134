// demo-kit: what the demo needs besides the program: the two result sounds, and a firmware
// catalogue for the simulated controller.
//   demo-kit sounds AUDIO_DIR
//   demo-kit catalog DIR DEVICE_ID
#include "testimage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <cmath>
#include <cstdio>

namespace {

// Samples per second, used both for the sample times and in the header's rate fields.
constexpr int kRate = 22050;

// One note of a sound: frequency in hertz and length in seconds; wav plays a list of them back to
// back.
struct Tone
{
    double frequency;
    double seconds;
};

// 16-bit mono PCM: each tone with a short attack and an exponential fade, so it chimes.
QByteArray wav(const QList<Tone>& tones)
{
    QByteArray samples;
    for (const Tone& tone : tones) {
        // Each tone restarts its own time t at 0; 0.18 seconds gives 3969 samples.
        const int count = int(tone.seconds * kRate);
        for (int i = 0; i < count; ++i) {
            const double t = double(i) / kRate;
            // The attack ramps linearly to full over the first 10 ms, 220.5 samples, and the decay
            // reaches e^-4, about 2%, at the tone's end.
            const double attack = std::min(1.0, t / 0.01);
            const double envelope = attack * std::exp(-4.0 * t / tone.seconds);
            // A fundamental at 0.6 and its octave at 0.2 peak below 0.8; scaled by 0.7, the sample
            // stays under 0.56 of full scale, so qint16 never overflows.
            const double value = envelope * (0.6 * std::sin(2 * M_PI * tone.frequency * t) +
                                             0.2 * std::sin(4 * M_PI * tone.frequency * t));
            const qint16 sample = qint16(std::lround(value * 0.7 * 32767));
            char bytes[2];
            qToLittleEndian(sample, bytes);
            samples.append(bytes, 2);
        }
    }
    QByteArray out("RIFF");
    char word[4];
    auto put32 = [&](quint32 v) {
        qToLittleEndian(v, word);
        out.append(word, 4);
    };
    auto put16 = [&](quint16 v) {
        qToLittleEndian(v, word);
        out.append(word, 2);
    };
    // The RIFF size counts everything after its own field: the 36 remaining header bytes plus the
    // data.
    put32(quint32(36 + samples.size()));
    out.append("WAVEfmt ");
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(kRate);
    // Byte rate and block align follow from mono 16-bit audio: 2 bytes per sample, so 44100 bytes
    // a second.
    put32(kRate * 2);
    put16(2);
    put16(16);
    out.append("data");
    put32(quint32(samples.size()));
    return out + samples;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure just like a failed open, and both are reported with the
    // path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "demo-kit: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A firmware image with deterministic data, different for each type and version.
QByteArray image(quint8 type, quint8 major, quint8 minor, quint8 patch, int dataSize)
{
    // The generator seed mixes type, major and minor, so each catalogue file below has different
    // contents.
    return TestImage(dataSize)
        .type(type)
        .version(major, minor, patch)
        .builtOn(2026, 11, 28)
        .generated(0x12345678u ^ type ^ (quint32(major) << 8) ^ (quint32(minor) << 16))
        .bytes();
}

bool makeCatalog(const QString& dir, const QString& deviceId)
{
    // Writes each offer's image under files/, then a catalog.json that names them; the first
    // failed write stops it with false. Each image's data is 160 KiB plus 77 bytes.
    QDir().mkpath(dir + "/files");
    struct Offer
    {
        int fid;
        int sign;
        int major, minor, patch;
        const char* description;
        const char* descriptionEn;
    };
    // The doubled backslashes put a backslash and an n into the text, not a line break.
    const Offer offers[] = {
        {23, 1, 1, 4, 0, "稳定版：改进悬停稳定性\\n修复低电量告警",
         "Stable: steadier hover\\nfixes the low-battery warning"},
        {23, 2, 1, 5, 0, "开发版：新的航点规划\\n仅供测试",
         "Development: new waypoint planner\\nfor testing only"},
        {24, 1, 1, 4, 0, "稳定版：固定翼巡航改进", "Stable: better fixed-wing cruise"},
        {24, 2, 1, 5, 0, "开发版：固定翼自动降落", "Development: fixed-wing auto-landing"},
        {25, 1, 1, 4, 0, "稳定版：垂直起降过渡更平顺", "Stable: smoother VTOL transition"},
        {25, 2, 1, 5, 0, "开发版：新的过渡控制", "Development: new transition control"},
    };
    QJsonArray firmware;
    for (const Offer& o : offers) {
        const QString file =
            QStringLiteral("fw-%1-%2.%3.%4.bin").arg(o.fid).arg(o.major).arg(o.minor).arg(o.patch);
        if (!writeFile(dir + "/files/" + file,
                       image(quint8(o.fid), quint8(o.major), quint8(o.minor), quint8(o.patch),
                             160 * 1024 + 77)))
            return false;
        firmware.append(QJsonObject{{"fid", o.fid},
                                    {"sign", o.sign},
                                    {"file", file},
                                    {"description", QString::fromUtf8(o.description)},
                                    {"descriptionEn", QString::fromUtf8(o.descriptionEn)}});
    }
    // Earlier upgrades of the simulated controller; their files are served too.
    const QJsonArray last{
        QJsonObject{{"fid", 23},
                    {"dt", "2026-09-14T06:30:00.000+0000"},
                    {"path", "/files/fw-23-1.4.0.bin"},
                    {"version", "1.3.2"},
                    {"description", QString::fromUtf8("上一个稳定版")}},
        QJsonObject{{"fid", 23},
                    {"dt", "2026-03-02T09:15:00.000+0000"},
                    {"path", "/files/fw-23-1.4.0.bin"},
                    {"version", "1.2.0"},
                    {"description", QString::fromUtf8("早期版本")}},
    };
    const QJsonArray history{
        QJsonObject{{"fid", 23}, {"dt", "2026-09-14T06:30:00.000+0000"}, {"version", "1.3.2"}},
        QJsonObject{{"fid", 23}, {"dt", "2026-03-02T09:15:00.000+0000"}, {"version", "1.2.0"}},
        QJsonObject{{"fid", 24}, {"dt", "2025-11-20T02:05:00.000+0000"}, {"version", "1.1.4"}},
    };
    // The upgrade history sits under the device id given on the command line and holds both the
    // last list and the history list.
    const QJsonObject catalog{
        {"firmware", firmware},
        {"history", QJsonObject{{deviceId, QJsonObject{{"last", last}, {"history", history}}}}}};
    return writeFile(dir + "/catalog.json", QJsonDocument(catalog).toJson());
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // sounds writes a rising two-tone success chime and a falling failure one; catalog builds the
    // catalogue; any other arguments print usage and exit 2.
    if (args.size() == 3 && args[1] == "sounds") {
        QDir().mkpath(args[2]);
        const bool ok = writeFile(args[2] + "/succ.wav", wav({{784, 0.18}, {1047, 0.45}})) &&
                        writeFile(args[2] + "/fail.wav", wav({{392, 0.25}, {262, 0.55}}));
        return ok ? 0 : 1;
    }
    if (args.size() == 4 && args[1] == "catalog")
        return makeCatalog(args[2], args[3]) ? 0 : 1;
    std::fprintf(stderr, "usage: demo-kit sounds AUDIO_DIR | demo-kit catalog DIR DEVICE_ID\n");
    return 2;
}
