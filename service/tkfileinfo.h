#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

class QDomElement;

// One file of a download: its name, the URL it is fetched from, and its bytes once they arrived.
class TKFileInfo
{
public:
    TKFileInfo() = default;
    TKFileInfo(const TKFileInfo&) = delete;
    TKFileInfo& operator=(const TKFileInfo&) = delete;
    virtual ~TKFileInfo();

    bool parse(const QDomElement& file);

    bool isBootLoader = false;
    QString name;
    QString site;
    QString desc;
    QByteArray* buffer = nullptr; // owned; null until the file has arrived
    // Its detached signature (the file's address with ".sig"), when signatures are fetched:
    // `hasSignature` false when the service has none (`signatureNote` says how it answered).
    bool hasSignature = false;
    QByteArray signature;
    QString signatureNote;
};

// The files of one download and the firmware's descriptions, read from a files-list document.
class TKFileInfoList
{
public:
    TKFileInfoList() = default;
    TKFileInfoList(const TKFileInfoList&) = delete;
    TKFileInfoList& operator=(const TKFileInfoList&) = delete;
    virtual ~TKFileInfoList();

    bool loadFromXml(const QByteArray& bytes);
    bool parse(const QDomElement& root);
    int count() const { return entries.size(); }
    TKFileInfo* at(int index) const;
    void clear();
    // Runs at the start of every clear(), so that whoever is still filling the entries lets go
    // of them before they are deleted.
    void setBeforeClear(std::function<void()> hook) { beforeClear = std::move(hook); }
    QString description(const QString& language) const { return descriptions.value(language); }
    bool hasDescription(const QString& language) const { return descriptions.contains(language); }

private:
    QList<TKFileInfo*> entries;
    QMap<QString, QString> descriptions;
    std::function<void()> beforeClear;
};

// The files-list document of one file: English and Chinese description, the file's name, its URL
// and its description. The values are escaped, so text with "<" or "&" reads back unchanged, and
// characters that XML cannot hold are left out.
QString filesListDocument(const QString& english, const QString& chinese, const QString& name,
                          const QString& site, const QString& fileDescription);
// `text` without the characters that XML 1.0 cannot hold (controls other than tab, LF and CR,
// unpaired surrogates) and without the Unicode non-characters (U+FFFE, U+FFFF, U+FDD0..U+FDEF
// and their counterparts in every plane).
QString withoutNonXmlCharacters(const QString& text);
// The template itself (203 characters, lines ending in CR LF), placeholders %1 to %5.
QString filesListTemplate();
