#pragma once
#include <QIcon>

// Tolvik's icon, built into the programs: their windows and the tray show it.
QIcon Tolvik_Icon();
