// The platform's exception classes, standing in for the ones of the Windows run-time
// library, so that the engine can tell failures apart (see ClassifyException).
#pragma once

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

// Root of every exception the system raises; holds the message text.
class Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A failed file primitive, with the operating system's error number.
class EInOutError : public Exception {
  public:
    EInOutError(const std::string& message, int errorCode)
        : Exception(message), ErrorCode(errorCode) {}
    int ErrorCode;
};

// Stream errors.
class EStreamError : public Exception {
  public:
    using Exception::Exception;
};
class EFCreateError : public EStreamError {
  public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
  public:
    using EStreamError::EStreamError;
};
class EFilerError : public EStreamError {
  public:
    using EStreamError::EStreamError;
};
class EReadError : public EFilerError {
  public:
    EReadError() : EFilerError("Stream read error") {}
};
class EWriteError : public EFilerError {
  public:
    EWriteError() : EFilerError("Stream write error") {}
    // With the host's reason for the failed write ("No space left on device"); as above
    // when there is none (0).
    explicit EWriteError(int error)
        : EFilerError(error == 0 ? std::string("Stream write error")
                                 : std::string("Stream write error: ") + std::strerror(error)) {}
};

// An index outside a list.
class EListError : public Exception {
  public:
    using Exception::Exception;
};

// A path of the engine's dialect that has no place on this host (UNC, unmapped drive).
class EPathError : public Exception {
  public:
    using Exception::Exception;
};

// The text of a failure caught anywhere: its message, or "unknown failure" for what is no
// std::exception. The one place a caught failure becomes text.
inline std::string FailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) { return e.what(); } catch (...) {
        return "unknown failure";
    }
}
