#pragma once

#include <QStringList>

class QComboBox;

// Fills the port list with the given ports. Long paths (/dev/serial/by-id/...) are elided in the
// middle, so that both ends stay readable; each entry's tooltip is its whole path.
void fillPortList(QComboBox* list, const QStringList& paths);
