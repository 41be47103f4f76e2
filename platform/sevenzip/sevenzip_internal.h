// What the archive module's source files share: failures and their texts at the C boundary.
#ifndef GTIVONA_SEVENZIP_INTERNAL_H
#define GTIVONA_SEVENZIP_INTERNAL_H

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>

namespace sevenzip_internal {

// Failures inside the module travel as this and become the error text at the C boundary.
struct Failure {
    std::string message;
};

[[noreturn]] inline void fail(std::string message) {
    throw Failure{std::move(message)};
}

inline std::string inQuotes(const std::string& text) {
    return "'" + text + "'";
}

inline std::string zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Copies the message into the caller's buffer without cutting a UTF-8 sequence in two.
inline void setError(char* err, size_t errlen, const std::string& message) {
    if (err == nullptr || errlen == 0)
        return;
    size_t n = std::min(message.size(), errlen - 1);
    if (n < message.size())
        while (n > 0 && (static_cast<unsigned char>(message[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(err, message.data(), n);
    err[n] = '\0';
}

template <typename F> inline int guarded(char* err, size_t errlen, F&& body) {
    try {
        body();
        setError(err, errlen, std::string());
        return 0;
    } catch (const Failure& f) {
        setError(err, errlen, f.message);
    } catch (const std::bad_alloc&) {
        setError(err, errlen, "Out of memory");
    } catch (const std::exception& e) {
        setError(err, errlen, e.what());
    }
    return 1;
}

} // namespace sevenzip_internal

#endif
