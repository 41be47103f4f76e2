// libFuzzer target: the JPEG decoder as the picture route calls it, taking a card
// picture's worth of rows from the input.

#include "JpegDecoder.h"
#include "VclErrors.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

// Each input goes in through one memory file made at the first call. An input is truncated to
// nothing, then written from offset zero, so no byte of a longer earlier input remains.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int fd = ::memfd_create("fuzz.jpg", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        std::abort();
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    // The decoder's Exception is its refusal of bad input, so it is swallowed; only crashes and
    // aborts count.
    try {
        DecodeJpegFileRows(
            path,
            [](int width, int height) {
                std::vector<int> rows;
                if (width <= 0)
                    return rows;
                // At most 240 rows, spread evenly: height 480 gives 0, 2, …, 478. Height 100
                // repeats y values, which the check below skips.
                for (long long i = 0; i < 240 && i < height; ++i) {
                    const int y = int(i * height / 240);
                    if (rows.empty() || rows.back() < y)
                        rows.push_back(y);
                }
                return rows;
            },
            [width = 0](int, const uchar* rgb) mutable { width += rgb[0]; });
    } catch (const Exception&) {
    }
    return 0;
}
