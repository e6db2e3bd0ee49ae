// Opening a module of the program's own: what opens gives its symbols; what cannot be opened says
// why, naming the file.
#include "tests/support/TempDir.h"

#include "platform/LoadableModule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::LoadableModule;
using testing_support::TempDir;

TEST(LoadableModule, GivesTheSymbolsOfAModuleThatOpens) {
    std::string problem;
    // A library every program here has beside it (the compression library).
    const auto module = LoadableModule::open("libz.so.1", problem);
    ASSERT_TRUE(module.has_value()) << problem;
    EXPECT_TRUE(problem.empty());
    EXPECT_NE(module->symbol("zlibVersion"), nullptr);
    EXPECT_EQ(module->symbol("noSuchFunctionAnywhere"), nullptr);
}

TEST(LoadableModule, SaysWhyAFileCannotBeOpened) {
    TempDir dir;
    const struct {
        const char* name;
        std::filesystem::path file;
    } cases[] = {
        {"missing", dir / "missing.so"},
        {"not a library", dir.write("text.so", "not a shared object\n")},
        {"empty", dir.write("empty.so", "")},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_FALSE(LoadableModule::open(c.file, problem).has_value()) << c.name;
        EXPECT_NE(problem.find(c.file.string()), std::string::npos) << c.name << ": " << problem;
    }
}

}  // namespace
