/*
 * Reads a .ts translation file into a map from (context name, source text) to the translation and
 * whether it is finished. A file that cannot be opened gives an empty map.
 */
#pragma once

#include <QDomDocument>
#include <QFile>
#include <QMap>
#include <QPair>
#include <QString>

// A translation source file (.ts) as the tests read it.

using Key = QPair<QString, QString>; // context, source text

struct Entry
{
    QString translation;
    bool finished = false;
};

inline QMap<Key, Entry> readTs(const QString& path)
{
    QMap<Key, Entry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    QDomDocument doc;
    // A document that fails to parse has no root element, so the loop below finds no context and
    // the map stays empty.
    doc.setContent(&file);
    for (QDomElement context = doc.documentElement().firstChildElement("context");
         !context.isNull(); context = context.nextSiblingElement("context")) {
        const QString name = context.firstChildElement("name").text();
        for (QDomElement message = context.firstChildElement("message"); !message.isNull();
             message = message.nextSiblingElement("message")) {
            const QDomElement translation = message.firstChildElement("translation");
            Entry entry;
            entry.translation = translation.text();
            // Finished means the translation is not blank and the translation element has no type
            // attribute at all, whatever that attribute's value would be.
            entry.finished =
                !entry.translation.trimmed().isEmpty() && !translation.hasAttribute("type");
            // A second message with the same context and source replaces the first, so the last
            // one read wins.
            entries.insert({name, message.firstChildElement("source").text()}, entry);
        }
    }
    return entries;
}
