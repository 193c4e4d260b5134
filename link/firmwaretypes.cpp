#include "firmwaretypes.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

const QList<FirmwareTypeInfo> kTypes = {
    {6, 241, Airframe::MR, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_ZQ1_MR"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_ZQ1_MR"), "Keta.png"},
    {7, 241, Airframe::FW, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_ZQ1_FW"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_ZQ1_FW"), "Keta.png"},
    {8, 241, Airframe::QP, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_ZQ1_QP"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_ZQ1_QP"), "Keta.png"},
    {21, 241, Airframe::HC, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_ZQ1_HC"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_ZQ1_HC"), "Keta.png"},
    {9, 242, Airframe::MR, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R1_MR"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R1_MR"), "ORN.png"},
    {10, 242, Airframe::FW, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R1_FW"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R1_FW"), "ORN.png"},
    {11, 242, Airframe::QP, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R1_QP"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R1_QP"), "ORN.png"},
    {22, 242, Airframe::HC, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R1_HC"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R1_HC"), "ORN.png"},
    {23, 244, Airframe::MR, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_HIL_MR"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_HIL_MR"), "Veltra.png"},
    {24, 244, Airframe::FW, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_HIL_FW"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_HIL_FW"), "Veltra.png"},
    {25, 244, Airframe::QP, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_HIL_QP"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_HIL_QP"), "Veltra.png"},
    {26, 244, Airframe::HC, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_HIL_HC"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_HIL_HC"), "Veltra.png"},
    {32, 32, Airframe::None, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_PV"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_PV"), "PV.png"},
    {33, 243, Airframe::MR, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R2_MR"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R2_MR"), "Drovar.png"},
    {34, 243, Airframe::FW, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R2_FW"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R2_FW"), "Drovar.png"},
    {35, 243, Airframe::QP, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R2_QP"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R2_QP"), "Drovar.png"},
    {41, 246, Airframe::MR, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R3_MR"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R3_MR"), "ORN2.png"},
    {42, 246, Airframe::FW, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R3_FW"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R3_FW"), "ORN2.png"},
    {43, 246, Airframe::QP, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R3_QP"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R3_QP"), "ORN2.png"},
    {47, 245, Airframe::MR, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R22_MR"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R22_MR"), "Drovar2.png"},
    {48, 245, Airframe::FW, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R22_FW"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R22_FW"), "Drovar2.png"},
    {49, 245, Airframe::QP, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R22_QP"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R22_QP"), "Drovar2.png"},
};

const QList<FirmwareFamilyInfo> kFamilies = {
    {32, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVersionType_PV")},
    {241, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_ZQ1")},
    {242, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R1")},
    {243, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R2")},
    {244, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_HIL")},
    {245, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R22")},
    {246, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVersionType_R3")},
};

// Slots 0, 1, 2 of each family's type list.
struct FamilySlots
{
    quint8 family;
    quint8 types[3];
};
constexpr FamilySlots kSlots[] = {
    {241, {6, 7, 8}},    {242, {9, 10, 11}},  {243, {33, 34, 35}}, {244, {23, 24, 25}},
    {245, {47, 48, 49}}, {246, {41, 42, 43}}, {32, {32, 32, 32}},
};

} // namespace

const FirmwareTypeInfo* findFirmwareType(quint8 code)
{
    for (const FirmwareTypeInfo& info : kTypes) {
        if (info.code == code)
            return &info;
    }
    return nullptr;
}

const QList<FirmwareTypeInfo>& firmwareTypes()
{
    return kTypes;
}

const QList<FirmwareFamilyInfo>& firmwareFamilies()
{
    return kFamilies;
}

const FirmwareFamilyInfo* findFirmwareFamily(quint8 code)
{
    for (const FirmwareFamilyInfo& info : kFamilies) {
        if (info.code == code)
            return &info;
    }
    return nullptr;
}

quint8 familyTypeInSlot(quint8 family, int slot)
{
    if (slot < 0 || slot > 2)
        return 0;
    for (const FamilySlots& entry : kSlots) {
        if (entry.family == family)
            return entry.types[slot];
    }
    return 0;
}

QList<quint8> familyTypes(quint8 family)
{
    QList<quint8> codes;
    for (int slot = 0; slot < 3; ++slot) {
        const quint8 code = familyTypeInSlot(family, slot);
        if (code && !codes.contains(code))
            codes << code;
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

QString firmwareTypeName(quint8 code)
{
    const FirmwareTypeInfo* info = findFirmwareType(code);
    return QCoreApplication::translate("TKPutMainWindow",
                                       info ? info->nameKey : kUnknownTypeNameKey);
}
