#pragma once

#include <QString>

// A type's display name (or "unknown") in the words of the window's dictionary, which the
// command line loads for its English names.
QString firmwareTypeName(quint8 code);
