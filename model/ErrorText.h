#pragma once

#include "gitkit/BaseError.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <memory>

// The texts of any error: a BaseError, or any other std::exception (which counts as an error with no user
// information whose description is its what()).

/// The error as an error object with domain, code and user information; a BaseError keeps its dynamic type.
std::shared_ptr<const BaseError> asPlatformError(const std::exception& error);

/// The error's localized description; for an exception that is not a BaseError, its what().
QString localizedDescriptionOf(const std::exception& error);

/// The module-qualified name of the error's dynamic type, "." between its parts: our own errors begin with
/// "Quilvo." ("Quilvo.GitError"), gitkit's and the library's do not ("GCError", "std.runtime_error").
QString qualifiedErrorTypeName(const std::exception& error);

/// Whether the error's type is one the program defines (the first part of its qualified name is "Quilvo").
bool isProgramError(const std::exception& error);

/// The paragraphs of the error's text, unpunctuated: its description and recovery suggestion when its user
/// information holds them, else its localized description alone.
QStringList errorTextParagraphs(const std::exception& error);

/// Completes each paragraph with "." unless it already ends in ".", "!", "?" or "…".
QStringList punctuatedParagraphs(const QStringList& paragraphs);

/// The error's text for people: punctuated paragraphs separated by blank lines.
QString userFacingErrorText(const std::exception& error);

/// The error's paragraphs separated by blank lines, without added punctuation.
QString unpunctuatedErrorText(const std::exception& error);

/// One line naming the error's type and case for usage events; quotes only a details text and an unsupported
/// feature's description.
QString errorLogText(const std::exception& error);
