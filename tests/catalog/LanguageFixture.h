#pragma once

#include "platform/Paths.h"
#include "storage/LanguageText.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>
#include <string>

namespace kivo::test {

// A program folder with two small language files: in 1033 text N reads "en N", in 2052
// "中 N"; text 351 ("New Macro") reads "Macro" and "宏".
class LanguageFixture : public testing::Test {
protected:
    void SetUp() override {
        std::string english = "[KB.DIALOG]\n351=Macro\n";
        std::string chinese = "[KB.DIALOG]\n351=宏\n";
        for (int id = 1; id < 400; ++id) {
            if (id == 351)
                continue;
            english += std::to_string(id) + "=en " + std::to_string(id) + "\n";
            chinese += std::to_string(id) + "=中 " + std::to_string(id) + "\n";
        }
        WriteFile(env.Root() / "language/1033.lan", english);
        WriteFile(env.Root() / "language/2052.lan", chinese);
        SetProgramFolder(env.Root());
        SetCurrentLanguage(1033);
    }
    void TearDown() override {
        SetProgramFolder({});
        SetCurrentLanguage(1033);
    }
    TempEnv env;
};

} // namespace kivo::test
