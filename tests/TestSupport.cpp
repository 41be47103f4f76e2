#include "TestSupport.h"

#include <QFile>
#include <QtTest>

ProgramFolderFixture::ProgramFolderFixture(bool withModule)
{
    if (withModule)
        QFile::copy(QStringLiteral(SEVENZIP_MODULE), path() + QStringLiteral("7z.dll"));
}

QString ProgramFolderFixture::path() const
{
    return m_dir.path() + u'/';
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(data);
}

QString fixture(const QString& name)
{
    return QStringLiteral(FIXTURES_DIR "/") + name;
}
