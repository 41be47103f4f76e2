/*
 * Implements the class library's integer parsing, a line reader and a delimited-text splitter.
 * StrToInt, DecimalStrToInt and TTextFileReader::ReadInteger all parse through ParseInt, which
 * differ only in whether hexadecimal is allowed and which exception they throw. TTextFileReader
 * decodes the whole file from Windows-1250 once and moves one position through the text, which
 * ReadLine, SkipLine and ReadInteger share.
 */
#include "VclConvert.h"

#include "Cp1250.h"
#include "VclErrors.h"

#include <cstdint>
#include <optional>

namespace {

// Returns nullopt for any text that is not entirely an integer. Only spaces may lead, not tabs,
// and nothing may trail. A sign or prefix with no digits after it, such as "-", "$" or "0x", also
// gives nullopt.
std::optional<int> ParseInt(const QString& s, bool hexAllowed = true)
{
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n && s[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    bool hex = false;
    // The one-character prefixes "$", "x" and "X" are tried before "0x". "0x" is only a prefix
    // when a character follows the zero.
    if (hexAllowed && i < n && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
        hex = true;
        ++i;
    } else if (hexAllowed && i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i >= n)
        return std::nullopt;

    // Accumulated in 64 bits so that the range checks see the true value.
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = s[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + std::uint64_t(digit);
        // Checking after every digit keeps the 64-bit sum from overflowing and rejects anything
        // over 32 bits in either base.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (hex) {
        // Hexadecimal is a 32-bit pattern; the sign negates it with wrap-around.
        std::uint32_t bits = std::uint32_t(value);
        // "-$1" gives bits 0xFFFFFFFF and so -1. "$FFFFFFFF" also gives -1.
        if (negative)
            bits = 0u - bits;
        return std::int32_t(bits);
    }
    // The decimal range is -2147483648 to 2147483647. A minus sign allows one more than a plus
    // sign.
    if (negative ? value > 0x80000000ull : value > 0x7FFFFFFFull)
        return std::nullopt;
    return int(negative ? -std::int64_t(value) : std::int64_t(value));
}

bool IsControlOrBlank(QChar c)
{
    return c.unicode() <= 32;
}

bool IsSkipped(QChar c)
{
    // Unlike IsControlOrBlank, this leaves out NUL, so a NUL stays inside an unquoted item.
    return c.unicode() >= 1 && c.unicode() <= 32;
}

[[noreturn]] void raiseNotInteger(const QString& s)
{
    // A long line is shown by its start, so that the box stays readable.
    constexpr qsizetype shown = 200;
    if (s.size() <= shown)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    // When the 200th character is a high surrogate, 199 are shown so that the pair is not split.
    const qsizetype cut = s.at(shown - 1).isHighSurrogate() ? shown - 1 : shown;
    throw EConvertError(QStringLiteral("'%1...' is not a valid integer value").arg(s.left(cut)));
}
}  // namespace

int StrToInt(const QString& s)
{
    if (const auto v = ParseInt(s))
        return *v;
    raiseNotInteger(s);
}

int DecimalStrToInt(const QString& s)
{
    if (const auto v = ParseInt(s, false))
        return *v;
    raiseNotInteger(s);
}

TTextFileReader::TTextFileReader(const QByteArray& bytes) : m_text(FromCp1250(bytes)) {}

bool TTextFileReader::Eof() const
{
    return m_pos >= m_text.size();
}

QString TTextFileReader::ReadLine()
{
    const qsizetype lf = m_text.indexOf(u'\n', m_pos);
    const qsizetype end = lf < 0 ? m_text.size() : lf;
    qsizetype textEnd = end;
    // Only a CR right before an LF is dropped. The textEnd > m_pos check keeps an empty CR LF line
    // from reaching back before the line's start.
    if (lf >= 0 && textEnd > m_pos && m_text[textEnd - 1] == u'\r')
        --textEnd;
    const QString line = m_text.mid(m_pos, textEnd - m_pos);
    m_pos = lf < 0 ? m_text.size() : lf + 1;
    return line;
}

void TTextFileReader::SkipLine()
{
    const qsizetype lf = m_text.indexOf(u'\n', m_pos);
    m_pos = lf < 0 ? m_text.size() : lf + 1;
}

int TTextFileReader::ReadInteger()
{
    // Line ends count as blanks here, so the number may stand on a later line.
    while (m_pos < m_text.size() && IsControlOrBlank(m_text[m_pos]))
        ++m_pos;
    if (Eof())
        return 0;
    const qsizetype start = m_pos;
    // A word is taken as at most 32 characters. A longer one is parsed from its start, and its
    // remainder goes with the line.
    while (m_pos < m_text.size() && m_pos - start < 32 && !IsControlOrBlank(m_text[m_pos]))
        ++m_pos;
    const auto value = ParseInt(m_text.mid(start, m_pos - start));
    if (!value)
        throw EInOutError(QStringLiteral("Invalid numeric input"));
    // For example, "12 34\n56" read twice gives 12 and then 56.
    SkipLine();
    return *value;
}

// Codes 1 to 32 around items are skipped, and they also end an unquoted item. So "a b" gives "a"
// and "b", and "a;;b" gives "a", an empty item and "b".
QStringList SplitDelimitedText(const QString& text, QChar delimiter, QChar quote)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && IsSkipped(text[i]))
        ++i;
    while (i < n) {
        QString item;
        if (text[i] == quote) {
            qsizetype j = i + 1;
            bool closed = false;
            while (j < n) {
                if (text[j] == quote) {
                    // A doubled quote inside quotes stands for one quote character.
                    if (j + 1 < n && text[j + 1] == quote) {
                        item += quote;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                item += text[j];
                ++j;
            }
            if (!closed) {
                // The rest after the opening quote, as it stands, less its last character.
                const QString rest = text.mid(i + 1);
                // For example, the text "\"abc" yields "ab". Splitting stops here, so the item
                // below is not added.
                items << rest.left(qMax<qsizetype>(0, rest.size() - 1));
                break;
            }
            i = j + 1;
        } else {
            const qsizetype start = i;
            while (i < n && text[i] != delimiter && !IsSkipped(text[i]))
                ++i;
            item = text.mid(start, i - start);
        }
        items << item;
        while (i < n && IsSkipped(text[i]))
            ++i;
        if (i < n && text[i] == delimiter) {
            // A delimiter as the last character adds a trailing empty item, so "a;" gives "a" and
            // "".
            if (i == n - 1)
                items << QString();
            ++i;
            while (i < n && IsSkipped(text[i]))
                ++i;
        }
    }
    return items;
}
