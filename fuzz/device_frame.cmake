# SPDX-License-Identifier: GPL-3.0-or-later
pictova_add_fuzz(NAME device_frame SOURCE ${CMAKE_CURRENT_LIST_DIR}/DeviceFrameFuzz.cpp
                 LIBS Pictova::device)
