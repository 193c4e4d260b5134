/*
 * Holds the fixed tables of firmware type codes and family codes with their translation keys,
 * along with the lookups over them. Each lookup is a linear search that returns a pointer into a
 * constant static list, or null or 0 when nothing matches. The keys are marked with
 * QT_TRANSLATE_NOOP so the translation tools collect them, while the tables keep the untranslated
 * keys for callers to translate in that context.
 */
#include "firmwaretypes.h"

#include <algorithm>

namespace {

// Each entry gives a type code, a second code that always matches a family in kFamilies, an
// airframe, and two translation keys. findFirmwareType returns the first entry whose code matches.
const QList<FirmwareTypeInfo> kTypes = {
    {6, 241, Airframe::MR, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_ZQ1_MR"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_ZQ1_MR")},
    {7, 241, Airframe::FW, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_ZQ1_FW"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_ZQ1_FW")},
    {8, 241, Airframe::QP, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_ZQ1_QP"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_ZQ1_QP")},
    {21, 241, Airframe::HC, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_ZQ1_HC"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_ZQ1_HC")},
    {9, 242, Airframe::MR, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R1_MR"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R1_MR")},
    {10, 242, Airframe::FW, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R1_FW"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R1_FW")},
    {11, 242, Airframe::QP, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R1_QP"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R1_QP")},
    {22, 242, Airframe::HC, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R1_HC"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R1_HC")},
    {23, 244, Airframe::MR, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_HIL_MR"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_HIL_MR")},
    {24, 244, Airframe::FW, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_HIL_FW"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_HIL_FW")},
    {25, 244, Airframe::QP, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_HIL_QP"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_HIL_QP")},
    {26, 244, Airframe::HC, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_HIL_HC"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_HIL_HC")},
    {32, 32, Airframe::None, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_PV"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_PV")},
    {33, 243, Airframe::MR, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R2_MR"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R2_MR")},
    {34, 243, Airframe::FW, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R2_FW"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R2_FW")},
    {35, 243, Airframe::QP, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R2_QP"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R2_QP")},
    {41, 246, Airframe::MR, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R3_MR"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R3_MR")},
    {42, 246, Airframe::FW, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R3_FW"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R3_FW")},
    {43, 246, Airframe::QP, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R3_QP"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R3_QP")},
    {47, 245, Airframe::MR, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R22_MR"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R22_MR")},
    {48, 245, Airframe::FW, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R22_FW"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R22_FW")},
    {49, 245, Airframe::QP, QT_TRANSLATE_NOOP("TKPutMainWindow", "FCVerionType_R22_QP"),
     QT_TRANSLATE_NOOP("TKPutMainWindow", "GNCType_R22_QP")},
};

// Holds one translation key per family code; these codes are the ones that appear as second codes
// in kTypes.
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
// Not every type of a family has a slot: codes 21, 22 and 26 appear in kTypes but in no slot, so
// familyTypes never returns them. Family 32 has a single type, repeated in all three slots.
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

// Both accessors hand out the static lists by reference, so callers see every entry without a
// copy.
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

// A slot outside 0 to 2, or an unknown family, gives 0. No slot holds 0, so callers can treat it
// as none.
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
        // Zero and repeated codes are dropped, so family 32 yields [32] and family 244 yields [23,
        // 24, 25], sorted ascending.
        if (code && !codes.contains(code))
            codes << code;
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

const char* firmwareTypeNameKey(quint8 code)
{
    const FirmwareTypeInfo* info = findFirmwareType(code);
    // The key is returned untranslated, and an unknown code gets kUnknownTypeNameKey.
    return info ? info->nameKey : kUnknownTypeNameKey;
}
