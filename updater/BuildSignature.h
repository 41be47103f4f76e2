#pragma once
// The maker's signature on a build of GTivona, carried in a trailer after the program.
//
// A signed file is the program's bytes followed by an 84-byte trailer:
//   offset  0, 8 bytes: the magic text "GTVSIG01"
//   offset  8, 4 bytes: the build number, signed 32-bit, little-endian
//   offset 12, 8 bytes: the program's length in bytes, unsigned 64-bit, little-endian
//                       (always the file's size less 84)
//   offset 20, 64 bytes: an Ed25519 signature (libsodium, detached) over the program's bytes
//                        followed by the trailer's first 20 bytes
// The program loader ignores bytes after the program, so the trailer stays in the file and a
// file kept from an earlier download verifies the same way.

#include <QByteArray>
#include <QString>

#include <optional>

namespace BuildSignature {

inline constexpr qsizetype TrailerSize = 84;
inline constexpr qsizetype PublicKeySize = 32;
inline constexpr qsizetype SeedSize = 32;
// A larger file is not taken for a build at all.
inline constexpr qint64 MaxFileSize = qint64(256) << 20;

// The key's bytes from hexadecimal digits; empty unless the text is exactly 2 * size digits.
QByteArray FromHex(const QByteArray& hex, qsizetype size);

// A new secret key: the seed from which the key pair follows.
QByteArray NewSeed();
QByteArray PublicKeyOfSeed(const QByteArray& seed);

// The program with its trailer for the build number.
QByteArray Sign(const QByteArray& program, qint32 build, const QByteArray& seed);

// The signed build number of a file, when its trailer is whole and its signature holds for
// the public key; nothing for any other file and for an empty key.
std::optional<qint32> SignedBuild(const QByteArray& file, const QByteArray& publicKey);

// True only for a file's bytes that bear a good signature for the public key over exactly the
// expected build number, which must be newer than the running one.
bool VerifyBuild(const QByteArray& file, const QByteArray& publicKey, qint32 expectedBuild, qint32 runningBuild);
// The same for the file at path.
// True only for a file that bears a good signature for the public key over exactly the
// expected build number, which must be newer than the running one.
bool VerifyBuildFile(const QString& path, const QByteArray& publicKey, qint32 expectedBuild, qint32 runningBuild);

}  // namespace BuildSignature
