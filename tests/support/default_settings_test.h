// A test fixture for the image view: every test starts and ends with the settings at their
// start-up defaults, so that one that changes a setting leaves nothing behind for the next.
#pragma once
#include <gtest/gtest.h>

#include "view_settings.h"

class DefaultSettingsTest : public testing::Test {
protected:
    void SetUp() override { write_default_settings(); }
    void TearDown() override { write_default_settings(); }
};
