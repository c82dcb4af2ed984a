#pragma once

// The per-user settings file that remembers the editor command:
//
//   <options>
//    <editor exe="C:\Tools\Ed.exe"/>
//   </options>
//
// UTF-8, no XML declaration. The product may read the same file, so its bytes
// stay exactly in this form.

#include <QString>
#include <QStringList>

// AppData/Local/Kelvarin/Aerovanta 2014 under the home directory, with native
// separators. Never created here.
QString settingsDirectory();
QString settingsFilePath();

struct LoadedSettings
{
    enum Outcome { Missing, Unusable, Read };
    Outcome outcome = Missing;
    QStringList editorCommands; // the exe of each editor element, in document order
};

LoadedSettings loadSettings();

// Replaces the file as a whole; a failed write leaves the previous file intact.
// A command that would not read back as itself (control characters, which XML
// cannot hold) is refused, and the file left as it is.
bool saveSettings(const QString &editorCommand);
