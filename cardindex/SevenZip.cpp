/*
 * Loads the archive module from the program folder with dlopen, resolves its entry points into
 * typed pointers, and wraps them as ZIP readers, writers and in-memory member reads. Each
 * TInArchive and TOutArchive owns its own SevenZipModule, so the module is opened when the object
 * is made and closed when it is destroyed. LoadArchiveModule gives one shared const instance that
 * ReadArchiveMembers uses. Module calls that take an error buffer go through check, which turns a
 * nonzero return into ESevenZipError. A reader must be opened before ExtractTo, and a writer gets
 * its handle in its constructor before any file is added.
 */
#include "SevenZip.h"

#include "Application.h"
#include "FileUtil.h"
#include "VclErrors.h"
#include "sevenzip.h"

#include <QFile>

#include <cctype>
#include <cstring>
#include <vector>

#include <dlfcn.h>

// The loaded module and its entry points.
class SevenZipModule {
public:
    SevenZipModule()
    {
        const QString path = ProgramFolder() + QString::fromUtf16(SevenZipModuleName);
        // RTLD_NOW resolves the module's own undefined symbols at load, so a broken module fails
        // here rather than on a later call; RTLD_LOCAL keeps its symbols out of the global
        // namespace.
        m_handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle == nullptr)
            throw ESevenZipError(QStringLiteral("Cannot load the archive module '%1': %2")
                                     .arg(path, QString::fromLocal8Bit(::dlerror())));
        // A missing entry point leaves the object unconstructed, and its destructor would not run,
        // so the handle is closed here before the error goes on.
        try {
            resolve(readerOpen, "sz_reader_open");
            resolve(readerExtractAll, "sz_reader_extract_all");
            resolve(readerClose, "sz_reader_close");
            resolve(writerNew, "sz_writer_new");
            resolve(writerAdd, "sz_writer_add");
            resolve(writerSetLevel, "sz_writer_set_level");
            resolve(writerSave, "sz_writer_save");
            resolve(writerFree, "sz_writer_free");
            resolve(writerSaveNew, "sz_writer_save_new");
            resolve(readMembers, "sz_read_members");
            resolve(freeMembers, "sz_free_members");
            resolve(directReads, "sz_direct_reads");
        } catch (...) {
            ::dlclose(m_handle);
            throw;
        }
    }
    ~SevenZipModule() { ::dlclose(m_handle); }
    // Copying is forbidden so that two objects never dlclose the same handle.
    SevenZipModule(const SevenZipModule&) = delete;
    SevenZipModule& operator=(const SevenZipModule&) = delete;

    // Runs a module function that reports through an error buffer.
    template <typename F> void check(F&& call) const
    {
        // The buffer starts zeroed: when the call fails without writing a message, err[0] stays
        // '\0' and the generic text is used.
        char err[1024] = {};
        if (call(err, sizeof err) != 0)
            throw ESevenZipError(err[0] != '\0' ? QString::fromUtf8(err) : QStringLiteral("The archive module failed"));
    }

    // Each pointer takes its type from the header's declaration, so calls through it are checked
    // against that signature.
    decltype(&sz_reader_open) readerOpen = nullptr;
    decltype(&sz_reader_extract_all) readerExtractAll = nullptr;
    decltype(&sz_reader_close) readerClose = nullptr;
    decltype(&sz_writer_new) writerNew = nullptr;
    decltype(&sz_writer_add) writerAdd = nullptr;
    decltype(&sz_writer_set_level) writerSetLevel = nullptr;
    decltype(&sz_writer_save) writerSave = nullptr;
    decltype(&sz_writer_free) writerFree = nullptr;
    decltype(&sz_writer_save_new) writerSaveNew = nullptr;
    decltype(&sz_read_members) readMembers = nullptr;
    decltype(&sz_free_members) freeMembers = nullptr;
    decltype(&sz_direct_reads) directReads = nullptr;

private:
    template <typename T> void resolve(T& function, const char* name)
    {
        function = reinterpret_cast<T>(::dlsym(m_handle, name));
        if (function == nullptr)
            throw ESevenZipError(QStringLiteral("The archive module has no function %1").arg(QLatin1String(name)));
    }

    void* m_handle = nullptr;
};

IInArchive CreateInArchive()
{
    return IInArchive(new TInArchive);
}

IOutArchive CreateOutArchive()
{
    return IOutArchive(new TOutArchive);
}

TInArchive::TInArchive() : m_module(std::make_unique<SevenZipModule>()) {}

TInArchive::~TInArchive()
{
    m_module->readerClose(m_reader);
}

void TInArchive::OpenFile(const QString& path)
{
    // A second OpenFile releases the previous archive first, and the pointer is reset so the
    // released reader is not used again.
    m_module->readerClose(m_reader);
    m_reader = nullptr;
    const QByteArray name = QFile::encodeName(path);
    m_module->check(
        [&](char* err, size_t errlen) { return m_module->readerOpen(name.constData(), &m_reader, err, errlen); });
}

