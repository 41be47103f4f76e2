// The maker's signing tool for builds of GTivona that the updater will accept.
//   gtsign keygen KEYFILE                     a new secret key; prints the public key last
//   gtsign sign KEYFILE BUILD PROGRAM OUTPUT  OUTPUT := PROGRAM with its signed trailer

#include "BuildSignature.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Prints the message to standard error and returns 1, so each caller can hand the result straight
// back as the process exit status.
int fail(const QByteArray& message)
{
    std::fprintf(stderr, "gtsign: %s\n", message.constData());
    return 1;
}

int usage()
{
    return fail("usage: gtsign keygen KEYFILE | gtsign sign KEYFILE BUILD PROGRAM OUTPUT");
}

int keygen(const char* keyFile)
{
    const QByteArray seed = BuildSignature::NewSeed();
    if (seed.isEmpty())
        return fail("the cryptography library could not start");
    // O_EXCL makes the open fail if the file already exists, so an earlier secret key is never
    // replaced.
    const int fd = ::open(keyFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(QByteArray(keyFile) + ": " + std::strerror(errno)
                    + (errno == EEXIST ? " (an existing key is never overwritten)" : ""));
    const QByteArray text = seed.toHex() + '\n';
    // The mode given to open is reduced by the umask, so fchmod sets 0600 exactly; fsync gets the
    // key onto disk before success is reported.
    const bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size()
                         && ::fsync(fd) == 0;
    // Saved before close, which may change errno, so the message names the failure that actually
    // happened.
    const int savedErrno = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(keyFile);
        return fail(QByteArray(keyFile) + ": " + std::strerror(savedErrno));
    }
    std::printf("Secret key written to %s; keep it private and out of the repository.\n"
                "Public key (GT_UPDATE_PUBLIC_KEY):\n%s\n",
                keyFile, BuildSignature::PublicKeyOfSeed(seed).toHex().constData());
    return 0;
}

// Accepts an optional leading minus and then digits only, at most 11 characters in all.
// "-2147483648" passes, "2147483648" is rejected by the range check, and "" or "-" alone are
// rejected by the first test.
std::optional<qint32> decimalBuild(const QByteArray& text)
{
    qsizetype i = text.startsWith('-') ? 1 : 0;
    if (i == text.size() || text.size() > 11)
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9')
            return std::nullopt;
    const qint64 value = text.toLongLong();
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return qint32(value);
}

int sign(const char* keyFile, const char* buildText, const char* programFile, const char* outputFile)
{
    QFile key(QFile::decodeName(keyFile));
    if (!key.open(QIODevice::ReadOnly))
        return fail(QByteArray(keyFile) + ": " + key.errorString().toLocal8Bit());
    // The key file holds hex text plus a newline; trimmed drops the newline, and an empty result
    // is taken to mean the text is not a key of the expected size.
    const QByteArray seed = BuildSignature::FromHex(key.readAll().trimmed(), BuildSignature::SeedSize);
    if (seed.isEmpty())
        return fail(QByteArray(keyFile) + ": not a key written by gtsign keygen");
    const std::optional<qint32> build = decimalBuild(buildText);
    if (!build)
        return fail(QByteArray("the build number must be a decimal 32-bit integer: ") + buildText);
    QFile program(QFile::decodeName(programFile));
    if (!program.open(QIODevice::ReadOnly))
        return fail(QByteArray(programFile) + ": " + program.errorString().toLocal8Bit());
    const QByteArray bytes = program.readAll();
    // A result shorter than the file's size means the read failed part way, and a partial program
    // must not be signed.
    if (bytes.size() != program.size())
        return fail(QByteArray(programFile) + ": " + program.errorString().toLocal8Bit());
    if (bytes.size() + BuildSignature::TrailerSize > BuildSignature::MaxFileSize)
        return fail(QByteArray(programFile) + ": too large for the updater");
    const QByteArray signedFile = BuildSignature::Sign(bytes, *build, seed);
    if (signedFile.isEmpty())
        return fail("the signature could not be made");
    QSaveFile output(QFile::decodeName(outputFile));
    // QSaveFile writes to a temporary file and only commit replaces OUTPUT, so on any failure an
    // existing output is left untouched.
    if (!output.open(QIODevice::WriteOnly) || output.write(signedFile) != signedFile.size() || !output.commit())
        return fail(QByteArray(outputFile) + ": " + output.errorString().toLocal8Bit());
    std::printf("Build %d signed: %s\n", *build, outputFile);
    return 0;
}

}  // namespace

// The subcommand is chosen by its name and by the exact argument count; anything else prints the
// usage and exits with 1.
int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "keygen") == 0)
        return keygen(argv[2]);
    if (argc == 6 && std::strcmp(argv[1], "sign") == 0)
        return sign(argv[2], argv[3], argv[4], argv[5]);
    return usage();
}
