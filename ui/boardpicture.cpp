/*
 * Looks up a board family code in a fixed table of resource paths by linear search and returns the
 * first matching path.
 */
#include "boardpicture.h"

namespace {

struct FamilyPicture
{
    quint8 family;
    const char* path;
};

constexpr FamilyPicture kPictures[] = {
    {32, ":/images/PV.png"},      {241, ":/images/Keta.png"},   {242, ":/images/ORN.png"},
    {243, ":/images/Drovar.png"}, {244, ":/images/Veltra.png"}, {245, ":/images/Drovar2.png"},
    {246, ":/images/ORN2.png"},
};

} // namespace

QString boardPicture(quint8 family)
{
    for (const FamilyPicture& entry : kPictures) {
        if (entry.family == family)
            return QLatin1String(entry.path);
    }
    // A family not in the table, such as 0, gets an empty path.
    return {};
}