void TInArchive::ExtractTo(const QString& folder)
{
    // ExtractTo without a successful OpenFile throws.
    if (m_reader == nullptr)
        throw ESevenZipError(QStringLiteral("No archive is open"));
    const QByteArray name = QFile::encodeName(folder);
    m_module->check(
        [&](char* err, size_t errlen) { return m_module->readerExtractAll(m_reader, name.constData(), err, errlen); });
}

TOutArchive::TOutArchive() : m_module(std::make_unique<SevenZipModule>())
{
    // A null writer handle is reported as out of memory.
    m_writer = m_module->writerNew();
    if (m_writer == nullptr)
        throw ESevenZipError(QStringLiteral("Out of memory"));
}

TOutArchive::~TOutArchive()
{
    m_module->writerFree(m_writer);
}

void TOutArchive::AddFile(const QString& path, const QString& memberName)
{
    // The path goes in the file system's encoding and the member name as UTF-8.
    m_module->writerAdd(m_writer, QFile::encodeName(path).constData(), memberName.toUtf8().constData());
}

void TOutArchive::SetProperty(const QString& name, std::uint32_t value)
{
    // Only the property "X", in either case, is accepted, with a level from 0 to 9; writeCard's
    // SetProperty("X", 2) sets level 2.
    if (name.compare(u"X", Qt::CaseInsensitive) != 0)
        throw ESevenZipError(QStringLiteral("Unknown archive property '%1'").arg(name));
    if (value > 9)
        throw ESevenZipError(QStringLiteral("Invalid compression level %1").arg(value));
    m_module->writerSetLevel(m_writer, value);
}

void TOutArchive::SaveToFile(const QString& path)
{
    CheckMayReplace(path);
    const QByteArray name = QFile::encodeName(path);
    m_module->check(
        [&](char* err, size_t errlen) { return m_module->writerSave(m_writer, name.constData(), err, errlen); });
}

void TOutArchive::SaveToNewFile(const QString& path, const QString& like)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray old = QFile::encodeName(like);
    m_module->check([&](char* err, size_t errlen) {
        return m_module->writerSaveNew(m_writer, name.constData(), old.constData(), err, errlen);
    });
}

namespace {
// Keeps each wanted name both as QString and as UTF-8 at the same index; pickMember gets it as its
// context.
struct WantedMembers {
    const QStringList& names;
    std::vector<QByteArray> utf8;
};

bool sameAsciiLetters(const char* a, const char* b, size_t n)
{
    // The cast to unsigned char keeps bytes above 127 valid arguments for tolower.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The slot of a member name: the wanted name it equals without regard to case.
int pickMember(void* context, const char* name, int* exact)
{
    // The exact pass comes first so that the exact spelling wins. For the wanted name "Card.tbl"
    // and the member "CARD.TBL", the first pass fails, ".TBL" and ".tbl" match, and the case-blind
    // compare returns slot 0 with *exact set to 0. A return of -1 means the member is not wanted.
    const auto& wanted = *static_cast<const WantedMembers*>(context);
    const size_t length = std::strlen(name);
    for (size_t i = 0; i < wanted.utf8.size(); ++i) {
        if (wanted.utf8[i] == name) {
            *exact = 1;
            return int(i);
        }
    }
    for (size_t i = 0; i < wanted.utf8.size(); ++i) {
        // A name whose last four bytes differ from the wanted name's, ASCII letter case aside,
        // cannot be it (the members' extensions are plain ASCII): no text to convert.
        const QByteArray& w = wanted.utf8[i];
        // Names shorter than four bytes are never matched without regard to case.
        if (length < 4 || w.size() < 4 || !sameAsciiLetters(name + length - 4, w.constData() + w.size() - 4, 4))
            continue;
        if (QString::fromUtf8(name, qsizetype(length)).compare(wanted.names.at(qsizetype(i)), Qt::CaseInsensitive)
            == 0) {
            *exact = 0;
            return int(i);
        }
    }
    return -1;
}
}  // namespace

IArchiveModule LoadArchiveModule()
{
    return std::make_shared<const SevenZipModule>();
}

QList<TArchiveMember> ReadArchiveMembers(const SevenZipModule& module, const QString& path, const QStringList& names)
{
    // There is one output slot per wanted name, in the order of names, and the module fills it.
    std::vector<sz_member_data> out(size_t(names.size()));
    const QByteArray file = QFile::encodeName(path);
    WantedMembers wanted{names, {}};
    for (const QString& name : names)
        wanted.utf8.push_back(name.toUtf8());
    module.check([&](char* err, size_t errlen) {
        return module.readMembers(file.constData(), pickMember, &wanted, out.data(), out.size(), err, errlen);
    });
    QList<TArchiveMember> members;
    for (const sz_member_data& m : out)
        members.append({m.found != 0, QByteArray(m.data, qsizetype(m.size))});
    module.freeMembers(out.data(), out.size());
    return members;
}

std::uint64_t ArchivesReadDirectly(const SevenZipModule& module)
{
    return module.directReads();
}
