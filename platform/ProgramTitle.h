#pragma once
// The name by which GTivona and its updater meet: GTivona's application title, the title of
// its main window while no card is open, and the name the updater asks to close.

#include <QString>

inline const QString ProgramTitle = QStringLiteral("Gorvalis Tivona");
