#pragma once

#include <QString>

namespace app::CitationUtils {

// AI-written results cite moments as "[→](42)" (whole seconds). These turn
// the variants models still produce into that form. Pure functions.

// fixMalformedCitations, then cleanCitationSpacing, then swapPeriodsAndCitations.
QString cleanupCitations(const QString& text);
// Decimals, square brackets, "title@" prefixes, lists of times, missing parentheses.
QString fixMalformedCitations(const QString& text);
// Drops white space (line breaks included) in front of a citation.
QString cleanCitationSpacing(const QString& text);
// "[→](42)." becomes ".[→](42)".
QString swapPeriodsAndCitations(const QString& text);

}  // namespace app::CitationUtils
