// SPDX-License-Identifier: GPL-3.0-or-later
// "About Pictova": version, memory, free space and the capture interface.
#pragma once

#include <QDialog>
#include <string>

class CAboutDialog : public QDialog {
    Q_OBJECT
public:
    CAboutDialog(const std::string& strInterfaceName, QWidget* pParent = nullptr);

    // "%lu KB" of the physical memory.
    static std::string MemoryText();
    // "%lu KB Free on <dir>" for the file system of the current directory,
    // "Unavailable" when it cannot be read.
    static std::string DiskText();
};
