#pragma once

#include <QString>
#include <exception>
#include <string>

namespace quenlith {

// Every failure the program reports carries a ready-to-show, localized message.
// The subclasses tell callers what went wrong without parsing the text.
class EQuenlithError : public std::exception {
public:
    explicit EQuenlithError(QString message);
    const QString& message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    QString FMessage;
    std::string FUtf8;
};

// Bad input to an operation.
class EArgumentError : public EQuenlithError { using EQuenlithError::EQuenlithError; };
// An index or number outside its allowed range.
class EArgumentOutOfRange : public EArgumentError { using EArgumentError::EArgumentError; };
class ERangeError : public EQuenlithError { using EQuenlithError::EQuenlithError; };
// A call made in the wrong state.
class EInvalidOperation : public EQuenlithError { using EQuenlithError::EQuenlithError; };
// A missing row or a refused database operation.
class EDatabaseError : public EQuenlithError { using EQuenlithError::EQuenlithError; };
// Bytes that are not in the expected text encoding.
class EEncodingError : public EQuenlithError { using EQuenlithError::EQuenlithError; };
// File-system failures (open, read, write, flush, rename).
class EFileError : public EQuenlithError { using EQuenlithError::EQuenlithError; };

// The text to show for a caught failure: the message of ours, the what() of
// any other standard exception, "Unknown error" for anything else.
QString ErrorText(std::exception_ptr error);

}  // namespace quenlith
