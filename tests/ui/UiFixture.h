// SPDX-License-Identifier: GPL-3.0-or-later
// What the desktop tests share: one offscreen application, a program
// directory of their own, and the message boxes recorded instead of shown.
#pragma once

#include "MessageBox.h"
#include "Settings.h"
#include "TempDir.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "ui_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: QTest's input devices are statics that must not
    // outlive the application they belong to.
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

class CUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        SetMessageHook([this](const SBoxRecord& box) { m_boxes.push_back(box); });
    }
    void TearDown() override { SetMessageHook({}); }
    std::string Dir() const { return m_dir.string() + "/"; }
    // A settings record of this test's program directory, loaded.
    std::unique_ptr<CSettings> MakeSettings() {
        auto settings = std::make_unique<CSettings>(Dir(), Dir());
        settings->Load();
        return settings;
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : m_boxes)
            texts.push_back(box.strText);
        return texts;
    }

    CTempDir m_tempDir{"pictova-ui"};
    std::filesystem::path m_dir{m_tempDir.Root()};
    std::vector<SBoxRecord> m_boxes;
};
