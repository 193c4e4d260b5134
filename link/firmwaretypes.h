#pragma once

#include <QList>
#include <QtGlobal>

// What a firmware type code says about the board: its family, the airframe it flies, and the
// translation keys of its names. The keys are of the "TKPutMainWindow" context; whoever shows a
// name translates it.
enum class Airframe { None, MR, FW, QP, HC };

struct FirmwareTypeInfo
{
    quint8 code;
    quint8 family;
    Airframe airframe;
    const char* textKey; // shown in the firmware-type field
    const char* nameKey; // display name in lists
};

struct FirmwareFamilyInfo
{
    quint8 code;
    const char* nameKey;
};

// The family selected when nothing else is known.
constexpr quint8 kDefaultFamily = 244;
constexpr char kUnknownTypeNameKey[] = QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_UNKNOWN");

// Null for a code that is not in the table.
const FirmwareTypeInfo* findFirmwareType(quint8 code);
const QList<FirmwareTypeInfo>& firmwareTypes();
// The seven board families, in ascending code order.
const QList<FirmwareFamilyInfo>& firmwareFamilies();
const FirmwareFamilyInfo* findFirmwareFamily(quint8 code);
// The type offered in list slot 0, 1 or 2 of a family (multirotor, fixed wing, quadplane);
// 0 when the family or slot has none. Family 32 has type 32 in every slot.
quint8 familyTypeInSlot(quint8 family, int slot);
// The distinct types offered for a family, in ascending code order.
QList<quint8> familyTypes(quint8 family);
// The key of a type's display name, or of "unknown".
const char* firmwareTypeNameKey(quint8 code);
