/*
 * Starts fc-sim as a helper and reads its terminal paths from standard output.
 */
#include "fcsimprocess.h"

FcSimProcess::FcSimProcess(const QStringList& arguments) :
    HelperProcess(QStringLiteral("fc-sim"), arguments)
{}

QStringList FcSimProcess::portPaths(int count)
{
    QStringList paths{portPath()};
    while (paths.size() < count) {
        const QString path = nextLine();
        // An empty read ends the list early.
        if (path.isEmpty())
            break;
        paths << path;
    }
    return paths;
}
