#include "model/CanonicalText.h"

#include <QHash>

#include <algorithm>

namespace {
// Below U+00C0 no character has a canonical decomposition, so such a text is its own decomposed form.
bool isDecompositionStable(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0xC0; });
}
}

bool canonicallyEquivalent(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    if (isDecompositionStable(a) && isDecompositionStable(b))
        return false;
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

size_t canonicalHash(const QString& text)
{
    if (isDecompositionStable(text))
        return qHash(text);
    return qHash(text.normalized(QString::NormalizationForm_D));
}
