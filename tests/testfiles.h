#pragma once

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtTest>

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.errorString()));
    f.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QDom writes attributes in hash order, which changes from run to run; this puts the attributes
// of every tag in name order so that rewritten files can be compared byte for byte.
inline QByteArray withSortedAttributes(const QByteArray& xml)
{
    static const QRegularExpression tag(
        QStringLiteral(R"(<(\w+)((?:\s+[\w:]+="[^"]*")+)(\s*/?)>)"));
    static const QRegularExpression attribute(QStringLiteral(R"([\w:]+="[^"]*")"));
    QString text = QString::fromUtf8(xml);
    QString out;
    int last = 0;
    auto it = tag.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        QStringList attributes;
        auto ai = attribute.globalMatch(m.captured(2));
        while (ai.hasNext())
            attributes << ai.next().captured(0);
        attributes.sort();
        out += text.midRef(last, m.capturedStart() - last);
        out += '<' + m.captured(1) + ' ' + attributes.join(' ') + m.captured(3) + '>';
        last = m.capturedEnd();
    }
    out += text.midRef(last);
    return out.toUtf8();
}
