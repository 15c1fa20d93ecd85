/*
 * Derives every text shown or logged for an error, whether it is a BaseError or some other
 * exception. Text for people starts as paragraphs taken from the user information, is completed
 * with full stops if wanted, and is joined with blank lines. Log text takes another path: it names
 * the type and case, and quotes free text in few places. Both paths choose by dynamic type, so the
 * order of the casts matters.
 */
#include "model/ErrorText.h"

#include "gitkit/GCError.h"
#include "model/ErrorWithDetails.h"
#include "model/ForeignError.h"
#include "model/GitError.h"
#include "model/PlainError.h"
#include "model/QuilvoError.h"

#include <QTextBoundaryFinder>

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace {

QString demangledName(const std::type_info& type)
{
    // The demangler allocates its result with malloc, so it must be released with free, which also
    // accepts the null of a failed call. On failure the mangled name is used.
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    return name.replace(QStringLiteral("::"), QStringLiteral("."));
}

QString baseName(const BaseError& error)
{
    // Cuts the description at its first parenthesis, which drops the associated values:
    // "Some.name(details: x)" gives "Some.name".
    const QStringList pieces = error.debugDescription().split(u'(', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.first();
}

QString quoted(const QString& text)
{
    return QStringLiteral("“") + text + QStringLiteral("”");
}

// From rule 3 on: the inner errors of a details wrapper or a cache failure are not unwrapped again.
QString logTextWithoutUnwrapping(const std::exception& error)
{
    if (const auto* quilvoError = dynamic_cast<const QuilvoError*>(&error)) {
        if (const auto* notImplemented = std::get_if<QuilvoError::NotImplemented>(&quilvoError->errorCase()))
            return baseName(*quilvoError) + QStringLiteral(": ") + quoted(notImplemented->featureDescription);
        return baseName(*quilvoError);
    }
    if (const auto* gitError = dynamic_cast<const GitError*>(&error)) {
        const auto* cacheUnavailable = std::get_if<GitError::WorkdirCacheUnavailable>(&gitError->errorCase());
        // The inner error goes through this same function, so a details wrapper in there is logged
        // by its type name and its details stay out of the log.
        if (cacheUnavailable && cacheUnavailable->gitupError)
            return baseName(*gitError) + QStringLiteral(": ")
                + quoted(logTextWithoutUnwrapping(*cacheUnavailable->gitupError));
        return baseName(*gitError);
    }
    // The domain decides here, not the class, so any BaseError in that domain that was not handled
    // above is logged by its number alone.
    if (const auto* baseError = dynamic_cast<const BaseError*>(&error);
        baseError && baseError->domain() == QLatin1String(GCErrorDomain))
        return QStringLiteral("GCError ") + QString::number(baseError->code());
    return qualifiedErrorTypeName(error);
}

} // namespace

std::shared_ptr<const BaseError> asPlatformError(const std::exception& error)
{
    // The clone lets the result outlive the caught exception without losing its derived type.
    if (const auto* baseError = dynamic_cast<const BaseError*>(&error))
        return baseError->clone();
    return std::make_shared<ForeignError>(error);
}

QString localizedDescriptionOf(const std::exception& error)
{
    if (const auto* baseError = dynamic_cast<const BaseError*>(&error))
        return baseError->localizedDescription();
    return QString::fromUtf8(error.what());
}

QString qualifiedErrorTypeName(const std::exception& error)
{
    // This must come first: a ForeignError is a BaseError itself, so the test below would name the
    // wrapper and count it as ours.
    if (const auto* foreign = dynamic_cast<const ForeignError*>(&error))
        return foreign->typeName();
    const QString name = demangledName(typeid(error));
    // Errors of the Git layer and plain error objects stand for the platform's; every other BaseError is ours.
    const bool ours = dynamic_cast<const BaseError*>(&error) && !dynamic_cast<const GCError*>(&error)
        && !dynamic_cast<const PlainError*>(&error);
    return ours ? QStringLiteral("Quilvo.") + name : name;
}

bool isProgramError(const std::exception& error)
{
    // The whole first part is compared, so a type whose name merely begins with the same letters
    // does not match.
    const QStringList pieces = qualifiedErrorTypeName(error).split(u'.', Qt::SkipEmptyParts);
    return !pieces.isEmpty() && pieces.first() == QLatin1String("Quilvo");
}

QStringList errorTextParagraphs(const std::exception& error)
{
    QStringList paragraphs;
    if (const auto* baseError = dynamic_cast<const BaseError*>(&error)) {
        const QVariantMap userInfo = baseError->userInfo();
        // The description comes before the suggestion, and a value that is missing or not a string
        // is skipped.
        for (const QString& key : {NSLocalizedDescriptionKey, NSLocalizedRecoverySuggestionErrorKey}) {
            const QVariant value = userInfo.value(key);
            if (value.typeId() == QMetaType::QString)
                paragraphs.append(value.toString());
        }
    }
    // The result therefore has at least one paragraph, though its text may be empty.
    if (paragraphs.isEmpty())
        paragraphs.append(localizedDescriptionOf(error));
    return paragraphs;
}

QStringList punctuatedParagraphs(const QStringList& paragraphs)
{
    static const QStringList finalMarks{QStringLiteral("."), QStringLiteral("!"), QStringLiteral("?"),
                                        QStringLiteral("…")};
    QStringList result;
    result.reserve(paragraphs.size());
    for (const QString& paragraph : paragraphs) {
        // The last grapheme is compared, not the last code unit, so a mark followed by a combining
        // character does not count as final. "Failed" becomes "Failed.", "Really?" stays, and an
        // empty paragraph becomes ".".
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, paragraph);
        graphemes.toEnd();
        const qsizetype end = paragraph.size();
        const qsizetype lastStart = graphemes.toPreviousBoundary();
        const bool punctuated = lastStart >= 0 && finalMarks.contains(paragraph.mid(lastStart, end - lastStart));
        result.append(punctuated ? paragraph : paragraph + u'.');
    }
    return result;
}

QString userFacingErrorText(const std::exception& error)
{
    return punctuatedParagraphs(errorTextParagraphs(error)).join(QStringLiteral("\n\n"));
}

QString unpunctuatedErrorText(const std::exception& error)
{
    return errorTextParagraphs(error).join(QStringLiteral("\n\n"));
}

QString errorLogText(const std::exception& error)
{
    // One wrapper is opened here, and the details follow the inner error's text, as in "GCError 5
    // (“details”)".
    if (const auto* withDetails = dynamic_cast<const ErrorWithDetails*>(&error))
        return logTextWithoutUnwrapping(*withDetails->wrappedError()) + QStringLiteral(" (") + quoted(withDetails->details())
            + u')';
    return logTextWithoutUnwrapping(error);
}
