# SPDX-License-Identifier: GPL-3.0-or-later
pictova_add_fuzz(NAME camera_format SOURCE ${CMAKE_CURRENT_LIST_DIR}/CameraFormatFuzz.cpp
                 LIBS Pictova::device)
