// The platform's exception classes and their message texts. Errors travel as
// these exceptions up to the application's default error display.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const std::string& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

private:
  std::string FMessage;
};

// Message texts of the platform, as the user sees them.
inline constexpr const char* SFOpenError = "Cannot open file %s";
inline constexpr const char* SFCreateError = "Cannot create file %s";
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SInvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* SOutOfResources = "Out of system resources";
inline constexpr const char* SInvalidCast = "Invalid class typecast";

// Replaces the first "%s" of a message text with the argument.
std::string FormatMessage(const char* text, const std::string& arg);

class EStreamError : public Exception {
  using Exception::Exception;
};
class EFileStreamError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFOpenError : public EFileStreamError {
public:
  explicit EFOpenError(const std::string& fileName)
      : EFileStreamError(FormatMessage(SFOpenError, fileName)) {}
};
class EFCreateError : public EFileStreamError {
public:
  explicit EFCreateError(const std::string& fileName)
      : EFileStreamError(FormatMessage(SFCreateError, fileName)) {}
};
class EReadError : public EStreamError {
public:
  EReadError() : EStreamError(SReadError) {}
};
class EWriteError : public EStreamError {
public:
  EWriteError() : EStreamError(SWriteError) {}
};
class EInvalidGraphic : public Exception {
public:
  EInvalidGraphic() : Exception(SInvalidBitmap) {}
};
class EOutOfResources : public Exception {
public:
  EOutOfResources() : Exception(SOutOfResources) {}
};
class EInvalidCast : public Exception {
public:
  EInvalidCast() : Exception(SInvalidCast) {}
};
class EConvertError : public Exception {
  using Exception::Exception;
};
