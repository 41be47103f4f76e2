/*
 * Signs a program by appending a trailer, and checks such a trailer and the build number it
 * carries. Sign derives the secret key from a seed, adds the 20-byte header built by header, and
 * signs program plus header with a detached Ed25519 signature. SignedBuild reads the trailer back
 * from the end of the file and verifies it; VerifyBuild adds a size limit and build-number checks,
 * and VerifyBuildFile reads the file from disk first. Every libsodium use goes through ready().
 */
#include "BuildSignature.h"

#include <QFile>
#include <QtEndian>

#include <sodium.h>

namespace BuildSignature {

namespace {

const QByteArray kMagic = QByteArrayLiteral("GTVSIG01");
// Eight bytes of magic, four of build number and eight of length make 20; the signature starts
// right after them.
constexpr qsizetype kSignedHeader = 20;  // magic, build number, program length

bool ready()
{
    // A function-local static, so sodium_init runs once on first use and a failure is remembered
    // for every later call.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

QByteArray header(qint32 build, quint64 programLength)
{
    QByteArray h = kMagic;
    // Pads the 8-byte magic to 20 bytes, leaving room for the build at offset 8 and the length at
    // offset 12.
    h.resize(kSignedHeader);
    qToLittleEndian<qint32>(build, h.data() + 8);
    qToLittleEndian<quint64>(programLength, h.data() + 12);
    return h;
}

QByteArray secretKeyOfSeed(const QByteArray& seed, QByteArray* publicKey = nullptr)
{
    QByteArray pk(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray sk(crypto_sign_SECRETKEYBYTES, '\0');
    // Gives an empty key if initialisation fails, the seed has the wrong size or key derivation
    // fails; publicKey is then left untouched.
    if (!ready() || seed.size() != SeedSize
        || crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(pk.data()),
                                    reinterpret_cast<unsigned char*>(sk.data()),
                                    reinterpret_cast<const unsigned char*>(seed.constData()))
               != 0)
        return {};
    if (publicKey)
        *publicKey = pk;
    return sk;
}

}  // namespace

QByteArray FromHex(const QByteArray& hex, qsizetype size)
{
    // For example, size 32 needs exactly 64 hex digits; the character loop rejects any other
    // character before fromHex runs.
    if (hex.size() != 2 * size)
        return {};
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return {};
    return QByteArray::fromHex(hex);
}

QByteArray NewSeed()
{
    QByteArray seed(SeedSize, '\0');
    if (!ready())
        return {};
    randombytes_buf(seed.data(), size_t(seed.size()));
    return seed;
}

QByteArray PublicKeyOfSeed(const QByteArray& seed)
{
    QByteArray pk;
    secretKeyOfSeed(seed, &pk);
    return pk;
}

QByteArray Sign(const QByteArray& program, qint32 build, const QByteArray& seed)
{
    QByteArray sk = secretKeyOfSeed(seed);
    if (sk.isEmpty())
        return {};
    QByteArray message = program + header(build, quint64(program.size()));
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()), quint64(message.size()),
                         reinterpret_cast<const unsigned char*>(sk.constData()));
    // Wipes the secret key from memory once the signature is made.
    sodium_memzero(sk.data(), size_t(sk.size()));
    return message + signature;
}

std::optional<qint32> SignedBuild(const QByteArray& file, const QByteArray& publicKey)
{
    if (!ready() || publicKey.size() != PublicKeySize || file.size() < TrailerSize)
        return std::nullopt;
    // A 1084-byte file holds a 1000-byte program, so the trailer starts at 1000 and its length
    // field must read 1000.
    const qsizetype programLength = file.size() - TrailerSize;
    const char* trailer = file.constData() + programLength;
    if (QByteArray(trailer, kMagic.size()) != kMagic
        || qFromLittleEndian<quint64>(trailer + 12) != quint64(programLength))
        return std::nullopt;
    const auto* signature = reinterpret_cast<const unsigned char*>(trailer + kSignedHeader);
    // The signed bytes run up to the end of the header, so the build number and the length are
    // covered by the signature too.
    if (crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(file.constData()),
                                    quint64(programLength + kSignedHeader),
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()))
        != 0)
        return std::nullopt;
    return qFromLittleEndian<qint32>(trailer + 8);
}

bool VerifyBuildFile(const QString& path, const QByteArray& publicKey, qint32 expectedBuild, qint32 runningBuild)
{
    QFile file(path);
    // The size is checked before reading, and a short read is rejected by the size comparison
    // below.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileSize)
        return false;
    const QByteArray bytes = file.readAll();
    return bytes.size() == file.size() && VerifyBuild(bytes, publicKey, expectedBuild, runningBuild);
}

bool VerifyBuild(const QByteArray& file, const QByteArray& publicKey, qint32 expectedBuild, qint32 runningBuild)
{
    if (file.size() > MaxFileSize)
        return false;
    const std::optional<qint32> build = SignedBuild(file, publicKey);
    // For example, expected 12 with running 12 fails, because the build must be strictly newer.
    return build && *build == expectedBuild && *build > runningBuild;
}

}  // namespace BuildSignature
