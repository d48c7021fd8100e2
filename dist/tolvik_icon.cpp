#include "dist/tolvik_icon.h"

QIcon Tolvik_Icon() { return QIcon(QStringLiteral(":/tolvik.svg")); }
