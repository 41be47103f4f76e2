#pragma once
// Shared helpers of the tests: temporary program folders and small file utilities.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A fresh program folder holding a copy of the archive module "7z.dll".
class ProgramFolderFixture {
public:
    explicit ProgramFolderFixture(bool withModule = true);
    QString path() const;  // with a trailing "/"
    QString file(const QString& name) const { return path() + name; }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& data);
QString fixture(const QString& name);
