// The failures the program raises. Each carries the message the operator sees
// and the name of its kind, which the "Application Error" box shows.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace kalvix {

class Exception : public std::exception
{
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }
    virtual const char* className() const noexcept { return "Exception"; }

private:
    std::string message_;
};

#define KALVIX_EXCEPTION_CLASS(Name, Base)                                                         \
    class Name : public Base                                                                       \
    {                                                                                              \
    public:                                                                                        \
        using Base::Base;                                                                          \
        const char* className() const noexcept override { return #Name; }                          \
    }

// An object that does not offer the interface asked for.
KALVIX_EXCEPTION_CLASS(EIntfCastError, Exception);
// A number or integer text that does not convert.
KALVIX_EXCEPTION_CLASS(EConvertError, Exception);
// A failure status from an automation call.
KALVIX_EXCEPTION_CLASS(EOleException, Exception);
// A creation or query failure that has only a status and no description.
KALVIX_EXCEPTION_CLASS(EOleSysError, EOleException);
// A variant that cannot take the type asked for.
KALVIX_EXCEPTION_CLASS(EVariantError, Exception);
// A number beyond double precision.
KALVIX_EXCEPTION_CLASS(EOverflow, Exception);
// A file that cannot be opened.
KALVIX_EXCEPTION_CLASS(EFOpenError, Exception);
// A file shorter than what must be read from it.
KALVIX_EXCEPTION_CLASS(EReadError, Exception);
// A file that is not a valid picture.
KALVIX_EXCEPTION_CLASS(EInvalidGraphic, Exception);

#undef KALVIX_EXCEPTION_CLASS

} // namespace kalvix
