// A test suite that loads the built module from disk once for all its tests, as Layout loads a
// module once and keeps it: the module's remembered settings carry over between the suite's
// tests, and each suite starts from a fresh load.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/host.h"

class LoadedModuleSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        module_ = sim::Module::load(sim::defaultModulePath(), &error);
        ASSERT_NE(module_, nullptr) << error;
    }
    static void TearDownTestSuite() { module_.reset(); }
    void SetUp() override { ASSERT_NE(module_, nullptr); }

    inline static std::unique_ptr<sim::Module> module_;
};
