/*
 * Reads a files-list XML document into TKFileInfoList and builds such a document for one file. The
 * root's desc children give descriptions for en_US and zh_CN only. Each file element under files
 * becomes a heap TKFileInfo that the list owns and deletes on clear. Building a document fills a
 * fixed template, escaping each value and dropping characters XML cannot hold, so the result
 * parses back.
 */
#include "tkfileinfo.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

QString childText(const QDomElement& parent, const char* name)
{
    // A missing child yields a null element whose text is empty, so absent fields read as empty
    // strings.
    return parent.firstChildElement(QLatin1String(name)).text();
}

} // namespace

TKFileInfo::~TKFileInfo()
{
    delete buffer;
}

bool TKFileInfo::parse(const QDomElement& file)
{
    // Only the exact text "true" sets the flag; "True" or "1" leave it false.
    isBootLoader = file.attribute(QStringLiteral("isBootLoader")) == QLatin1String("true");
    name = childText(file, "name").trimmed();
    site = childText(file, "site").trimmed();
    desc = childText(file, "desc").trimmed();
    return true;
}

TKFileInfoList::~TKFileInfoList()
{
    clear();
}

bool TKFileInfoList::loadFromXml(const QByteArray& bytes)
{
    QDomDocument doc;
    // Empty input, malformed XML or no root element all fail; namespace processing is off.
    if (bytes.isEmpty() || !doc.setContent(bytes, false) || doc.documentElement().isNull())
        return false;
    return parse(doc.documentElement());
}

bool TKFileInfoList::parse(const QDomElement& root)
{
    // Only descriptions are reset here; entries are not, so parsing a second document appends its
    // files to those already held.
    descriptions.clear();
    const QDomElement desc = root.firstChildElement(QStringLiteral("desc"));
    if (!desc.isNull()) {
        for (const char* language : {"en_US", "zh_CN"}) {
            const QDomElement text = desc.firstChildElement(QLatin1String(language));
            if (!text.isNull())
                descriptions.insert(QLatin1String(language), text.text());
        }
    }
    const QDomElement files = root.firstChildElement(QStringLiteral("files"));
    // Without a files element the null element has no children, so the loop runs zero times and
    // parse still returns true.
    for (QDomElement file = files.firstChildElement(QStringLiteral("file")); !file.isNull();
         file = file.nextSiblingElement(QStringLiteral("file"))) {
        auto* entry = new TKFileInfo;
        entry->parse(file);
        entries.append(entry);
    }
    return true;
}

TKFileInfo* TKFileInfoList::at(int index) const
{
    return (index >= 0 && index < entries.size()) ? entries.at(index) : nullptr;
}

void TKFileInfoList::clear()
{
    // The hook runs before deletion so that whoever is still writing into an entry drops its
    // pointer first.
    if (beforeClear)
        beforeClear();
    qDeleteAll(entries);
    entries.clear();
}

QString filesListTemplate()
{
    return QStringLiteral("<config>\r\n"
                          "<desc>\r\n"
                          "<en_US>\r\n"
                          "%1</en_US>\r\n"
                          "<zh_CN>\r\n"
                          "%2</zh_CN>\r\n"
                          "</desc>\r\n"
                          "<files>\r\n"
                          "<file isBootLoader= \"false\">\r\n"
                          "            <name>%3</name>\r\n"
                          "<site>\r\n"
                          "%4</site>\r\n"
                          "<desc>%5</desc>\r\n"
                          "</file>\r\n"
                          "</files>\r\n"
                          "</config>\r\n");
}

QString withoutNonXmlCharacters(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        uint code = c.unicode();
        int units = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            units = 2;
        } else if (c.isSurrogate()) {
            continue; // unpaired
        }
        const bool control = code < 0x20 && code != 0x09 && code != 0x0A && code != 0x0D;
        // The mask test catches the last two code points of every plane, for example 0xFFFE,
        // 0xFFFF, 0x1FFFE and 0x1FFFF.
        const bool nonCharacter = (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
        if (!control && !nonCharacter)
            kept.append(text.midRef(i, units));
        // For a surrogate pair this skips the low half, which was already appended with the high
        // half.
        i += units - 1;
    }
    return kept;
}

QString filesListDocument(const QString& english, const QString& chinese, const QString& name,
                          const QString& site, const QString& fileDescription)
{
    // Service text may hold "<" or "&", or characters XML has no place for; either would break
    // the document and with it the whole download.
    auto safe = [](const QString& text) { return withoutNonXmlCharacters(text).toHtmlEscaped(); };
    // The five-argument arg substitutes in one pass, so a "%2" inside the escaped English text is
    // kept as written.
    return filesListTemplate().arg(safe(english), safe(chinese), safe(name), safe(site),
                                   safe(fileDescription));
}
