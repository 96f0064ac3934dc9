// SPDX-License-Identifier: GPL-3.0-or-later
#include "HelpTextDialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

// Shows a list of text lines in a titled group box with an OK button. The static methods supply
// the lines for the different pages, and a caller passes one of these lists to the constructor.
// The film name and picture naming helps are both built on NamingCodeLines, while the caption and
// external control helps keep lists of their own.
CHelpTextDialog::CHelpTextDialog(const QString& title, const QString& group,
                                 const QStringList& lines, QWidget* pParent)
    : QDialog(pParent) {
    setWindowTitle(title);
    auto* pLayout = new QVBoxLayout(this);
    auto* pBox = new QGroupBox(group, this);
    auto* pBoxLayout = new QVBoxLayout(pBox);
    // One word-wrapped label for each entry, so an entry is a paragraph and the list's order is
    // the order on screen.
    for (const QString& line : lines) {
        auto* pLabel = new QLabel(line, this);
        pLabel->setWordWrap(true);
        pBoxLayout->addWidget(pLabel);
    }
    pLayout->addWidget(pBox);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    pLayout->addWidget(pButtons);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

// Shared by the two lists below: a code added or changed here shows up in both.
QStringList CHelpTextDialog::NamingCodeLines() {
    return {"%J Julian day",
            "%O month",
            "%D day",
            "%H hour (24)",
            "%M minute",
            "%S second",
            "%Y year (95)",
            "%C counter value",
            "%P padded counter",
            "%W image width",
            "%I image height"};
}

QStringList CHelpTextDialog::NamingGuideLines() {
    // The eleven codes come first and the two notes after them, which makes thirteen labels.
    return NamingCodeLines() +
           QStringList{
               "The info file is a one-line text file written next to each picture: it names the "
               "current picture, its size, when it was taken and how long until the next one.",
               "Wrapping starts the counter again at 0 after the given number of pictures, so a "
               "fixed set of files is reused in turn."};
}

// Film names are explained with the same codes as picture names; the notes add how a film's time
// and its pieces affect the name.
QStringList CHelpTextDialog::TimelapseNameLines() {
    return NamingCodeLines() +
           QStringList{"The codes take the time the film's period starts, so one name is one "
                       "period; a film started again in its period (a new picture size) gets "
                       "-2, -3, ...",
                       "While a film is being made its pieces lie beside it as NAME.part1.mp4, "
                       "NAME.part2.mp4, ...; they are joined into the film at the period's end."};
}

// Kept apart from the naming codes because the set differs: it has %A and %Q for the 12-hour clock
// and leaves out %W and %I.
QStringList CHelpTextDialog::CaptionHelpLines() {
    return {"%J Julian day",
            "%O month",
            "%D day",
            "%H hour (24)",
            "%A hour (12)",
            "%M minute",
            "%S second",
            "%Q AM/PM",
            "%Y year (95)",
            "%C counter value",
            "%P padded counter",
            "Note: all numeric fields except %C, %P and %J are 2 digits."};
}

QStringList CHelpTextDialog::ExternalControlLines() {
    return {"%J Julian day, %O month, %D day, %H hour (24), %A hour (12), %M minute, %S second, "
            "%Q AM/PM, %Y year (95)",
            "%C counter value, %P padded counter",
            "%W image width, %I image height",
            "%F full file name, %E extension, %Z file name only",
            "Example: http://localhost/update.cgi?image=%Z&size=%Wx%I",
            "The translation is performed just prior to the URL or external program being "
            "called."};
}
