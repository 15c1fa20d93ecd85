#pragma once

#include <QString>

#include <cstddef>

/// Whether two texts are canonically equivalent in Unicode (the same text however its accents are composed).
bool canonicallyEquivalent(const QString& a, const QString& b);

/// A hash that agrees with canonicallyEquivalent.
size_t canonicalHash(const QString& text);
