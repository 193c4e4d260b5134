#pragma once

#include <QString>

// The resource path of the board picture of a family (":/images/....png"); empty for a family
// that has none.
QString boardPicture(quint8 family);
