/*
 * Builds the notice text from the language table, putting `detail` at the first "%s" if there is
 * one.
 */
#include "core/ProblemNotices.h"

#include "storage/LanguageText.h"

namespace kivo {

std::string ProblemMessage(Problem problem, const std::string& detail) {
    std::string text = LanguageText("KB.DIALOG", ProblemText(problem));
    if (const auto at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, detail);
    return text;
}

} // namespace kivo
