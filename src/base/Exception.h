// The base exception that the platform raises (a failed conversion, a settings file
// that cannot be written). Handlers do not catch it: the application's exception
// wrapper shows its message and the program goes on.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EIniFileException : public Exception {
public:
    using Exception::Exception;
};
