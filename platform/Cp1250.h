#pragma once
// The fixed 8-bit code page of the program's files (Windows-1250).
// Bytes stay bytes in files; they become Unicode only where they meet a widget.

#include <QByteArray>
#include <QString>

QString FromCp1250(const QByteArray& bytes);
QString FromCp1250(const char* data, qsizetype size);
// A character that the code page lacks is written as '?'.
QByteArray ToCp1250(const QString& text);
// The text as the code page holds it: every character that it lacks is '?'.
QString Cp1250Text(const QString& text);

// The ANSI upper-case rule of the code page, byte for byte: every letter whose capital the
// code page holds becomes that capital (accented letters too); every other byte stays.
char Cp1250Upper(char c);
QByteArray Cp1250UpperCase(QByteArray bytes);
// The table behind Cp1250Upper, indexed by the unsigned byte.
const unsigned char* Cp1250UpperTable();
