/*
 * Gives a firmware type code's display name through the main window's translation dictionary.
 */
#include "firmwaretypename.h"

#include "firmwaretypes.h"

#include <QCoreApplication>

QString firmwareTypeName(quint8 code)
{
    return QCoreApplication::translate("TKPutMainWindow", firmwareTypeNameKey(code));
}
