/*
 * Turns the per-port JSON results of a flash into text: a padded table with one row per result,
 * followed by a message line for each failed port and each written port whose report failed.
 * reportLine also gives that report line on its own. reportFailed decides both the RESULT cell and
 * which written ports get a trailing line.
 */
#include "fleetsummary.h"

#include <QStringList>

namespace {

// A missing member or version reads as an empty string and shows as "-". A failed port or a write
// that was not read back therefore still fills its column.
QString versionOf(const QJsonObject& result, const char* member)
{
    const QString version = result[QLatin1String(member)].toObject()["version"].toString();
    return version.isEmpty() ? QStringLiteral("-") : version;
}

} // namespace

QString reportLine(const QJsonObject& result)
{
    // Without the reportFailed flag the line is "written; " followed by whatever reportError
    // holds, even when that is empty.
    const QString reportError = result["reportError"].toString();
    if (!result["reportFailed"].toBool())
        return QStringLiteral("written; ") + reportError;
    return QStringLiteral("written, report failed: %1; the service's upgrade history will miss "
                          "this upgrade")
        .arg(reportError.isEmpty() ? QStringLiteral("no answer") : reportError);
}

// A result that is not ok never counts here, even if it carries reportFailed. It gets its error
// line instead of the report line.
bool reportFailed(const QJsonObject& result)
{
    return result["ok"].toBool() && result["reportFailed"].toBool();
}

QString fleetSummary(const QList<QJsonObject>& results)
{
    const QStringList headings{"PORT", "RESULT", "TIME", "IMAGE", "RUNNING"};
    QList<QStringList> rows;
    for (const QJsonObject& result : results) {
        // The RESULT cell is chosen in order: not ok gives FAILED before the report is looked at.
        // The five cells match the five headings, which the width loop below relies on.
        rows << QStringList{
            result["port"].toString(),
            !result["ok"].toBool() ? QStringLiteral("FAILED")
            : reportFailed(result) ? QStringLiteral("updated, report failed")
                                   : QStringLiteral("updated"),
            QStringLiteral("%1 s").arg(result["seconds"].toDouble(), 0, 'f', 1),
            versionOf(result, "image"),
            // Present once the written image has been read back from the running controller.
            versionOf(result, "running"),
        };
    }
    // Each column is as wide as its heading or its longest cell. For example, PORT (4) against
    // "/dev/ttyACM0" (12) gives 12.
    QVector<int> widths(headings.size());
    for (int c = 0; c < headings.size(); ++c) {
        widths[c] = headings[c].size();
        for (const QStringList& row : rows)
            widths[c] = qMax(widths[c], row[c].size());
    }
    auto line = [&widths](const QStringList& cells) {
        QString text;
        for (int c = 0; c < cells.size(); ++c) {
            // The time is a number: right-aligned; the last column needs no padding.
            if (c == 2)
                text += cells[c].rightJustified(widths[c]);
            else
                text += c + 1 < cells.size() ? cells[c].leftJustified(widths[c]) : cells[c];
            // Two spaces separate columns, and none follow the last cell.
            if (c + 1 < cells.size())
                text += QStringLiteral("  ");
        }
        return text + QLatin1Char('\n');
    };
    QString table = line(headings);
    for (const QStringList& row : rows)
        table += line(row);
    // The messages follow the table in the same order as the rows. A port that is ok and whose
    // report went through adds no line.
    for (const QJsonObject& result : results) {
        if (!result["ok"].toBool())
            table += QStringLiteral("%1: %2\n")
                         .arg(result["port"].toString(), result["error"].toString());
        else if (reportFailed(result))
            table += QStringLiteral("%1: %2\n").arg(result["port"].toString(), reportLine(result));
    }
    return table;
}
