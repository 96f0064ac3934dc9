// SPDX-License-Identifier: GPL-3.0-or-later
// The small help dialogs of the pages: a titled list of codes and notes.
#pragma once

#include <QDialog>
#include <QStringList>

class CHelpTextDialog : public QDialog {
    Q_OBJECT
public:
    CHelpTextDialog(const QString& title, const QString& group, const QStringList& lines,
                    QWidget* pParent = nullptr);

    // The codes of the picture names, and the Naming page's guide to them.
    static QStringList NamingCodeLines();
    static QStringList NamingGuideLines();
    static QStringList TimelapseNameLines();
    static QStringList CaptionHelpLines();
    static QStringList ExternalControlLines();
};
