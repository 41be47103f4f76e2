#pragma once
// The fixed 8-bit code page of the program's files (Windows-1250).
// Bytes stay bytes in files; they become Unicode only where they meet a widget.

#include <QByteArray>
#include <QString>

QString FromCp1250(const QByteArray& bytes);
QString FromCp1250(const char* data, qsizetype size);
// A character that the code page lacks is written as '?'.
QByteArray ToCp1250(const QString& text);
