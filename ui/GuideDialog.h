// SPDX-License-Identifier: GPL-3.0-or-later
// Help → User guide: the guide installed with the program
// (share/pictova/README.md), shown in a window of its own. It needs no
// network and no browser.
#pragma once

#include <QDialog>
#include <QString>

class CGuideDialog : public QDialog {
    Q_OBJECT
public:
    // strPath: the guide's Markdown file; a missing one is said in words.
    explicit CGuideDialog(const QString& strPath, QWidget* pParent = nullptr);

    // The guide's text as shown: its pictures (files of the source tree,
    // not installed) left out.
    static QString ShownText(const QString& markdown);
};
