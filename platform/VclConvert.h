#pragma once
// The class library's conversions that the settings and layout files rely on.

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

// Whole text as a 32-bit integer: leading blanks, a sign, decimal digits or hexadecimal
// led by "$", "x" or "0x" (hexadecimal up to FFFFFFFF wraps to a negative value).
// Throws EConvertError "'<s>' is not a valid integer value" for any other text; a text
// of more than 200 characters stands there as its first 200 and "...".
int StrToInt(const QString& s);
// The same for decimal digits only: "0x2" or "$2" is no integer here.
int DecimalStrToInt(const QString& s);

// Reads a text file's bytes (Windows-1250) line by line as the run-time library does.
// A line ends at LF or CR LF; a lone CR belongs to the line's text.
class TTextFileReader {
public:
    explicit TTextFileReader(const QByteArray& bytes);

    // The next line without its end; an empty text at the end of the file.
    QString ReadLine();
    bool Eof() const;
    // Skips codes 0..32 (line ends included), converts the next word like StrToInt and
    // skips the rest of its line. 0 at the end of the file. Throws EInOutError
    // "Invalid numeric input" for a word that is no integer.
    int ReadInteger();

private:
    void SkipLine();

    QString m_text;
    qsizetype m_pos = 0;
};

// Splits text into items as TStrings.DelimitedText does when it is set.
QStringList SplitDelimitedText(const QString& text, QChar delimiter = u';', QChar quote = u'"');
