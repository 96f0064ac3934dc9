// SPDX-License-Identifier: GPL-3.0-or-later
// The commands the program takes from afar (the control page, MQTT).
#pragma once

enum class ERemoteCommand { Snap, Start, Stop, Reload };

inline const char* RemoteCommandName(ERemoteCommand eCommand) {
    switch (eCommand) {
    case ERemoteCommand::Snap:
        return "snap";
    case ERemoteCommand::Start:
        return "start";
    case ERemoteCommand::Stop:
        return "stop";
    case ERemoteCommand::Reload:
        return "reload";
    }
    return "";
}
